// Black-box tests of many requests waiting for the HRSProxy at once: a thousand slow
// exchanges all come back, and an HRSProxy that announces a huge answer and then stalls
// costs the service no memory for what never arrives.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { startFakeHrsProxy } from './lib/fake_hrsproxy.mjs';
import { canConnect, freePort, postXml, spawnProgram, standinPath, startService, waitFor } from './lib/harness.mjs';

// POST /request on a connection of its own; resolves with the record's status, or the
// client's error code.
function postRequest(port) {
  return postXml(port, '<req_apiversion/>').then((reply) => reply.error ?? reply.record.status);
}

function residentKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]);
}

describe('a thousand requests that each wait a second for the HRSProxy', () => {
  let standin;
  let service;
  before(async () => {
    const port = await freePort();
    standin = spawnProgram(standinPath, ['--listen', `127.0.0.1:${port}`, '--delay-ms', '1000'], { stdio: 'ignore' });
    await waitFor(() => canConnect(port), { what: `the stand-in on port ${port}` });
    service = await startService({ hrsproxy: `127.0.0.1:${port}` });
  });
  after(async () => {
    await service?.stop();
    standin?.kill();
  });

  test('are all answered with 200', async () => {
    const outcomes = await Promise.all(Array.from({ length: 1000 }, () => postRequest(service.port)));
    const tally = {};
    for (const outcome of outcomes) tally[outcome] = (tally[outcome] ?? 0) + 1;
    assert.deepEqual(tally, { 200: 1000 });
  });
});

describe('an HRSProxy that announces 99,999,999 bytes and then stalls', () => {
  let peer;
  let service;
  before(async () => {
    peer = await startFakeHrsProxy(() => [{ send: '99999999' }, { send: 'x'.repeat(1000) }, 'hold']);
    service = await startService({ hrsproxy: peer.address });
  });
  after(async () => {
    await service?.stop();
    await peer?.stop();
  });

  test('costs no memory for the announced length, and the requests fail with 524 when it goes', async () => {
    const before = residentKiB(service.child.pid);
    const replies = Array.from({ length: 8 }, () => postRequest(service.port));
    await waitFor(() => peer.connections.length === 8 && peer.connections.every((c) => c.received.length > 8),
      { what: 'eight exchanges with the stalling peer' });
    // The answer's first bytes are in the service's hands; give it a moment to take them.
    await new Promise((resolve) => setTimeout(resolve, 300));
    // One announced answer alone is 95 MiB: a service that made room for any of them grows
    // past the bound. Below it lies what eight exchanges cost, with what the I/O threads and,
    // under Wine, the emulator touch on their first work (up to 23 MiB seen with 15 threads).
    const grownKiB = residentKiB(service.child.pid) - before;
    assert.ok(grownKiB < 48 * 1024, `the service grew by ${grownKiB} KiB for eight stalled answers`);
    await peer.stop();
    assert.deepEqual(await Promise.all(replies), Array(8).fill(524));
  });
});
