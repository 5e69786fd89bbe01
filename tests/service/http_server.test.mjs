// Black-box tests of the HTTP layer over raw connections: persistence, 100-continue,
// redirects, and input that must neither crash the service nor stop it serving others.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { RawConnection, parseReplies, startService } from './lib/harness.mjs';

const versionRecord = '{"product":"selvano-gkt-proxy","version":"1.0.3","release_date":"2016-09-08"}';
const getVersion = (extra = '') => `GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n${extra}\r\n`;

describe('HTTP server', () => {
  let service;
  before(async () => { service = await startService(); });
  after(async () => { await service?.stop(); });

  async function assertStillServing() {
    const res = await fetch(`${service.url}/version`);
    assert.equal(await res.text(), versionRecord);
    assert.equal(service.child.exitCode, null, 'the service is still running');
  }

  async function exchange(bytes) {
    const connection = await RawConnection.open(service.port);
    await connection.send(bytes);
    return connection;
  }

  describe('persistent connections', () => {
    test('pipelined requests are answered in order on one connection', async () => {
      const connection = await exchange(getVersion() + 'GET /static HTTP/1.1\r\nHost: x\r\n\r\n' + getVersion());
      await connection.waitForReceived((text) => parseReplies(text).length === 3, 'three replies');
      const replies = parseReplies(connection.received);
      assert.deepEqual(replies.map((r) => r.status), [200, 301, 200]);
      assert.equal(replies[0].body, versionRecord);
      assert.equal(replies[1].headers.location, '/static/');
      assert.equal(connection.closed, false);
      connection.destroy();
    });

    for (const [name, request, staysOpen, connectionHeader] of [
      ['HTTP/1.1 stays open', getVersion(), true, undefined],
      ['HTTP/1.1 with Connection: close closes', getVersion('Connection: close\r\n'), false, 'close'],
      ['HTTP/1.0 closes', 'GET /version HTTP/1.0\r\n\r\n', false, 'close'],
      ['HTTP/1.0 with keep-alive stays open', 'GET /version HTTP/1.0\r\nConnection: keep-alive\r\n\r\n', true, 'keep-alive'],
    ]) {
      test(name, async () => {
        const connection = await exchange(request);
        await connection.waitForReceived((text) => parseReplies(text).length === 1, 'one reply');
        const [reply] = parseReplies(connection.received);
        assert.equal(reply.statusLine, 'HTTP/1.1 200 OK');
        assert.equal(reply.headers.connection, connectionHeader);
        assert.match(reply.headers.date, /^\w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d GMT$/);
        if (staysOpen) {
          await connection.send(request);
          await connection.waitForReceived((text) => parseReplies(text).length === 2, 'a second reply');
          assert.equal(connection.closed, false);
          connection.destroy();
        } else {
          await connection.waitForClose();
        }
      });
    }
  });

  describe('empty lines before a request line', () => {
    const postVersion = 'POST /version HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nab';
    for (const [name, bytes, replies] of [
      ['one CRLF before the first request', `\r\n${getVersion()}`, 1],
      ['a bare LF before the first request', `\n${getVersion()}`, 1],
      ['four CRLF, the most skipped', `${'\r\n'.repeat(4)}${getVersion()}`, 1],
      ['a CRLF after a POST body, before the next request', `${postVersion}\r\n${getVersion()}`, 2],
    ]) {
      test(`${name} are skipped`, async () => {
        const connection = await exchange(bytes);
        await connection.waitForReceived((text) => parseReplies(text).length === replies, `${replies} replies`);
        assert.deepEqual(parseReplies(connection.received).map((r) => r.body), Array(replies).fill(versionRecord));
        assert.equal(connection.closed, false);
        connection.destroy();
      });
    }

    test('a CRLF that arrives alone before its request is skipped too', async () => {
      const connection = await exchange('\r');
      await connection.send('\n\r\n');
      await connection.send(getVersion());
      await connection.waitForReceived((text) => parseReplies(text).length === 1, 'the reply');
      assert.equal(parseReplies(connection.received)[0].body, versionRecord);
      connection.destroy();
    });

    test('five empty lines get a plain 400 and a closed connection', async () => {
      const connection = await exchange(`${'\r\n'.repeat(5)}${getVersion()}`);
      await connection.waitForClose();
      assert.match(connection.received, /^HTTP\/1\.1 400 Bad Request\r\n/);
      assert.equal(parseReplies(connection.received).length, 1);
      await assertStillServing();
    });
  });

  describe('Expect: 100-continue', () => {
    test('the interim reply comes before the body is sent, the final one after', async () => {
      const connection = await exchange('POST /version HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n');
      await connection.waitForReceived((text) => text === 'HTTP/1.1 100 Continue\r\n\r\n', 'the interim reply alone');
      await connection.send('hello');
      await connection.waitForReceived((text) => parseReplies(text).length === 2, 'the final reply');
      assert.equal(parseReplies(connection.received)[1].body, versionRecord);
      connection.destroy();
    });

    test('a body too large to read gets no interim reply, an answer and a closed connection', async () => {
      const connection = await exchange(`POST /version HTTP/1.1\r\nHost: x\r\nContent-Length: ${20 * 1024 * 1024}\r\nExpect: 100-continue\r\n\r\n`);
      await connection.waitForClose();
      const replies = parseReplies(connection.received);
      assert.deepEqual(replies.map((r) => r.status), [200]);
      assert.equal(replies[0].headers.connection, 'close');
    });
  });

  describe('redirects', () => {
    for (const [method, target, location] of [
      ['GET', '/static', '/static/'],
      ['GET', '/static?x=1', '/static/?x=1'],
      ['POST', '//version?a=%20b', '/version?a=%20b'],
      ['GET', '/static/./gktproxy.js', '/static/gktproxy.js'],
      ['DELETE', '/x/../request', '/request'],
      ['GET', '/static/%2e%2e/version', '/version'],
    ]) {
      test(`${method} ${target} is redirected to ${location}`, async () => {
        const connection = await exchange(`${method} ${target} HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n`);
        await connection.waitForReceived((text) => parseReplies(text).length === 1, 'one reply');
        const [reply] = parseReplies(connection.received);
        assert.equal(reply.status, 301);
        assert.equal(reply.headers.location, location);
        connection.destroy();
      });
    }
  });

  describe('bad input', () => {
    for (const [name, bytes] of [
      ['a malformed request line', 'GARBAGE\r\n\r\n'],
      ['a request line without version', 'GET /version\r\n\r\n'],
      ['an invalid percent escape in the path', 'GET /static/%zz HTTP/1.1\r\nHost: x\r\n\r\n'],
      ['a header without colon', 'GET /version HTTP/1.1\r\nHost x\r\n\r\n'],
      ['a bad chunk size', 'POST /version HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n'],
    ]) {
      test(`${name} gets a plain 400 and a closed connection`, async () => {
        const connection = await exchange(bytes);
        await connection.waitForClose();
        assert.match(connection.received, /^HTTP\/1\.1 400 Bad Request\r\n/);
        const [reply] = parseReplies(connection.received);
        assert.equal(reply.headers.connection, 'close');
        assert.equal(reply.body, '400 Bad Request');
        await assertStillServing();
      });
    }

    test('a request the client ends half way gets no reply', async () => {
      const connection = await exchange('GET /version HTTP/1.1\r\nHost: x\r\n');
      connection.socket.end();
      await connection.waitForClose();
      assert.equal(connection.received, '');
      await assertStillServing();
    });

    test('a client that disconnects in the middle of a body does not stop the service', async () => {
      const connection = await exchange('POST /request HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nxml=%3Ca');
      connection.destroy();
      await assertStillServing();
      const { stdout, stderr } = service.output();
      assert.ok(!(stdout + stderr).includes('Writing response'), 'no handler ran for the cut request');
    });

    test('many connections at once are all served', async () => {
      const connections = await Promise.all(Array.from({ length: 40 }, () => exchange(getVersion())));
      await Promise.all(connections.map((c) => c.waitForReceived((text) => parseReplies(text).length === 1, 'a reply')));
      for (const c of connections) c.destroy();
      await assertStillServing();
    });
  });
});
