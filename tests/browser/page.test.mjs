// Browser tests of the page around the flow, in both engines: odd messages, a popup without opener, the information box, a foreign form and the script loader.
import assert from 'node:assert/strict';
import { after, before, it } from 'node:test';

import { loggedFilePath, waitFor } from '../service/lib/harness.mjs';
import { assertAccessible } from './lib/accessibility.mjs';
import { DEV_SCRIPT_URL, HOST_ORIGIN, openFromHost, screenshot, withDialogContext } from './lib/browser.mjs';
import { bodyText, count, infoBoxLines, innerText, waitForBody, waitForReplies } from './lib/dialog_checks.mjs';
import { startDialogStack } from './lib/dialog_stack.mjs';
import { describeInEachEngine } from './lib/shared_fixture.mjs';

const HOST_XML = '<p:wcsrequest><req_karte/></p:wcsrequest>';
const RULE = '-----------------';

describeInEachEngine('the dialog page', { concurrency: true }, (shared) => {
  before(async () => { shared.stack = await startDialogStack(); });
  after(async () => { await shared.stack?.stop(); });

  const withContext = (body) => withDialogContext(shared.browser, body);

  it('ignores a message posted in its own window, and the request in flight still completes', () => withContext(async ({ context, reports }) => {
    const session = await openFromHost(context, shared.stack.popupUrl());
    await waitForBody(session.dialog, 'Warte auf XML Daten von Selvano.');
    await session.post(JSON.stringify({ xml: HOST_XML, requiresCard: true }));
    await waitForBody(session.dialog, 'Bitte legen Sie nun die Karte an das Gerät.');
    // What an extension's content script or the developer tools would post.
    await session.dialog.evaluate((xml) => window.postMessage(JSON.stringify({ ping: true, xml }), '*'), HOST_XML);
    await waitFor(() => session.consoleLines.includes('Ignored message from a window other than the opener'), { what: 'the console line' });
    await session.dialog.click('.gkt-start');
    const replies = await waitForReplies(session, 1);
    assert.deepEqual(replies.map((reply) => reply.data.status), [200]);
    assert.deepEqual(reports, []);
  }));

  it('ignores data that is not a JSON object and an empty xml, then takes the request', () => withContext(async ({ context }) => {
    const session = await openFromHost(context, shared.stack.popupUrl());
    await waitForBody(session.dialog, 'Warte auf XML Daten von Selvano.');
    for (const data of ['kein JSON', '[1,2]', '"text"', '{"xml":""}']) await session.post(data);
    await session.host.evaluate((xml) => window.dialog.postMessage({ xml }, '*'), HOST_XML);
    await session.post('{"ping":true}');
    const [pong] = await waitForReplies(session, 1);
    assert.deepEqual(pong.data, { pong: true });
    assert.equal(await bodyText(session.dialog), 'Warte auf XML Daten von Selvano.');

    await session.post(JSON.stringify({ xml: HOST_XML }));
    const replies = await waitForReplies(session, 2);
    assert.equal(replies[1].data.status, 200);
  }));

  it('lists a missing feature on a line of its own and then listens to nothing', () => withContext(async ({ context }) => {
    await context.addInitScript(() => { window.nativePromise = window.Promise; window.Promise = undefined; });
    const session = await openFromHost(context, shared.stack.popupUrl());
    await waitForBody(session.dialog, 'Entwickler-Info');
    const lines = await innerText(session.dialog, '#GKTDialog .modal-body p');
    assert.equal(lines, 'Ihr Browser wird aufgrund folgender Probleme nicht unterstützt:\n- Kein Support für native Promises');
    await screenshot(session.dialog, 'error-browser-check');
    // The checker itself needs promises; the dialog has drawn its text by now.
    await session.dialog.evaluate(() => { window.Promise = window.nativePromise; });
    await assertAccessible(session.dialog, 'the browser check');
    await session.post('{"ping":true}');
    // An absence cannot be polled for: a pong would come within milliseconds.
    await session.host.waitForTimeout(300);
    assert.deepEqual(await session.replies(), []);
  }));

  // Two ways a popup comes up without an opener: opened by hand, and cut off by the opener
  // policy of the host page as its address commits (the host's handle then reads closed).
  // Each returns the dialog's page and a check that runs once the dialog has started.
  const withoutOpener = [
    { name: 'opened by hand', open: async (context, url) => {
      const page = await context.newPage();
      await page.goto(url);
      return { page, severed: async () => {} };
    } },
    { name: 'opened by a host page sent with Cross-Origin-Opener-Policy: same-origin', open: async (context, url) => {
      const host = await context.newPage();
      await host.goto(`${HOST_ORIGIN}/?coop=same-origin`);
      const [page] = await Promise.all([context.waitForEvent('page'), host.evaluate((u) => window.openDialog(u), url)]);
      await page.waitForLoadState('load');
      const severed = () => waitFor(() => host.evaluate(() => window.dialog.closed), { what: 'the host\'s handle to read closed' });
      return { page, severed };
    } },
  ];
  for (const { name, open } of withoutOpener) {
    it(`says in a popup without opener that the link is lost, and starts nothing: ${name}`, () => withContext(async ({ context }) => {
      const alerts = [];
      const calls = [];
      context.on('dialog', (box) => { alerts.push(box.message()); box.dismiss(); });
      context.on('request', (request) => calls.push(new URL(request.url()).pathname));
      const { page, severed } = await open(context, shared.stack.popupUrl());
      const text = 'Keine Verbindung zu Selvano. Die aufrufende Anwendung hat die Verbindung zu diesem Fenster verloren. '
        + 'Bitte Fenster schließen und neu öffnen.';
      assert.equal(await waitForBody(page, text), text);
      await severed();
      // The live region says the gist; the dialog says the rest.
      assert.equal(await innerText(page, '#GKTStatus'), 'Keine Verbindung zu Selvano.');
      assert.equal(await count(page, 'body.popup'), 1);
      assert.deepEqual(alerts, []);
      assert.deepEqual(calls.filter((path) => path === '/version' || path === '/request'), []);
      await screenshot(page, `no-opener-${name.replace(/\W+/g, '-').slice(0, 40)}`);
      await assertAccessible(page, `the lost link, ${name}`);
    }));
  }

  it('shows the information box while waiting and after the self-test', () => withContext(async ({ context }) => {
    const session = await openFromHost(context, shared.stack.popupUrl());
    await waitForBody(session.dialog, 'Warte auf XML Daten von Selvano.');
    const waiting = await infoBoxLines(session.dialog);
    assert.deepEqual(waiting.slice(0, 11), [
      'selvano-gkt-proxy', RULE, 'HRSProxy nicht gefunden', 'Nicht mit Proxy verbunden', RULE,
      'state: WaitXML', 'requiresCard: false', 'cardType: -', `api_url: ${shared.stack.origin}`, RULE, 'errorText: -',
    ]);
    // Nothing asked the service yet: the diagnosis knows only the dialog's own address.
    assert.deepEqual(waiting.slice(11).filter((line) => !line.startsWith('time: ')), [
      RULE, 'errorCode: -', `service: ${shared.stack.origin} -`, 'hrsproxyAddress: -', 'logfile: -',
    ]);

    const page = await context.newPage();
    await page.goto(`${shared.stack.origin}/`);
    await waitForBody(page, 'Anfrage erfolgreich!');
    const done = await infoBoxLines(page);
    assert.deepEqual(done.slice(0, 11), [
      'selvano-gkt-proxy', RULE, 'HRSProxy 2.1.0', 'selvano-gkt-proxy 1.0.3 (2016-09-08)', RULE,
      'state: Done', 'requiresCard: false', 'cardType: -', `api_url: ${shared.stack.origin}`, RULE, 'errorText: -',
    ]);
    assert.deepEqual(done.slice(11).filter((line) => !line.startsWith('time: ')), [
      RULE, 'errorCode: -', `service: ${shared.stack.origin} selvano-gkt-proxy 1.0.3`,
      `hrsproxyAddress: ${shared.stack.peer.address}`, `logfile: ${loggedFilePath(shared.stack.service.home)}`,
    ]);
  }));

  it('keeps a form that a foreign page submits to /request away from the HRSProxy', () => withContext(async ({ context }) => {
    // A stack of its own: the other cases reach the shared HRSProxy meanwhile.
    const own = await startDialogStack();
    try {
      const page = await context.newPage();
      await page.goto('https://foreign.example/');
      const [answer] = await Promise.all([
        page.waitForResponse((response) => response.url() === `${own.origin}/request`),
        page.evaluate((action) => {
          const form = Object.assign(document.createElement('form'), { method: 'POST', action });
          form.append(Object.assign(document.createElement('input'), { name: 'xml', value: '<p:wcsrequest><req_karte/></p:wcsrequest>' }));
          document.body.append(form);
          form.submit();
        }, `${own.origin}/request`),
      ]);
      assert.equal(answer.status(), 403);
      assert.deepEqual(await answer.json(), { status: 403, message: 'Forbidden', xml: '' });
      assert.deepEqual(own.peer.requests, []);
    } finally {
      await own.stop();
    }
  }));

  it('loads the development script only for an api_url on 127.0.0.1, not for that text elsewhere in the address', () => withContext(async ({ context, devScriptRequests }) => {
    const page = await context.newPage();
    const served = [];
    page.on('request', (request) => { if (request.url().endsWith('/static/gktproxy.js')) served.push(request.url()); });
    for (const address of ['/?note=127.0.0.1', '/?popup=1#127.0.0.1', '/127.0.0.1', `/?api_url=http://localhost:${shared.stack.service.port}&x=127.0.0.1`]) {
      await page.goto(`${shared.stack.origin}${address}`);
      await waitFor(() => served.length > 0, { what: `the served script for ${address}` });
      served.length = 0;
    }
    assert.deepEqual(devScriptRequests, []);
  }));

  it('loads the development script for an address with 127.0.0.1, and says when it fails', () => withContext(async ({ context, devScriptRequests }) => {
    const page = await context.newPage();
    await page.goto(`${shared.stack.origin}/?api_url=http://127.0.0.1:${shared.stack.service.port}`);
    await waitFor(async () => (await innerText(page, '#GKTDialog')) === 'Konnte gktproxy.js nicht laden.',
      { what: 'the load-failure text' });
    assert.deepEqual(devScriptRequests, [DEV_SCRIPT_URL]);
    await screenshot(page, 'script-load-failure');
    await assertAccessible(page, 'the load failure');
  }));
});
