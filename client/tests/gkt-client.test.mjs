// Unit tests of the client library's own state: handshake, reply matching, every way a
// request ends, how a window that went away is told, the checks before any window opens,
// and that each way leaves no listener, timer or open window behind.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { describe, it } from 'node:test';

import { createClient, GktClientError } from '../src/gkt-client.js';

const require = createRequire(new URL('../../frontend/package.json', import.meta.url));
const FakeTimers = require('@sinonjs/fake-timers');

const DIALOG_URL = 'http://localhost:7501/';
const DIALOG_ORIGIN = 'http://localhost:7501';
const RECORD = { status: 200, message: 'OK', xml: '<answer/>' };
const REQUEST = { xml: '<r/>', requiresCard: true, cardType: 'Kind' };

// A popup as the opener sees it: what was posted to it, whether it is closed, and whether
// it shows a page of another origin (`elsewhere`), whose address the opener cannot read.
function fakePopup(url) {
  const popup = {
    url,
    closed: false,
    elsewhere: false,
    focused: 0,
    posts: [],
    location: {
      replace: (to) => { popup.url = to; },
      get href() {
        if (popup.elsewhere) throw new Error('SecurityError: cross-origin');
        return 'about:blank';
      },
    },
    postMessage: (text, origin) => popup.posts.push([text, origin]),
    close: () => { popup.closed = true; },
    focus: () => { popup.focused++; },
  };
  return popup;
}

// The host page's window, with its listeners and the windows it opened.
function fakeHost({ blocked = false } = {}) {
  const listeners = new Map();
  const host = {
    location: { href: 'https://app.selvano.example/cards' },
    popups: [],
    open: (url) => {
      if (blocked) return null;
      const popup = fakePopup(url);
      host.popups.push(popup);
      return popup;
    },
    addEventListener: (type, fn) => listeners.set(type, [...(listeners.get(type) || []), fn]),
    removeEventListener: (type, fn) => listeners.set(type, (listeners.get(type) || []).filter((f) => f !== fn)),
    emit: (type, event = {}) => (listeners.get(type) || []).forEach((fn) => fn(event)),
    listenerCount: () => [...listeners.values()].reduce((sum, fns) => sum + fns.length, 0),
    get popup() { return host.popups[host.popups.length - 1]; },
    // A message from `source` (the popup by default) with the dialog's origin by default.
    reply: (data, { source = host.popup, origin = DIALOG_ORIGIN } = {}) => host.emit('message', { source, origin, data: JSON.stringify(data) }),
  };
  return host;
}

