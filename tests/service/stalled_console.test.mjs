// Black-box test of a console whose reader stalls (a pager left unscrolled, a terminal
// paused, a log collector that hangs): it costs console lines, never requests; the log file
// keeps every line, and a stop request still ends the service.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { logFilePath, startService, startStandin, waitFor } from './lib/harness.mjs';

const requests = 300;
const inFlight = 8;

async function post(service, xml) {
  const reply = await fetch(`${service.url}/request`, {
    method: 'POST', body: new URLSearchParams({ xml }), signal: AbortSignal.timeout(15000),
  });
  return (await reply.json()).status;
}

test('a standard error that is never read holds neither the requests nor the stop', async () => {
  const standin = await startStandin();
  const service = await startService({ hrsproxy: standin.address });
  try {
    // From here nothing is read from the pipe: it fills, and the service's writes to it
    // would wait for good. Each request's dumps put some kilobytes on the console.
    service.child.stderr.pause();
    const body = 'x'.repeat(4000);
    let next = 0;
    const statuses = [];
    await Promise.all(Array.from({ length: inFlight }, async () => {
      while (next < requests) {
        const n = next++;
        statuses[n] = await post(service, `<stalled n="${n}">${body}</stalled>`);
      }
    }));
    assert.deepEqual(statuses, Array(requests).fill(200));

    const log = await waitFor(() => {
      const text = readFileSync(logFilePath(service.home), 'latin1');
      return (text.match(/Writing response: 200 \(OK\)/g) ?? []).length === requests && text;
    }, { what: `${requests} replies in the log file` });
    for (const n of [0, requests / 2, requests - 1]) assert.ok(log.includes(`<stalled n="${n}">${body}</stalled>`), `request ${n} in the file`);
    assert.ok(service.output().stderr.length < log.length / 2, 'the console took far less than the file: it was stalled');

    const stopped = await Promise.race([
      service.stop().then(() => 'stopped'),
      new Promise((resolve) => { setTimeout(() => resolve('still running'), 10000); }),
    ]);
    assert.equal(stopped, 'stopped', 'SIGTERM ends the service');
  } finally {
    service.child.kill('SIGKILL');
    await standin.stop();
  }
});
