// Black-box tests of the descriptor limit (Linux): the service raises a soft limit of 1,024
// itself, and under a hard limit of 1,024 it keeps a reserve, so that a request still reaches
// the HRSProxy while more clients wait than the limit allows.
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

  test('under a hard limit of 1,024 the service stops accepting before its exchanges run short', async () => {
    const standin = await startStandin();
    const service = await startService({ hrsproxy: standin.address, launcher: ['prlimit', '--nofile=1024:1024', '--'] });
    const pid = service.child.pid;
    const idle = [];
    try {
      assert.deepEqual(openFileLimits(pid), [1024, 1024]);
      const first = await RawConnection.open(service.port);
      assert.equal((await exchangeOn(first, 'GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n')).status, 200);
      idle.push(...await openIdleConnections(service.port, idleCount));
      const late = await RawConnection.open(service.port);
      await late.send('GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n');

      // It holds fewer than 1,024 descriptors: the reserve, and one per connection for its
      // exchange, stay free while more than 1,024 clients wait.
      const held = await settledDescriptors(pid);
      assert.ok(held < 1024 / 2 + 64, `the service holds ${held} descriptors`);
      const reply = await exchangeOn(first, requestText('<a/>'));
      assert.equal(JSON.parse(reply.body).status, 200);
      assert.equal(late.received, '', 'a client beyond the limit waits to be accepted');

      // Once clients leave, the waiting ones are accepted, the late one among them.
      for (const socket of idle.splice(0, idleCount)) socket.destroy();
      await late.waitForReceived((r) => parseReplies(r).length === 1, 'the late client\'s reply');
      assert.equal(parseReplies(late.received)[0].status, 200);
      first.destroy();
      late.destroy();
    } finally {
      for (const socket of idle) socket.destroy();
      await service.stop();
      await standin.stop();
    }
  });
});
