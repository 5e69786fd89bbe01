// Browser tests of the dialog's good road: the standalone self-test and the popup flow with and without a card.
import assert from 'node:assert/strict';
import { it } from 'node:test';

import { waitFor } from '../service/lib/harness.mjs';
import { assertAccessible } from './lib/accessibility.mjs';
import { newDialogContext, openFromHost, policyViolations, screenshot } from './lib/browser.mjs';
import { bodyText, count, innerText, waitForBody, waitForReplies } from './lib/dialog_checks.mjs';
import { startDialogStack } from './lib/dialog_stack.mjs';
import { REQUEST_ANSWER } from './lib/fake_hrsproxy.mjs';
import { describeInEachEngine } from './lib/shared_fixture.mjs';

const RESPONSE = { status: 200, message: 'OK', xml: REQUEST_ANSWER };
const HOST_XML = '<?xml version="1.0" encoding="UTF-8"?><p:wcsrequest><req_karte typ="Gäste"/></p:wcsrequest>';

describeInEachEngine('dialog good road', { concurrency: true }, (shared) => {
  it('runs the standalone self-test to "Anfrage erfolgreich!"', async () => {
    const stack = await startDialogStack();
    const { context, reports } = await newDialogContext(shared.browser);
    try {
      const page = await context.newPage();
      const consoleLines = [];
      page.on('console', (message) => consoleLines.push(message.text()));
      // Every file the page needs comes from the service, and no request fails.
      const failed = [];
      const served = [];
      page.on('requestfailed', (request) => failed.push(request.url()));
      page.on('response', (response) => served.push(`${response.status()} ${new URL(response.url()).pathname}`));
      await page.goto(`${stack.origin}/`);
      await waitForBody(page, 'Anfrage erfolgreich!');
      assert.equal(await bodyText(page), 'Anfrage erfolgreich!');
      assert.equal(await count(page, 'body.standalone #GKTDialog > .modal-content'), 1);
      assert.equal(await count(page, '.progress-bar.progress-bar-success'), 1);
      await waitFor(() => consoleLines.find((line) => line.startsWith('!!!!!!!')), { what: 'the self-test marker' });
      // The version query goes out twice: once as the HRSProxy test, once as the request.
      assert.equal(stack.peer.requests.length, 2);
      assert.ok(stack.peer.requests.every((request) => request.includes('<req_apiversion/>')));
      assert.deepEqual(reports, []);
      const pageFiles = ['/', '/static/bootstrap.min.css', '/static/raven.min.js', '/static/gktproxy.js',
        '/static/glyphicons-halflings-regular.woff', '/version', '/request'];
      await waitFor(() => pageFiles.every((path) => served.includes(`200 ${path}`)), { what: `every page file in ${served}` });
      assert.deepEqual(served.filter((line) => !line.startsWith('200 ')), []);
      assert.deepEqual(failed, []);
      assert.deepEqual(await policyViolations(page), []);
      await screenshot(page, 'standalone-done');
      await assertAccessible(page, 'the standalone self-test');
    } finally {
      await context.close();
      await stack.stop();
    }
  });

  const cases = [
    { name: 'with a card', requiresCard: true, cardType: 'Erwachsener' },
    { name: 'without a card', requiresCard: false },
  ];
  for (const { name, requiresCard, cardType } of cases) {
    it(`runs the popup flow ${name}`, async () => {
      const stack = await startDialogStack();
      const { context, reports } = await newDialogContext(shared.browser);
      try {
        const session = await openFromHost(context, stack.popupUrl());
        const { dialog } = session;
        await waitForBody(dialog, 'Warte auf XML Daten von Selvano.');
        // Nothing has been done yet: the bar has the waiting colour and no width.
        assert.equal(await dialog.evaluate(() => document.querySelector('.progress-bar.progress-bar-info').style.width), '0%');
        if (requiresCard) await screenshot(dialog, 'popup-waitxml');

        await session.post(JSON.stringify({ ping: true, xml: `\n  ${HOST_XML}  \n`, requiresCard, cardType }));
        if (requiresCard) {
          await waitForBody(dialog, 'Bitte legen Sie nun die Karte an das Gerät.');
          assert.equal(await bodyText(dialog), 'Bitte legen Sie nun die Karte an das Gerät. Kartentyp: Erwachsener');
          assert.equal(await innerText(dialog, '.modal-body b'), 'Kartentyp:');
          assert.equal(await count(dialog, '.progress'), 0);
          const focused = await dialog.evaluate(() => [document.activeElement.className, document.activeElement.textContent]);
          assert.deepEqual(focused, ['gkt-start btn btn-primary', 'Fortfahren']);
          assert.equal(stack.peer.requests.length, 1, 'the request waits for the card');
          await screenshot(dialog, 'popup-confirmcard');
          await dialog.keyboard.press('Enter');
        }

        const replies = await waitForReplies(session, 2);
        assert.deepEqual(replies.map((reply) => reply.data), [{ pong: true }, RESPONSE]);
        assert.ok(replies.every((reply) => reply.origin === stack.origin), JSON.stringify(replies));
        assert.equal(stack.peer.requests[1], HOST_XML.replace('ä', '\xe4'), 'trimmed and sent as ISO-8859-15');
        await waitForBody(dialog, 'Anfrage erfolgreich!');
        assert.equal(await bodyText(dialog), 'Anfrage erfolgreich! Dieses Fenster schließt sich automatisch.');
        if (requiresCard) await screenshot(dialog, 'popup-done');

        // Pings are answered after Done too; a second request is dropped without a reply.
        await session.post(JSON.stringify({ xml: HOST_XML }));
        await session.post(JSON.stringify({ ping: 1 }));
        const later = await waitForReplies(session, 3);
        assert.deepEqual(later.slice(2).map((reply) => reply.data), [{ pong: true }]);
        assert.ok(session.consoleLines.includes('Warning: Duplicate XML received'), session.consoleLines.join('\n'));
        assert.equal(stack.peer.requests.length, 2);
        assert.deepEqual(reports, []);
        assert.deepEqual(await policyViolations(dialog), []);
      } finally {
        await context.close();
        await stack.stop();
      }
    });
  }
});
