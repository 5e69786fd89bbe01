// Black-box tests of a console whose reader has gone (a pipe into a program that ended, a
// supervisor that went away) or that was closed before the start: the service goes on
// serving, and the log file keeps every line, each once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { emulator, logFilePath, startService, startStandin, waitFor } from './lib/harness.mjs';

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

test('a standard error closed before the start lends its number to no file', { skip: emulator ? 'POSIX descriptors' : false }, async () => {
  const standin = await startStandin();
  const service = await startService({ hrsproxy: standin.address, launcher: ['sh', '-c', 'exec "$0" "$@" 2>&-'] });
  try {
    assert.equal((await postRequest(service, '<a/>')).status, 200);
    const log = await waitFor(() => {
      const text = readFileSync(logFilePath(service.home), 'utf8');
      return text.includes('Writing response: 200 (OK)') && text;
    }, { what: 'the reply in the log file' });
    assert.ok(!log.includes('\u25B6'), 'no console line in the log file');
    assert.equal((log.match(/selvano-gkt-proxy 1\.0\.3/g) ?? []).length, 1);
  } finally {
    await service.stop();
    await standin.stop();
  }
});
