// Browser tests of a dialog whose host is gone: the host tab closed while the dialog waits
// for the card, spoken to with the plain message protocol. The dialog must send nothing
// more: the card operation would run for an application that never receives its answer.
// (The client library's rows are in client.test.mjs.)
import assert from 'node:assert/strict';
import { it } from 'node:test';

import { waitFor } from '../service/lib/harness.mjs';
import { openFromHost, withDialogContext } from './lib/browser.mjs';
import { waitForBody } from './lib/dialog_checks.mjs';
import { startDialogStack } from './lib/dialog_stack.mjs';
import { HOST_XML } from './lib/error_cases.mjs';
import { describeInEachEngine } from './lib/shared_fixture.mjs';

const CONFIRM_CARD = 'Bitte legen Sie nun die Karte an das Gerät.';

describeInEachEngine('a dialog whose host is gone', {}, (shared) => {
  it('sends nothing after the host tab closed while it waited for the card, and closes itself', (t) => withDialogContext(shared.browser, async ({ context }) => {
    const stack = await startDialogStack();
    try {
      const { host, dialog } = await openFromHost(context, stack.popupUrl());
      await waitForBody(dialog, 'Warte auf XML Daten von Selvano.');
      await host.evaluate((xml) => window.post(JSON.stringify({ xml, requiresCard: true })), HOST_XML);
      await waitForBody(dialog, CONFIRM_CARD);
      assert.equal(stack.peer.requests.length, 1, 'the version query');
      await host.close();
      // What the dialog then sees of its opener differs by engine; the notes list it.
      t.diagnostic(`opener after the close: ${await dialog.evaluate(() => (window.opener === null ? 'null' : `closed=${window.opener.closed}`))}`);
      await dialog.click('.gkt-start');
      await waitFor(() => dialog.isClosed(), { what: 'the dialog to close itself' });
      assert.equal(stack.peer.requests.length, 1, 'nothing after the version query');
    } finally {
      await stack.stop();
    }
  }));
});
