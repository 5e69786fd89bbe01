// Black-box tests of the limits on client connections: a silent client, one that stays
// silent after a reply, a header that trickles in, and a client that never reads. The
// service runs with its limits shortened by SELVANO_TEST_TIME_SCALE (30 s become 600 ms).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { frame, startFakeHrsProxy } from './lib/fake_hrsproxy.mjs';
import { RawConnection, parseReplies, startService } from './lib/harness.mjs';

const scale = 0.02;
const limitMs = 30000 * scale;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const getVersion = (extra = '') => `GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n${extra}\r\n`;

describe('time limits on client connections', () => {
  let peer;
  let service;
  before(async () => {
    // An HRSProxy that takes three times a client limit to answer.
    peer = await startFakeHrsProxy(() => [{ pauseMs: 3 * limitMs }, { send: frame('late') }]);
    service = await startService({ hrsproxy: peer.address, env: { SELVANO_TEST_TIME_SCALE: String(scale) } });
  });
  after(async () => {
    await service?.stop();
    await peer?.stop();
  });

  // The connection is still open well within the limit, and closed by the service after it.
  async function assertClosedByLimit(connection) {
    await pause(limitMs / 3);
    assert.equal(connection.closed, false, 'open within the limit');
    await connection.waitForClose();
  }

  test('a connection that never sends a byte is closed', async () => {
    const connection = await RawConnection.open(service.port);
    await assertClosedByLimit(connection);
    assert.equal(connection.received, '');
  });

  test('a connection that stays silent after a reply is closed', async () => {
    const connection = await RawConnection.open(service.port);
    await connection.send(getVersion());
    await connection.waitForReceived((text) => parseReplies(text).length === 1, 'the reply');
    await assertClosedByLimit(connection);
    assert.equal(parseReplies(connection.received).length, 1);
  });

  test('a header that trickles in is cut off although bytes keep coming', async () => {
    const connection = await RawConnection.open(service.port);
    const started = Date.now();
    await connection.send('GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n');
    while (!connection.closed && Date.now() - started < 5 * limitMs) {
      await connection.send('X-Slow: 1\r\n');
      await pause(limitMs / 10);
    }
    assert.equal(connection.closed, true, 'closed while the header was still arriving');
    assert.equal(connection.received, '');
    connection.destroy();
  });

  test('a client that asks for replies and never reads them is dropped', async () => {
    const connection = await RawConnection.open(service.port);
    connection.socket.pause();
    const count = 200;  // 200 copies of a 109 KB file: far beyond the socket buffers
    const asset = 'GET /static/bootstrap.min.css HTTP/1.1\r\nHost: 127.0.0.1\r\n';
    await connection.send(`${asset}\r\n`.repeat(count - 1) + `${asset}Connection: close\r\n\r\n`);
    await pause(3 * limitMs);
    connection.socket.resume();
    await connection.waitForClose();
    const replies = parseReplies(connection.received);
    assert.ok(replies.length < count, `the service stopped writing after ${replies.length} of ${count} replies`);
    await connection.destroy();
    const res = await fetch(`${service.url}/version`);
    assert.equal(res.status, 200);
  });

  test('a client whose request waits for the HRSProxy longer than the limits gets the answer', async () => {
    const form = 'xml=%3Ca%2F%3E';
    const connection = await RawConnection.open(service.port);
    await connection.send('POST /request HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n'
      + `Content-Length: ${form.length}\r\n\r\n${form}`);
    await connection.waitForReceived((text) => parseReplies(text).length === 1, 'the reply');
    assert.deepEqual(JSON.parse(parseReplies(connection.received)[0].body), { status: 200, message: 'OK', xml: 'late' });
    connection.destroy();
  });

  test('a client that keeps up within the limits is served as before', async () => {
    const connection = await RawConnection.open(service.port);
    for (let i = 1; i <= 3; i += 1) {
      await pause(limitMs / 2);
      await connection.send(getVersion());
      await connection.waitForReceived((text) => parseReplies(text).length === i, `reply ${i}`);
    }
    assert.equal(connection.closed, false);
    connection.destroy();
  });
});
