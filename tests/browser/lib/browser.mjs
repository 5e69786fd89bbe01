// The browsers of the dialog's tests, Chromium and Firefox, with the host application, foreign pages and the error-report server stood in by interception.
import { accessSync, constants, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { isFirefoxPage, launchFirefox } from './firefox.mjs';

const require = createRequire(new URL('../../../frontend/package.json', import.meta.url));
const { chromium } = require('playwright-core');

export const TRUSTED_DOMAIN = 'selvano.example';
export const HOST_ORIGIN = `https://app.${TRUSTED_DOMAIN}`;
export const REPORT_HOST = 'errors.selvano.example';
export const DEV_SCRIPT_URL = 'http://localhost:8080/gktproxy.js';

const ARTIFACTS = fileURLToPath(new URL('../artifacts/', import.meta.url));

// Debian's Chromium; a browser download never works on these machines.
function chromiumOnPath() {
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    const candidate = path.join(dir, 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  throw new Error('chromium was not found on PATH; scripts/setup.sh installs it');
}

// Playwright gives every launch a fresh, empty profile; the flags keep Chromium off the network.
function launchChromium({ popupBlocker }) {
  return chromium.launch({
    executablePath: chromiumOnPath(),
    ignoreDefaultArgs: popupBlocker ? ['--disable-popup-blocking'] : [],
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// The engines that the tables of cases run in: Chromium through Playwright, Firefox ESR
// through puppeteer behind the same interface (lib/firefox.mjs). A row that an engine
// treats differently names it by `name`; `errorPage` matches the address of the page an
// engine shows for an address it cannot reach; `concurrency` caps the cases run at once.
// SELVANO_ENGINES=Firefox (names separated by commas) runs the tables in those alone.
const ALL_ENGINES = [
  { name: 'Chromium', launch: launchChromium, errorPage: /^chrome-error:/, concurrency: Infinity },
  // Firefox 153's browsingContext.create hung (for puppeteer's 180 s) now and then when the
  // cases of two contexts opened windows at the same time; one at a time it never did.
  { name: 'Firefox', launch: launchFirefox, errorPage: /^about:neterror/, concurrency: 1 },
];
const chosen = process.env.SELVANO_ENGINES?.split(',');
export const ENGINES = chosen ? ALL_ENGINES.filter((engine) => chosen.includes(engine.name)) : ALL_ENGINES;

// Both drivers turn the popup blocker off unless asked, so tests of how hosts open the
// dialog launch with `popupBlocker`.
export function launchBrowser({ engine = ENGINES[0], popupBlocker = false } = {}) {
  return engine.launch({ popupBlocker });
}

// The host application: opens the dialog, posts to it and records what the dialog posts back.
const HOST_PAGE = `<!DOCTYPE html><meta charset="utf-8"><title>Host</title><body>Host application<script>
  window.replies = [];
  window.addEventListener('message', function (event) {
    if (event.source === window.dialog) window.replies.push({ origin: event.origin, data: event.data });
  });
  window.openDialog = function (url) { window.dialog = window.open(url, 'gkt', 'width=600,height=560'); };
  window.post = function (data) { window.dialog.postMessage(data, '*'); };
</script></body>`;

const PIXEL_GIF = Buffer.from('R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7', 'base64');

// Runs in every page and frame before its own scripts: keeps each report of the page's
// Content-Security-Policy, so a test can tell that the policy refused nothing.
function recordPolicyViolations() {
  window.policyViolations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    window.policyViolations.push(`${event.effectiveDirective} refused ${event.blockedURI || 'inline'}`);
  });
}

// Firefox asks every page for /favicon.ico and checks that against the page's img-src,
// which names only the error-report server; Chromium does not check its own favicon
// request against the page's policy. The refusal costs the page nothing.
const FAVICON = /^img-src refused https?:\/\/[^/]+\/favicon\.ico$/;

// What the page's policy refused so far, as "directive refused address" lines; the
// browser's own favicon request left out.
export async function policyViolations(page) {
  const refused = await page.evaluate(() => window.policyViolations);
  return refused && refused.filter((line) => !FAVICON.test(line));
}

// A browser context in which every page outside loopback is ours: the error-report
// server records its reports, the development script address records its requests and
// fails, and any other address serves the host page, with the opener policy that its
// address asks for with ?coop= (as the demo host does).
export async function newDialogContext(browser) {
  const context = await browser.newContext({ viewport: { width: 900, height: 640 } });
  await context.addInitScript(recordPolicyViolations);
  const reports = [];
  const devScriptRequests = [];
  await context.route(() => true, (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === REPORT_HOST) {
      reports.push(JSON.parse(url.searchParams.get('sentry_data')));
      return route.fulfill({ status: 200, contentType: 'image/gif', body: PIXEL_GIF });
    }
    if (url.href === DEV_SCRIPT_URL) {
      devScriptRequests.push(url.href);
      return route.abort('connectionrefused');
    }
    // The service, and host pages of ours on loopback names such as app.localhost.
    if (url.hostname === 'localhost' || url.hostname.endsWith('.localhost') || url.hostname === '127.0.0.1') return route.continue();
    const openerPolicy = url.searchParams.get('coop');
    const headers = openerPolicy ? { 'Cross-Origin-Opener-Policy': openerPolicy } : {};
    return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', headers, body: HOST_PAGE });
  });
  return { context, reports, devScriptRequests };
}

// Runs `body` with a fresh dialog context of `browser`; closes it whatever happens.
export async function withDialogContext(browser, body) {
  const dialogContext = await newDialogContext(browser);
  try {
    await body(dialogContext);
  } finally {
    await dialogContext.context.close();
  }
}

// Opens the dialog from a host page on `hostOrigin`; returns both pages, the dialog's
// console lines and helpers to post to the dialog and read what it posted back.
export async function openFromHost(context, dialogUrl, hostOrigin = HOST_ORIGIN) {
  const host = await context.newPage();
  await host.goto(`${hostOrigin}/`);
  const [dialog] = await Promise.all([
    host.waitForEvent('popup'),
    host.evaluate((url) => window.openDialog(url), dialogUrl),
  ]);
  const consoleLines = [];
  dialog.on('console', (message) => consoleLines.push(message.text()));
  await dialog.waitForLoadState('load');
  return {
    host,
    dialog,
    consoleLines,
    post: (data) => host.evaluate((d) => window.post(d), data),
    replies: () => host.evaluate(() => window.replies),
    close: async () => { await dialog.close(); await host.close(); },
  };
}

// Saves a screenshot of the page into tests/browser/artifacts/ (not committed), named with
// its engine.
export async function screenshot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const engine = isFirefoxPage(page) ? 'firefox' : 'chromium';
  await page.screenshot({ path: path.join(ARTIFACTS, `${engine}-${name}.png`), fullPage: true });
}
