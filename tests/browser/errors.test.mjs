// Browser tests of the dialog's failures: the code the host receives, the German text, and one error report each.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { freePort } from '../service/lib/harness.mjs';
import { launchBrowser, newDialogContext, openFromHost, policyViolations, screenshot } from './lib/browser.mjs';
import { bodyText, developerInfo, waitForBody, waitForReplies } from './lib/dialog_checks.mjs';
import { startDialogStack } from './lib/dialog_stack.mjs';
import { frame, VERSION_ANSWER, wcsAnswer } from './lib/fake_hrsproxy.mjs';

const HOST_XML = '<p:wcsrequest><req_karte/></p:wcsrequest>';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// Answers the version query with `versionAnswer` (bytes) and every other request normally.
const answeringVersionWith = (versionAnswer) => (payload) => (
  payload.includes('req_apiversion') ? versionAnswer : frame(wcsAnswer('OK')));

const cases = [
  {
    code: 'status520',
    stack: { hrsproxyDown: true },
    text: 'Verbindung zum HRSProxy fehlgeschlagen. Läuft der UVRA Client und ist das Terminal mit Ihrem PC verbunden?',
    report: 'Error: status520',
    oldState: 'TestHRSProxy',
  },
  {
    code: 'status523',
    stack: { answer: answeringVersionWith(Buffer.from('abcdefgh')) },
    text: 'Ungültige Länge vom Proxy erhalten. Dieser Fehler sollte normalerweise nie aufgetreten. Bitte wenden Sie sich an den Selvano-Support.',
    report: 'Error: status523',
    oldState: 'TestHRSProxy',
  },
  {
    code: 'status525',
    xml: '<p:wcsrequest><name>Ωmega</name></p:wcsrequest>',
    text: 'Der Zeichensatz der Anfrage konnte nicht umgewandelt werden. Wahrscheinlich haben Sie Personen mit nicht-deutsche Sonderzeichen (Umlaute etc.) übertragen.',
    report: 'Error: status525',
    oldState: 'SendRequest',
  },
  {
    code: 'versionCheckFailReason',
    deadApi: true,
    text: 'Es konnte nicht die Version des Selvano-Clients ermittelt werden. Bitte installieren Sie diesen und stellen Sie sicher, dass der Proxy läuft. '
      + 'Troubleshooting Stellen Sie sicher, dass die Windows Firewall oder ein anderes Sicherheitsprodukt nicht den Proxy blockiert. Dieser benötigt lokal den Port 7501.',
    report: 'Error: versionCheckFailReason',
    oldState: 'TestSelvanoProxy',
  },
  {
    code: 'terminalCheckFailReason',
    stack: { answer: answeringVersionWith(frame('HRSProxy <kaputt')) },
    text: 'Konnte Antwort nicht verarbeiten: Invalid XML: HRSProxy <kaputt '
      + 'Es konnte nicht die Version des HRSProxy ermittelt werden. Läuft dieser und ist mit dem Terminal verbunden? UVRA Client starten',
    report: 'Error: Konnte Antwort nicht verarbeiten: Invalid XML: HRSProxy <kaputt',
    oldState: 'CheckHRSProxyVersion',
  },
  {
    code: 'Versionsnummer fehlt',
    stack: { answer: answeringVersionWith(frame(wcsAnswer())) },
    text: 'Versionsnummer fehlt Entwickler-Info',
    report: 'Error: Versionsnummer fehlt',
    oldState: 'CheckHRSProxyVersion',
  },
];

describe('error codes reaching the host', { concurrency: true }, () => {
  for (const { code, stack: stackOptions, xml = HOST_XML, deadApi, text, report, oldState } of cases) {
    it(code, async () => {
      const stack = await startDialogStack(stackOptions);
      const { context, reports } = await newDialogContext(browser);
      try {
        const apiUrl = deadApi ? `http://localhost:${await freePort()}` : stack.origin;
        const session = await openFromHost(context, stack.popupUrl(deadApi ? `&api_url=${apiUrl}` : ''));
        await waitForBody(session.dialog, 'Warte auf XML Daten von Selvano.');
        await session.post(JSON.stringify({ xml, requiresCard: false, cardType: 'Kind' }));

        const [reply] = await waitForReplies(session, 1);
        assert.deepEqual(reply, { origin: stack.origin, data: { error: code } });
        await waitForBody(session.dialog, text);
        assert.ok(await session.dialog.locator('.progress-bar.progress-bar-danger').count());
        await screenshot(session.dialog, `error-${code.replaceAll(' ', '-')}`);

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

  it('statusNoXml after 10 seconds without a request, with no version known', async () => {
    const stack = await startDialogStack();
    const { context, reports } = await newDialogContext(browser);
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
      assert.deepEqual(await session.replies(), []);
      assert.equal(reports.length, 1);
      assert.equal(reports[0].message, 'Error: statusNoXml');
      assert.equal(reports[0].extra.old_state, 'WaitXML');
      assert.deepEqual(stack.peer.requests, []);
      // A request after the limit is answered at once with the code that ended the dialog,
      // and runs nothing: Error is final.
      await session.post(JSON.stringify({ ping: true, xml: HOST_XML }));
      const replies = await waitForReplies(session, 2);
      assert.deepEqual(replies.map((r) => r.data), [{ pong: true }, { error: 'statusNoXml' }]);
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
