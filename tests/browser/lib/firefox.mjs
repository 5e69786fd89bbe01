// Firefox ESR for the dialog's tests, driven over WebDriver BiDi by puppeteer-core, behind the
// part of Playwright's interface that the tests use, so that one test runs in either engine.
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';

import { waitFor } from '../../service/lib/harness.mjs';

const require = createRequire(new URL('../../../frontend/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');

// Debian's firefox-esr; puppeteer downloads no browser here.
const FIREFOX = '/usr/bin/firefox-esr';

// Keep Firefox off the network: no update checks, no telemetry, no captive-portal probe.
const QUIET_PREFS = {
  'app.update.enabled': false,
  'browser.safebrowsing.malware.enabled': false,
  'browser.safebrowsing.phishing.enabled': false,
  'datareporting.healthreport.uploadEnabled': false,
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'toolkit.telemetry.enabled': false,
};

// puppeteer turns the popup blocker off (dom.disable_open_during_load: false) unless asked.
export async function launchFirefox({ popupBlocker = false } = {}) {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: FIREFOX,
    headless: true,
    defaultViewport: null,
    extraPrefsFirefox: { ...QUIET_PREFS, 'dom.disable_open_during_load': popupBlocker },
  });
  return {
    newContext: async ({ viewport } = {}) => new FirefoxContext(await browser.createBrowserContext(), viewport),
    close: () => browser.close(),
  };
}

// ---------------------------------------------------------------------------------------
// Requests: Playwright's route, on puppeteer's intercepted request

// A route pattern as Playwright takes it: a function of the URL, or an address with "**".
function matches(pattern, url) {
  if (typeof pattern === 'function') return pattern(new URL(url));
  const escaped = pattern.split('**').map((part) => part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  return new RegExp(`^${escaped.join('.*')}$`).test(url);
}

function routeOf(request) {
  return {
    request: () => ({ url: () => request.url() }),
    fulfill: async ({ status = 200, contentType, headers = {}, body = '', path }) => request.respond({
      status,
      headers: contentType ? { ...headers, 'content-type': contentType } : headers,
      body: path ? await readFile(path) : body,
    }),
    abort: (reason = 'failed') => request.abort(reason),
    continue: () => request.continue(),
  };
}

// ---------------------------------------------------------------------------------------
// The context

class FirefoxContext {
  constructor(context, viewport) {
    this.context = context;
    this.viewport = viewport;
    this.routes = [];
    this.initScripts = [];
    // Listeners of the context's events, given every page's events of that name.
    this.listeners = { dialog: [], request: [] };
    this.pageWaiters = [];
    this.wrapped = new Map();
    // Every page of the context, popups among them, routes its requests from its start.
    context.on('targetcreated', (target) => {
      if (target.type() === 'page') target.page().then((page) => page && this.announce(this.wrap(page)));
    });
  }

  wrap(page) {
    if (!this.wrapped.has(page)) this.wrapped.set(page, new FirefoxPage(this, page));
    return this.wrapped.get(page);
  }

  async announce(page) {
    await page.ready;
    for (const resolve of this.pageWaiters.splice(0)) resolve(page);
  }

  // The last route added is asked first, as in Playwright.
  async route(pattern, handler) {
    this.routes.unshift({ pattern, handler });
  }

  async handle(request) {
    const found = this.routes.find(({ pattern }) => matches(pattern, request.url()));
    if (found) await found.handler(routeOf(request));
    else await request.continue();
  }

  // Runs before the page's own scripts in each page and popup the context opens later.
  async addInitScript(script) {
    this.initScripts.push(`(${script})()`);
  }

  on(event, listener) {
    if (!this.listeners[event]) throw new Error(`the Firefox adapter has no context event ${event}`);
    this.listeners[event].push(listener);
    for (const page of this.wrapped.values()) page.page.on(event, listener);
  }

  // The next page the context opens, once its requests are routed.
  waitForEvent(event) {
    if (event !== 'page') throw new Error(`the Firefox adapter has no context event ${event}`);
    return new Promise((resolve) => this.pageWaiters.push(resolve));
  }

  // A page of the test's own at the context's size; a popup keeps the size it asked for.
  async newPage() {
    const page = this.wrap(await this.context.newPage());
    await page.ready;
    if (this.viewport) await page.page.setViewport(this.viewport);
    return page;
  }

  pages() {
    return [...this.wrapped.values()].filter((page) => !page.isClosed());
  }

  close() {
    return this.context.close();
  }
}

// ---------------------------------------------------------------------------------------
// A page

export const isFirefoxPage = (page) => page instanceof FirefoxPage;

class FirefoxPage {
  constructor(context, page) {
    this.context = context;
    this.page = page;
    // Keys go to the window in front, as they do for a user; a headless Firefox leaves a
    // popup that it opened behind its opener.
    this.keyboard = { press: async (key) => { await page.bringToFront(); await page.keyboard.press(key); } };
    for (const [event, listeners] of Object.entries(context.listeners)) listeners.forEach((listener) => page.on(event, listener));
    page.on('request', (request) => context.handle(request).catch(() => {}));
    this.ready = Promise.all([
      page.setRequestInterception(true),
      ...context.initScripts.map((script) => page.evaluateOnNewDocument(script)),
    ]);
  }

  async goto(url) {
    await this.ready;
    return this.page.goto(url);
  }

  // Async, as Playwright's: puppeteer throws at once for a page that is gone.
  async evaluate(fn, arg) { return this.page.evaluate(fn, arg); }

  async click(selector) { return this.page.click(selector); }

  url() { return this.page.url(); }

  isClosed() { return this.page.isClosed(); }

  close() { return this.page.close(); }

  on(event, listener) { this.page.on(event, listener); }

  once(event, listener) { this.page.once(event, listener); }

  screenshot(options) { return this.page.screenshot(options); }

  waitForTimeout(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

  // The popup this page opens next, once its requests are routed.
  waitForEvent(event) {
    if (event !== 'popup') throw new Error(`the Firefox adapter has no page event ${event}`);
    return new Promise((resolve) => {
      this.page.once('popup', (popup) => {
        const wrapped = this.context.wrap(popup);
        wrapped.ready.then(() => resolve(wrapped));
      });
    });
  }

  waitForResponse(predicate) { return this.page.waitForResponse(predicate); }

  // Polled from here: puppeteer's own wait runs on the page's promises, which a test may
  // have taken away.
  async waitForLoadState() {
    await waitFor(async () => (await this.evaluate(() => document.readyState).catch(() => null)) === 'complete',
      { what: `${this.url()} to load` });
  }

  fill(selector, value) {
    return this.page.$eval(selector, (field, text) => { field.value = text; }, value);
  }

  setChecked(selector, checked) {
    return this.page.$eval(selector, (box, on) => { box.checked = on; }, checked);
  }
}
