// Browser tests of the dialog for screen-reader and keyboard users: each state of the popup
// flow and the error texts the real service cannot bring about, checked by axe-core. The
// other error texts are checked where their failures are tested (errors, page, popup_flow).
// Init is not checked on its own: WaitXML replaces it within the same task, before the
// browser draws or announces anything.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { waitFor } from '../service/lib/harness.mjs';
import { assertAccessible } from './lib/accessibility.mjs';
import { openFromHost, screenshot, withDialogContext } from './lib/browser.mjs';
import { waitForBody, waitForReplies } from './lib/dialog_checks.mjs';
import { sharedBrowserAndStack } from './lib/shared_fixture.mjs';

const shared = sharedBrowserAndStack();
const HOST_XML = '<p:wcsrequest><req_karte/></p:wcsrequest>';

// Keeps every call of `url` waiting; the returned function gives the next one to the test,
// which lets it go on (route.continue) or answers it.
async function holdCalls(context, url) {
  const waiting = [];
  await context.route(url, (route) => { waiting.push(route); });
  return () => waitFor(() => waiting.shift(), { what: `a call of ${url}` });
}

// What assistive technology reads: the live region's text and the bar's value.
async function announced(dialog) {
  return {
    status: await dialog.locator('#GKTStatus').textContent(),
    progress: await dialog.getByRole('progressbar', { name: 'Fortschritt' }).getAttribute('aria-valuenow'),
  };
}

const withSession = (run) => withDialogContext(shared.browser, ({ context }) => run(context));

// One at a time: each case holds the dialog within its 10-second and 3-second limits.
describe('the dialog for screen-reader and keyboard users', () => {
  it('passes every state of the popup flow, used with the keyboard alone', () => withSession(async (context) => {
    const origin = shared.stack.origin;
    const nextVersionCall = await holdCalls(context, `${origin}/version`);
    const nextRequestCall = await holdCalls(context, `${origin}/request`);
    const session = await openFromHost(context, shared.stack.popupUrl());
    const { dialog } = session;

    await waitForBody(dialog, 'Warte auf XML Daten von Selvano.');
    assert.equal(await dialog.getByRole('dialog', { name: 'GKT Schnittstelle' }).count(), 1);
    assert.equal(await dialog.locator('html').getAttribute('lang'), 'de');
    assert.deepEqual(await announced(dialog), { status: 'Warte auf XML Daten von Selvano.', progress: '0' });
    await assertAccessible(dialog, 'WaitXML');
    await session.post(JSON.stringify({ xml: HOST_XML, requiresCard: true, cardType: 'Erwachsener' }));

    // The version check's own timer allows 3 s: the checks run well within it.
    const versionCall = await nextVersionCall();
    assert.deepEqual(await announced(dialog), { status: 'Der Selvano Proxy wird getestet...', progress: '10' });
    await assertAccessible(dialog, 'TestSelvanoProxy');
    await versionCall.continue();

    const versionQuery = await nextRequestCall();
    await waitForBody(dialog, 'Der GKT Proxy wird getestet...');
    await assertAccessible(dialog, 'TestHRSProxy');
    await versionQuery.continue();

    await waitForBody(dialog, 'Bitte legen Sie nun die Karte an das Gerät.');
    assert.equal(await dialog.locator('#GKTStatus').textContent(), 'Bitte legen Sie nun die Karte an das Gerät.');
    await assertAccessible(dialog, 'ConfirmCard');
    // From the start button back to the information button, its box, and on to the start.
    assert.equal(await dialog.evaluate(() => document.activeElement.textContent), 'Fortfahren');
    await dialog.keyboard.press('Shift+Tab');
    const infoBox = new Promise((resolve) => dialog.once('dialog', (box) => { resolve(box.message()); box.dismiss(); }));
    await dialog.keyboard.press('Enter');
    assert.match(await infoBox, /^selvano-gkt-proxy\n/);
    await dialog.keyboard.press('Tab');
    await dialog.keyboard.press('Enter');

    const hostRequest = await nextRequestCall();
    assert.deepEqual(await announced(dialog), { status: 'Einen Moment bitte, die Anfrage wird durchgeführt...', progress: '50' });
    await assertAccessible(dialog, 'SendRequest');
    await hostRequest.continue();

    await waitForBody(dialog, 'Anfrage erfolgreich!');
    assert.deepEqual(await announced(dialog), { status: 'Anfrage erfolgreich!', progress: '100' });
    await assertAccessible(dialog, 'Done');
    const replies = await waitForReplies(session, 1);
    assert.equal(replies[0].data.status, 200);
  }));

  // The texts of failures that the real service does not produce on demand: its reply is
  // stood in for the host's request (the second call of /request), or /version is held past
  // the dialog's 3-second timer.
  const standIns = [
    {
      code: 'status405',
      call: '/request',
      answer: (route) => route.fulfill({ contentType: 'application/json', body: '{"status":405,"message":"Method Not Allowed","xml":""}' }),
      text: 'Entwicklerfehler: Falsche HTTP-Methode.',
    },
    {
      code: 'status521',
      call: '/request',
      answer: (route) => route.fulfill({ contentType: 'application/json', body: '{"status":521,"message":"Send failed","xml":""}' }),
      text: 'Konnte die Anfragen nicht zum HRSProxy senden. Ist dieser abgestürzt?',
    },
    {
      code: 'HTTP-Fehler bei der Anfrage',
      call: '/request',
      answer: (route) => route.fulfill({ status: 502, contentType: 'text/html', body: '<h1>Bad Gateway</h1>' }),
      text: 'HTTP-Fehler bei der Anfrage',
    },
    {
      code: 'timeoutInterval called',
      call: '/version',
      answer: async (route, dialog) => {
        await waitForBody(dialog, 'timeoutInterval called', { timeoutMs: 5000 });
        await route.abort('timedout');
      },
      text: 'Es konnte nicht die Version des Selvano-Clients ermittelt werden.',
    },
  ];
  for (const { code, call, answer, text } of standIns) {
    it(`passes the text of ${code}`, () => withSession(async (context) => {
      const nextCall = await holdCalls(context, `${shared.stack.origin}${call}`);
      const session = await openFromHost(context, shared.stack.popupUrl());
      await waitForBody(session.dialog, 'Warte auf XML Daten von Selvano.');
      await session.post(JSON.stringify({ xml: HOST_XML }));
      // The version query goes through; the host's request is the one answered here.
      if (call === '/request') await (await nextCall()).continue();
      await answer(await nextCall(), session.dialog);
      const [reply] = await waitForReplies(session, 1);
      assert.equal(reply.data.error, code);
      assert.ok(reply.data.diagnosis.split('\n').includes(`errorCode: ${code}`), reply.data.diagnosis);
      await waitForBody(session.dialog, text);
      // The focus is on the error's first text, which a screen reader reads out; the live
      // region only says that the request failed.
      const focused = await session.dialog.evaluate(() => document.activeElement === document.querySelector('.modal-body').firstElementChild);
      assert.ok(focused, 'the focus on the error\'s first text');
      assert.equal((await announced(session.dialog)).status, 'Die Anfrage ist fehlgeschlagen.');
      await assertAccessible(session.dialog, code);
      await screenshot(session.dialog, `error-${code.replace(/\W+/g, '-')}`);
    }));
  }
});
