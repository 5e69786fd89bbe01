// Black-box test of a console whose reader has gone (a pipe into a program that ended, a
// supervisor that went away): the service goes on serving, and the log file keeps every line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { logFilePath, startService, startStandin, waitFor } from './lib/harness.mjs';

async function postRequest(service, xml) {
  const reply = await fetch(`${service.url}/request`, { method: 'POST', body: new URLSearchParams({ xml }) });
  return reply.json();
}

test('a closed standard output and error end neither the service nor the log file', async () => {
  const standin = await startStandin();
  const service = await startService({ hrsproxy: standin.address });
  try {
    assert.equal((await postRequest(service, '<before/>')).status, 200);
    // The reader ends: the service's next writes to either stream find a closed pipe.
    service.child.stdout.destroy();
    service.child.stderr.destroy();
    for (const name of ['first', 'second', 'third']) {
      assert.equal((await postRequest(service, `<${name}/>`)).status, 200, name);
    }
    assert.equal(service.child.exitCode, null);
    assert.equal(service.child.signalCode, null);
    const log = await waitFor(() => {
      const text = readFileSync(logFilePath(service.home), 'utf8');
      return (text.match(/Writing response: 200 \(OK\)/g) ?? []).length === 4 && text;
    }, { what: 'four replies in the log file' });
    for (const name of ['first', 'second', 'third']) assert.ok(log.includes(`<${name}/>`), name);
  } finally {
    await service.stop();
    await standin.stop();
  }
});
