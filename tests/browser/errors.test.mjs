// Browser tests of the dialog's failures: the code the host receives, the German text, and one error report each.
import assert from 'node:assert/strict';
import { it } from 'node:test';

import { freePort } from '../service/lib/harness.mjs';
import { assertAccessible } from './lib/accessibility.mjs';
import { newDialogContext, openFromHost, policyViolations, screenshot, withDialogContext } from './lib/browser.mjs';
import { bodyText, count, developerInfo, waitForBody, waitForReplies } from './lib/dialog_checks.mjs';
import { startDialogStack } from './lib/dialog_stack.mjs';
import { ERROR_CASES, HOST_XML } from './lib/error_cases.mjs';
import { describeInEachEngine } from './lib/shared_fixture.mjs';

// A few at a time: each case runs a service, a peer and two windows on a machine of two cores.
describeInEachEngine('error codes reaching the host', { concurrency: 4 }, (shared) => {
  for (const { code, stack: stackOptions, xml = HOST_XML, deadApi, text, report, oldState } of ERROR_CASES) {
    it(code, async () => {
      const stack = await startDialogStack(stackOptions);
      const { context, reports } = await newDialogContext(shared.browser);
      try {
        const apiUrl = deadApi ? `http://localhost:${await freePort()}` : stack.origin;
        const session = await openFromHost(context, stack.popupUrl(deadApi ? `&api_url=${apiUrl}` : ''));
        await waitForBody(session.dialog, 'Warte auf XML Daten von Selvano.');
        await session.post(JSON.stringify({ xml, requiresCard: false, cardType: 'Kind' }));

        const [reply] = await waitForReplies(session, 1);
        const { diagnosis, ...answer } = reply.data;
        assert.deepEqual({ ...reply, data: answer }, { origin: stack.origin, data: { error: code } });
        // The diagnosis names the code the host received, and holds nothing of the request.
        assert.ok(diagnosis.split('\n').includes(`errorCode: ${code}`), diagnosis);
        assert.ok(!diagnosis.includes('wcsrequest'), diagnosis);
        await waitForBody(session.dialog, typeof text === 'function' ? text(stack.origin) : text);
        assert.equal(await count(session.dialog, '.progress-bar.progress-bar-danger'), 1);
        await screenshot(session.dialog, `error-${code.replaceAll(' ', '-')}`);
        await assertAccessible(session.dialog, code);

        assert.equal(reports.length, 1, JSON.stringify(reports));
        assert.equal(reports[0].message, report);
        const { old_state, requiresCard, cardType, api_url } = reports[0].extra;
        assert.deepEqual({ old_state, requiresCard, cardType, api_url }, { old_state: oldState, requiresCard: false, cardType: 'Kind', api_url: apiUrl });
        assert.equal((await session.replies()).length, 1);
        // The error report, the failed calls and every text ran within the page's policy.
        assert.deepEqual(await policyViolations(session.dialog), []);
      } finally {
        await context.close();
        await stack.stop();
      }
    });
  }

  // The one reply a page outside the trusted domain gets, for each of its messages: no pong,
  // no request taken, the bare code, addressed to that page's origin.
  for (const origin of ['https://foreign.example', 'http://app.selvano.example']) {
    it(`untrusted_origin for ${origin}`, () => withDialogContext(shared.browser, async ({ context, reports }) => {
      const stack = await startDialogStack();
      try {
        const session = await openFromHost(context, stack.popupUrl(), origin);
        await waitForBody(session.dialog, 'Warte auf XML Daten von Selvano.');
        await session.post(JSON.stringify({ ping: true, xml: HOST_XML }));
        const [reply] = await waitForReplies(session, 1);
        assert.deepEqual(reply, { origin: stack.origin, data: { error: 'untrusted_origin' } });
        const shown = await waitForBody(session.dialog, 'Diese Anwendung darf die GKT Schnittstelle nicht verwenden');
        assert.ok(shown.startsWith(`Diese Anwendung darf die GKT Schnittstelle nicht verwenden: Nachrichten von ${origin} werden nicht angenommen. `
          + 'Dies ist ein interner Fehler von Selvano, bitte wenden Sie sich an unseren Support. Entwickler-Info'), shown);
        assert.deepEqual(stack.peer.requests, []);
        assert.equal(reports.length, 1);
        assert.equal(reports[0].message, `Error: Received message from invalid origin: ${origin}`);
        assert.deepEqual(await policyViolations(session.dialog), []);
        await screenshot(session.dialog, `error-untrusted-origin-${new URL(origin).protocol.slice(0, -1)}`);
        await assertAccessible(session.dialog, `the refusal of ${origin}`);
      } finally {
        await stack.stop();
      }
    }));
  }

  it('statusNoXml after 10 seconds without a request, with no version known', async () => {
    const stack = await startDialogStack();
    const { context, reports } = await newDialogContext(shared.browser);
    try {
      const session = await openFromHost(context, stack.popupUrl());
      const shown = await waitForBody(session.dialog, 'Keine XML-Daten erhalten.', { timeoutMs: 12000 });
      assert.ok(shown.startsWith('Keine XML-Daten erhalten. Die GKT Schnittstelle hat keine XML-Daten von Selvano erhalten. '
        + 'Höchstwahrscheinlich wurde dieser Fehler durch ihren Browser ausgelöst. Entwickler-Info'), shown);
      assert.deepEqual(await developerInfo(session.dialog), [
        'Proxy: Keine Verbindung', 'HRSProxy: Keine Verbindung', 'Zustand: Error',
        'requiresCard: false', 'cardType: -', `api_url: ${stack.origin}`,
      ]);
      await screenshot(session.dialog, 'error-statusNoXml');
      await assertAccessible(session.dialog, 'statusNoXml');
      assert.deepEqual(await session.replies(), []);
      assert.equal(reports.length, 1);
      assert.equal(reports[0].message, 'Error: statusNoXml');
      assert.equal(reports[0].extra.old_state, 'WaitXML');
      assert.deepEqual(stack.peer.requests, []);
      // A request after the limit is answered at once with the code that ended the dialog,
      // and runs nothing: Error is final.
      await session.post(JSON.stringify({ ping: true, xml: HOST_XML }));
      const replies = await waitForReplies(session, 2);
      assert.deepEqual(replies[0].data, { pong: true });
      assert.equal(replies[1].data.error, 'statusNoXml');
      assert.ok(replies[1].data.diagnosis.split('\n').includes('errorCode: statusNoXml'), replies[1].data.diagnosis);
      assert.equal(await bodyText(session.dialog), shown);
      assert.deepEqual(stack.peer.requests, []);
      assert.equal(reports.length, 1);
      assert.deepEqual(await policyViolations(session.dialog), []);
    } finally {
      await context.close();
      await stack.stop();
    }
  });
});
