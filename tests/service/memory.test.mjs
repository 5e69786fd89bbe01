// Black-box test of what clients that stop reading cost the service in memory: replies of a
// stored file share one copy of it. It bounds resident memory, not time. Resident memory is
// read from /proc, which Wine does not show for the Windows program: skipped there.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';

import { emulator, logFilePath, startService, waitFor } from './lib/harness.mjs';

const clients = 40;
const file = 'static/gktproxy.js';  // the largest stored file, about 400 KB
// More than the kernel's socket buffers take from a client that never reads (about 4.5 MB
// on loopback here), so that every connection keeps a reply waiting in the service.
const pipelined = 16;

const residentKiB = (pid) => Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

function openSilentClient(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.pause();  // never reads: the replies stay in the kernel's buffers and the service
      socket.write(`GET /${file} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`.repeat(pipelined));
      resolve(socket);
    });
    socket.once('error', reject);
  });
}

describe('memory', { skip: emulator ? 'Wine shows no resident memory of the Windows program in /proc' : false }, () => {
  let service;
  const sockets = [];
  before(async () => { service = await startService(); });
  after(async () => {
    for (const socket of sockets) socket.destroy();
    await service?.stop();
  });

  const servedCount = () => (readFileSync(logFilePath(service.home), 'utf8').match(/static\/gktproxy\.js => text\/js/g) ?? []).length;

  test(`${clients} clients that pipeline requests for a stored file and never read hold no copy each`, async () => {
    assert.ok(existsSync(`/proc/${service.child.pid}/status`));
    // The first request reads the file; its copy is part of the baseline.
    sockets.push(await openSilentClient(service.port));
    await waitFor(() => servedCount() >= 1, { what: 'the first reply' });
    const baseline = residentKiB(service.child.pid);

    for (let i = 1; i < clients; i++) sockets.push(await openSilentClient(service.port));
    await waitFor(() => servedCount() >= clients, { what: `a reply on each of the ${clients} connections`, timeoutMs: 30000 });
    // The replies that fit into the kernel's buffers are done, and the next requests of those
    // connections have been answered: the count stands still.
    let last = -1;
    await waitFor(() => { const now = servedCount(); const settled = now === last; last = now; return settled; },
      { what: 'the served count to settle', intervalMs: 500, timeoutMs: 30000 });

    const grownKiB = residentKiB(service.child.pid) - baseline;
    // A copy per waiting reply is 16 MB (15 MB measured before replies shared the file);
    // the sessions themselves cost a few KiB each.
    assert.ok(grownKiB < 6 * 1024, `resident memory grew by ${grownKiB} KiB for ${clients} clients that never read`);
  });
});
