// Black-box tests of the descriptor limit (Linux): the service raises a soft limit of 1,024
// itself, and under a hard limit of 1,024 it keeps a reserve, and idle connections make way,
// so that a new request still reaches the HRSProxy while more clients come than the limit allows.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import net from 'node:net';

import { RawConnection, emulator, parseReplies, startService, startStandin, waitFor } from './lib/harness.mjs';

// [soft, hard] of a process's limit on open files; "unlimited" reads as Infinity.
function openFileLimits(pid) {
  const line = readFileSync(`/proc/${pid}/limits`, 'utf8').split('\n').find((l) => l.startsWith('Max open files'));
  return line.split(/\s+/).slice(3, 5).map((v) => (v === 'unlimited' ? Infinity : Number(v)));
}

const openDescriptors = (pid) => readdirSync(`/proc/${pid}/fd`).length;

// Opens `count` idle connections, a hundred at a time; the kernel completes each handshake
// whether or not the service has accepted it yet.
async function openIdleConnections(port, count) {
  const sockets = [];
  for (let opened = 0; opened < count; opened += 100) {
    const batch = Array.from({ length: Math.min(100, count - opened) }, () => new Promise((resolve, reject) => {
      const socket = net.connect(port, '127.0.0.1');
      socket.once('connect', () => resolve(socket));
      socket.once('error', reject);
    }));
    sockets.push(...await Promise.all(batch));
  }
  for (const socket of sockets) socket.on('error', () => {});  // a reset at the end is fine
  return sockets;
}

// Waits until the service's number of open descriptors has not changed for a second: it has
// taken what it will take of the waiting connections.
async function settledDescriptors(pid) {
  let last = -1;
  let steady = 0;
  return waitFor(() => {
    const now = openDescriptors(pid);
    steady = now === last ? steady + 1 : 0;
    last = now;
    return steady >= 4 && now;
  }, { intervalMs: 250, timeoutMs: 20000, what: 'the service\'s descriptors to settle' });
}

const requestText = (xml) => {
  const body = new URLSearchParams({ xml }).toString();
  return `POST /request HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: ${body.length}\r\n\r\n${body}`;
};

async function exchangeOn(connection, text) {
  const before = connection.received.length;
  await connection.send(text);
  await connection.waitForReceived((r) => parseReplies(r.slice(before)).length === 1, 'one reply');
  return parseReplies(connection.received.slice(before))[0];
}

const [, ownHard] = emulator ? [0, 0] : openFileLimits(process.pid);
const idleCount = 1100;
// Idle clients that outnumber the connections a limit of 1,024 leaves room for.
const heldIdleCount = 600;

describe('the descriptor limit', { skip: emulator ? 'Linux limits' : false }, () => {
  test('a soft limit of 1,024 is raised, and 1,100 idle clients leave a request its answer', {
    skip: ownHard <= 1024 + idleCount ? `the hard limit is ${ownHard}` : false,
  }, async () => {
    const standin = await startStandin();
    const service = await startService({ hrsproxy: standin.address, launcher: ['prlimit', `--nofile=1024:${ownHard}`, '--'] });
    const idle = [];
    try {
      const [soft, hard] = openFileLimits(service.child.pid);
      assert.equal(hard, ownHard);
      assert.ok(soft >= Math.min(hard, 20000) && soft <= hard, `soft limit ${soft}`);
      idle.push(...await openIdleConnections(service.port, idleCount));
      const client = await RawConnection.open(service.port);
      const reply = await exchangeOn(client, requestText('<a/>'));
      assert.equal(JSON.parse(reply.body).status, 200);
      client.destroy();
    } finally {
      for (const socket of idle) socket.destroy();
      await service.stop();
      await standin.stop();
    }
  });

  test('under a hard limit of 1,024 the service keeps its reserve, and idle connections make way for a new request', async () => {
    const standin = await startStandin();
    const service = await startService({ hrsproxy: standin.address, launcher: ['prlimit', '--nofile=1024:1024', '--'] });
    const pid = service.child.pid;
    const idle = [];
    try {
      assert.deepEqual(openFileLimits(pid), [1024, 1024]);
      // Kept alive after its reply, it has been idle longest once the others have come.
      const first = await RawConnection.open(service.port);
      assert.equal((await exchangeOn(first, 'GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n')).status, 200);
      idle.push(...await openIdleConnections(service.port, heldIdleCount));

      // It holds fewer than 1,024 descriptors: the reserve, and one per connection for its
      // exchange, stay free while more clients come than the limit allows.
      const held = await settledDescriptors(pid);
      assert.ok(held < 1024 / 2 + 64, `the service holds ${held} descriptors`);
      await first.waitForClose();
      assert.equal(parseReplies(first.received).length, 1, 'the connection idle longest made way without a reply');

      const client = await RawConnection.open(service.port);
      await client.send(requestText('<a/>'));
      await waitFor(() => parseReplies(client.received).length === 1,
        { timeoutMs: 5000, what: `the new client's reply; received ${JSON.stringify(client.received)}` });
      assert.equal(JSON.parse(parseReplies(client.received)[0].body).status, 200);
      client.destroy();
    } finally {
      for (const socket of idle) socket.destroy();
      await service.stop();
      await standin.stop();
    }
  });
});