function setUp(t, { blocked, clientOptions } = {}) {
  const clock = FakeTimers.install({ toFake: ['Date', 'performance', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  t.after(() => clock.uninstall());
  const host = fakeHost({ blocked });
  const client = createClient({ dialogUrl: DIALOG_URL, window: host, ...clientOptions });
  return { clock, host, client };
}

// The outcome of a promise as a record, so that one assertion covers either way.
function outcome(promise) {
  return promise.then((value) => ({ value }), (error) => ({ error }));
}

// What must hold after every end: nothing listens, nothing ticks, the client is free.
function assertCleanedUp({ clock, host, client }) {
  assert.equal(host.listenerCount(), 0, 'listeners left');
  assert.equal(clock.countTimers(), 0, 'timers left');
  assert.equal(client.busy, false);
}

const posted = (popup) => popup.posts.map(([text]) => JSON.parse(text));

describe('request', () => {
  it('opens the dialog at once, pings until the pong, sends the request once and settles with the record', async (t) => {
    const setup = setUp(t);
    const { clock, host, client } = setup;
    const result = outcome(client.request(REQUEST));
    const { popup } = host;
    assert.equal(popup.url, 'http://localhost:7501/?popup=1');
    assert.equal(client.busy, true);
    await clock.tickAsync(450);
    assert.ok(posted(popup).length >= 2 && posted(popup).every((m) => m.ping === true));
    assert.ok(popup.posts.every(([, origin]) => origin === DIALOG_ORIGIN), 'only to the dialog origin');

    // Neither a stranger's pong nor a reply before the handshake counts.
    host.reply({ pong: true }, { origin: 'https://evil.example' });
    host.reply({ pong: true }, { source: {} });
    host.reply(RECORD);
    host.emit('message', { source: popup, origin: DIALOG_ORIGIN, data: 'not json' });
    assert.equal(posted(popup).filter((m) => m.xml).length, 0);

    host.reply({ pong: true });
    host.reply({ pong: true });
    const requests = posted(popup).filter((m) => m.xml);
    assert.deepEqual(requests, [{ xml: '<r/>', requiresCard: true, cardType: 'Kind' }]);
    const pingsSoFar = popup.posts.length;
    await clock.tickAsync(1000);
    assert.equal(popup.posts.length, pingsSoFar, 'no pings after the pong');

    host.reply(RECORD, { origin: 'https://evil.example' });
    host.reply(RECORD);
    assert.deepEqual(await result, { value: RECORD });
    assert.equal(popup.closed, true);
    assertCleanedUp(setup);
  });

  const failures = [
    { name: 'a blocked popup', blocked: true, code: 'popup_blocked' },
    { name: 'a signal aborted before the call', preAborted: true, code: 'aborted' },
    { name: 'an abort while it runs', act: ({ abort }) => abort(), code: 'aborted' },
    { name: 'the host page going away', act: ({ host }) => host.emit('pagehide'), code: 'aborted' },
    { name: 'the handle\'s cancel', act: ({ handle }) => handle.cancel(), code: 'aborted', viaOpen: true },
    { name: 'its time limit', options: { timeout: 5000 }, act: ({ clock, host }) => { host.reply({ pong: true }); return clock.tickAsync(5000); }, code: 'timeout' },
    { name: 'no pong within the handshake limit', act: async ({ clock }) => { await clock.tickAsync(7999); await clock.tickAsync(1); }, code: 'dialog_unreachable' },
    { name: 'a window closed before it showed another page, without a pong', act: async ({ clock, host }) => { await clock.tickAsync(3000); host.popup.closed = true; await clock.tickAsync(200); }, code: 'opener_severed' },
    { name: 'a window closed moments after it showed another page, without a pong', act: async ({ clock, host }) => { host.popup.elsewhere = true; await clock.tickAsync(600); host.popup.closed = true; await clock.tickAsync(200); }, code: 'opener_severed' },
    { name: 'a window closed well after it showed another page, without a pong', act: async ({ clock, host }) => { host.popup.elsewhere = true; await clock.tickAsync(2000); host.popup.closed = true; await clock.tickAsync(200); }, code: 'popup_closed', answered: false },
    { name: 'a window closed after the pong', act: async ({ clock, host }) => { host.reply({ pong: true }); host.popup.closed = true; await clock.tickAsync(200); }, code: 'popup_closed', answered: true },
    { name: 'the dialog\'s error reply', act: ({ host }) => { host.reply({ pong: true }); host.reply({ error: 'status520' }); }, code: 'status520' },
    { name: 'the dialog\'s error text', act: ({ host }) => { host.reply({ pong: true }); host.reply({ error: 'Versionsnummer fehlt' }); }, code: 'hrsproxy_version_missing', dialogText: 'Versionsnummer fehlt' },
    { name: 'the dialog\'s refusal of this page\'s origin, which answers a ping', act: ({ host }) => host.reply({ error: 'untrusted_origin' }), code: 'untrusted_origin' },
  ];
  for (const { name, blocked, preAborted, act, options = {}, code, answered, dialogText, viaOpen } of failures) {
    it(`ends with ${code} on ${name}`, async (t) => {
      const setup = setUp(t, { blocked });
      const { clock, host, client } = setup;
      const controller = new AbortController();
      if (preAborted) controller.abort();
      const requestOptions = { ...options, signal: controller.signal };
      const handle = viaOpen ? client.open(requestOptions) : null;
      const result = outcome(handle ? handle.send(REQUEST) : client.request(REQUEST, requestOptions));
      if (act) await act({ clock, host, handle, abort: () => controller.abort() });
      const { error } = await result;
      assert.ok(error instanceof GktClientError, String(error));
      assert.equal(error.code, code);
      assert.equal(error.answered, answered);
      assert.equal(error.dialogText, dialogText);
      assert.equal(host.popups.length, blocked || preAborted ? 0 : 1);
      assert.ok(host.popups.every((popup) => popup.closed));
      assertCleanedUp(setup);
      // A second way out after the first changes nothing.
      host.emit('pagehide');
      controller.abort();
      await clock.tickAsync(10000);
      assert.deepEqual(await result, { error });
    });
  }

  it('says that a window gone at once may be the user\'s close or the opener policy\'s cut, and names the header values that work', async (t) => {
    const { clock, host, client } = setUp(t);
    const result = outcome(client.request(REQUEST));
    host.popup.closed = true;
    await clock.tickAsync(200);
    const { error } = await result;
    assert.match(error.message, /the user closed it at once, or .*Cross-Origin-Opener-Policy: same-origin cut it off/);
    assert.match(error.message, /same-origin-allow-popups or unsafe-none/);
  });

  it('answers a second request with busy and brings the running window to the front', async (t) => {
    const setup = setUp(t);
    const { host, client } = setup;
    const first = outcome(client.request(REQUEST));
    const second = await outcome(client.request(REQUEST));
    assert.equal(second.error.code, 'busy');
    assert.equal(host.popups.length, 1);
    assert.equal(host.popup.focused, 1);
    host.reply({ pong: true });
    host.reply(RECORD);
    assert.deepEqual(await first, { value: RECORD });
    assertCleanedUp(setup);
    // Free again: the next request opens a window of its own.
    client.request(REQUEST);
    assert.equal(host.popups.length, 2);
  });
});

// The looks at the window come every 0.2 s when the browser keeps to its timers. `jump`
// stands for a busy browser: time passes and the look due meanwhile comes once, late.
describe('a window that went away before the dialog answered', () => {
  const HOUR = 3600 * 1000;
  const showDialog = ({ host }) => { host.popup.elsewhere = true; };
  const close = ({ host }) => { host.popup.closed = true; };
  const tick = (ms) => ({ clock }) => clock.tickAsync(ms);
  const jump = (ms) => ({ clock }) => clock.jump(ms);
  const moveSystemClock = (ms) => ({ clock }) => clock.setSystemTime(Date.now() + ms);

  const cases = [
    { name: 'cut as the dialog came, one look glimpsing it, the next look 3 s late', steps: [tick(400), showDialog, tick(200), close, jump(3000)], code: 'opener_severed' },
    { name: 'cut as the dialog came, one look glimpsing it, the system clock put forward an hour', steps: [tick(400), showDialog, tick(200), moveSystemClock(HOUR), close, tick(200)], code: 'opener_severed' },
    { name: 'gone before any look saw the dialog', steps: [tick(400), showDialog, close, tick(200)], code: 'opener_severed' },
    { name: 'closed by the user a second after the dialog appeared', steps: [tick(400), showDialog, tick(1000), close, tick(200)], code: 'popup_closed' },
    { name: 'closed by the user a second after the dialog appeared, the next look 3 s late', steps: [tick(400), showDialog, tick(1000), close, jump(3000)], code: 'popup_closed' },
    { name: 'closed by the user a second after the dialog appeared, the system clock put back an hour', steps: [tick(400), showDialog, tick(200), moveSystemClock(-HOUR), tick(800), close, tick(200)], code: 'popup_closed' },
  ];
  for (const { name, steps, code } of cases) {
    it(`ends with ${code} when ${name}`, async (t) => {
      const setup = setUp(t);
      const result = outcome(setup.client.request(REQUEST));
      for (const step of steps) await step(setup);
      const { error } = await result;
      assert.ok(error instanceof GktClientError, String(error));
      assert.deepEqual([error.code, error.answered], [code, code === 'popup_closed' ? false : undefined]);
      assertCleanedUp(setup);
    });
  }
});

const SERVICE_LIMIT = 10 * 1024 * 1024;

describe('the checks before any window opens', () => {
  it('takes an xml whose form body is the service\'s limit exactly, blanks and white space around it counted as sent', async (t) => {
    const setup = setUp(t);
    const controller = new AbortController();
    const xml = `\n ${'a b'.repeat((SERVICE_LIMIT - 4) / 3)} \n`;
    const result = outcome(setup.client.request({ xml }, { signal: controller.signal }));
    assert.equal(setup.host.popups.length, 1);
    controller.abort();
    assert.equal((await result).error.code, 'aborted');
  });

  const refused = [
    { name: 'no request', request: undefined, reason: /an object with xml/ },
    { name: 'a request without xml', request: {}, reason: /request.xml must be a text with content/ },
    { name: 'an empty xml', request: { xml: '' }, reason: /request.xml/ },
    { name: 'an xml of white space', request: { xml: ' \n\t' }, reason: /request.xml/ },
    { name: 'an xml that is not a text', request: { xml: ['<r/>'] }, reason: /request.xml/ },
    { name: 'requiresCard as a text', request: { ...REQUEST, requiresCard: 'false' }, reason: /requiresCard must be true or false/ },
    { name: 'cardType as a number', request: { ...REQUEST, cardType: 3 }, reason: /cardType must be a text/ },
    { name: 'a signal that is none', request: REQUEST, options: { signal: {} }, reason: /signal must be an AbortSignal/ },
    { name: 'a time limit of zero', request: REQUEST, options: { timeout: 0 }, reason: /timeout must be a positive number/ },
    { name: 'a time limit as a text', request: REQUEST, options: { timeout: '5000' }, reason: /timeout/ },
    { name: 'a dialog address that is no web address', request: REQUEST, clientOptions: { dialogUrl: 'javascript:alert(1)' }, reason: /dialogUrl must be an http or https address/ },
    // The service's limit is 10 MiB of form body: "xml=" and the XML, percent-encoded.
    { name: 'an xml one byte over the service\'s limit', request: { xml: 'a'.repeat(SERVICE_LIMIT - 3) }, reason: /too large: .*10485761 bytes/ },
    { name: 'an xml over the limit once percent-encoded', request: { xml: 'ä'.repeat(1747627) }, reason: /too large: .*10485766 bytes/ },
    { name: 'an xml with a lone surrogate', request: { xml: '<r>\uD800</r>' }, reason: /lone surrogate/ },
  ];
  for (const { name, request, options, clientOptions, reason } of refused) {
    it(`refuses ${name} with invalid_request`, async (t) => {
      const setup = setUp(t, { clientOptions });
      const { error } = await outcome(setup.client.request(request, options));
      assert.ok(error instanceof GktClientError, String(error));
      assert.equal(error.code, 'invalid_request');
      assert.match(error.reason, reason);
      assert.match(error.message, reason);
      assert.equal(setup.host.popups.length, 0);
      assertCleanedUp(setup);
    });
  }

  it('accepts null for the optional members, as a host\'s data may hold them', async (t) => {
    const setup = setUp(t);
    const result = outcome(setup.client.request({ xml: '<r/>', requiresCard: null, cardType: null }));
    setup.host.reply({ pong: true });
    assert.deepEqual(posted(setup.host.popup).filter((m) => m.xml), [{ xml: '<r/>', requiresCard: false, cardType: null }]);
    setup.host.reply(RECORD);
    assert.deepEqual(await result, { value: RECORD });
  });

  it('refuses bad options of open() without a window, and a bad request of send() before the dialog loads', async (t) => {
    const setup = setUp(t);
    const { host, client } = setup;
    const badOptions = await outcome(client.open({ timeout: -1 }).send(REQUEST));
    assert.equal(badOptions.error.code, 'invalid_request');
    assert.equal(host.popups.length, 0);

    const pending = client.open();
    const badRequest = await outcome(pending.send({ xml: '' }));
    assert.equal(badRequest.error.code, 'invalid_request');
    assert.deepEqual([host.popup.url, host.popup.closed], ['', true], 'the blank window closed without going to the dialog');
    assertCleanedUp(setup);
  });

  it('refuses a request where there is no window to open the dialog from, without failing on load', async () => {
    const client = createClient();
    const { error } = await outcome(client.request(REQUEST));
    assert.equal(error.code, 'invalid_request');
    assert.match(error.reason, /no window/);
    assert.equal(client.busy, false);
  });
});

describe('open first, send later', () => {
  it('keeps the window blank and silent until the request is ready', async (t) => {
    const setup = setUp(t);
    const { clock, host, client } = setup;
    const handle = client.open();
    const { popup } = host;
    assert.equal(popup.url, '');
    // The XML takes its time to arrive, within the handshake limit: no ping meanwhile.
    await clock.tickAsync(7900);
    assert.deepEqual(popup.posts, []);
    const result = outcome(handle.send(REQUEST));
    assert.equal(popup.url, 'http://localhost:7501/?popup=1');
    assert.equal(handle.send({ xml: '<other/>' }), handle.send(REQUEST), 'one request per window');
    host.reply({ pong: true });
    host.reply(RECORD);
    assert.deepEqual(await result, { value: RECORD });
    assert.deepEqual(posted(popup).filter((m) => m.xml).map((m) => m.xml), ['<r/>']);
    assertCleanedUp(setup);
  });

  it('closes a blank window whose request does not follow within the handshake limit', async (t) => {
    const setup = setUp(t);
    const { clock, host, client } = setup;
    const handle = client.open();
    await clock.tickAsync(7999);
    assert.equal(host.popup.closed, false);
    await clock.tickAsync(1);
    assert.equal(host.popup.closed, true);
    assertCleanedUp(setup);
    const { error } = await outcome(handle.send(REQUEST));
    assert.equal(error.code, 'request_not_sent');
    assert.equal(host.popup.url, '', 'the late request goes nowhere');
  });

  it('ends with popup_closed when the user closes the blank window', async (t) => {
    const setup = setUp(t);
    const { clock, host, client } = setup;
    const handle = client.open();
    host.popup.closed = true;
    await clock.tickAsync(200);
    const { error } = await outcome(handle.send(REQUEST));
    assert.deepEqual([error.code, error.answered], ['popup_closed', false]);
    assertCleanedUp(setup);
  });
});

describe('closeWhenDone: false', () => {
  const cases = [
    { name: 'a result', answer: RECORD },
    { name: 'a dialog error', answer: { error: 'status523' } },
  ];
  for (const { name, answer } of cases) {
    it(`leaves the window open after ${name}`, async (t) => {
      const setup = setUp(t, { clientOptions: { closeWhenDone: false } });
      const { host, client } = setup;
      const result = outcome(client.request(REQUEST));
      host.reply({ pong: true });
      host.reply(answer);
      await result;
      assert.equal(host.popup.closed, false);
      // Told so, the dialog does not say that its window closes itself.
      assert.deepEqual(posted(host.popup).filter((m) => m.xml), [{ ...REQUEST, closeWhenDone: false }]);
      assertCleanedUp(setup);
    });
  }

  it('still closes the window when the library gives up', async (t) => {
    const setup = setUp(t, { clientOptions: { closeWhenDone: false } });
    const { clock, host, client } = setup;
    const result = outcome(client.request(REQUEST, { timeout: 1000 }));
    await clock.tickAsync(1000);
    assert.equal((await result).error.code, 'timeout');
    assert.equal(host.popup.closed, true);
  });
});
