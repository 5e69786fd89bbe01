// Black-box tests of what the service checks in a request's header before any handler
// runs: its size, Host, and Transfer-Encoding. A refused request gets a plain reply and a
// closed connection, and the service goes on serving everybody else.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { RawConnection, parseReplies, startService } from './lib/harness.mjs';

const versionRecord = '{"product":"selvano-gkt-proxy","version":"1.0.3","release_date":"2016-09-08"}';
const big = 'a'.repeat(70 * 1024);

describe('request checks', () => {
  let service;
  before(async () => { service = await startService(); });
  after(async () => { await service?.stop(); });

  async function exchange(bytes) {
    const connection = await RawConnection.open(service.port);
    await connection.send(bytes);
    return connection;
  }

  // Sends the bytes and returns the one reply and whether the service then closed.
  async function replyTo(bytes) {
    const connection = await exchange(bytes);
    await connection.waitForReceived((text) => parseReplies(text).length >= 1, 'a reply');
    const replies = parseReplies(connection.received);
    return { connection, replies };
  }

  async function assertRefused(bytes, statusLine) {
    const connection = await exchange(bytes);
    await connection.waitForClose();
    const replies = parseReplies(connection.received);
    assert.equal(replies.length, 1, `one reply; received ${JSON.stringify(connection.received.slice(0, 200))}`);
    assert.equal(replies[0].statusLine, `HTTP/1.1 ${statusLine}`);
    assert.equal(replies[0].body, statusLine);
    assert.equal(replies[0].headers.connection, 'close');
    const res = await fetch(`${service.url}/version`);
    assert.equal(await res.text(), versionRecord, 'the service still serves');
  }

  describe('a header section larger than 64 KiB', () => {
    for (const [name, bytes] of [
      ['a long field name', `GET /version HTTP/1.1\r\nHost: x\r\n${big}: 1\r\n\r\n`],
      ['a long field value', `GET /version HTTP/1.1\r\nHost: x\r\nX-Big: ${big}\r\n\r\n`],
      ['a long cookie', `GET /version HTTP/1.1\r\nHost: x\r\nCookie: a=${big}\r\n\r\n`],
      ['many small fields', `GET /version HTTP/1.1\r\nHost: x\r\n${'X-A: 1\r\n'.repeat(10000)}\r\n`],
      ['a long chunked trailer', `POST /version HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX-Trailer: ${big}\r\n\r\n`],
      ['a header twice the field size the parser stores', `GET /version HTTP/1.1\r\nHost: x\r\nX-Big: ${'b'.repeat(2 * 1024 * 1024)}\r\n\r\n`],
    ]) {
      test(`${name} gets 431`, () => assertRefused(bytes, '431 Request Header Fields Too Large'));
    }

    test('a header just under the limit is served', async () => {
      const { connection, replies } = await replyTo(`GET /version HTTP/1.1\r\nHost: x\r\nX-Big: ${'a'.repeat(60 * 1024)}\r\n\r\n`);
      assert.equal(replies[0].body, versionRecord);
      connection.destroy();
    });
  });

  describe('Host', () => {
    const request = (host, target = '/version', version = '1.1') =>
      `GET ${target} HTTP/${version}\r\n${host === null ? '' : `Host: ${host}\r\n`}\r\n`;
    for (const [name, bytes] of [
      ['no Host in HTTP/1.1', request(null)],
      ['two Host fields', 'GET /version HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\n\r\n'],
      ['two Host fields in HTTP/1.0', 'GET /version HTTP/1.0\r\nHost: localhost\r\nHost: evil.example\r\n\r\n'],
      ['user information before the host', request('localhost:7501@evil.example')],
      ['a name as the port', request('localhost:evil.example')],
      ['text after an IPv6 literal', request('[::1]evil.example')],
      ['an unclosed IPv6 literal', request('[::1')],
      ['a future IP literal', request('[v1.x]')],
      ['a port beyond 65535', request('localhost:65536')],
      ['a signed port', request('localhost:+80')],
      ['a path in Host', request('localhost/x')],
      ['a blank inside Host', request('local host')],
      ['a bad percent escape', request('local%4host')],
      ['a zone in an IPv6 literal', request('[fe80::1%25eth0]')],
      ['no host before the port', request(':7501')],
      ['an absolute target naming another authority', request('localhost', 'http://evil.example/version')],
      ['an absolute target naming another port', request('localhost:1', 'http://localhost:2/version')],
      ['an absolute target without Host in HTTP/1.1', request(null, 'http://localhost/version')],
    ]) {
      test(`${name} gets 400`, () => assertRefused(bytes, '400 Bad Request'));
    }

    for (const [name, bytes] of [
      ['a name', request('localhost')],
      ['a name and port', request('localhost:7501')],
      ['a name that begins like an IPv4 literal', request('127.0.0.1.evil.example:7501')],
      ['a percent escape in a name', request('local%68ost')],
      ['an IPv4 literal and port', request('127.0.0.1:7501')],
      ['an IPv6 literal', request('[::1]')],
      ['an IPv6 literal and port', request('[::1]:7501')],
      ['an empty port', request('localhost:')],
      ['an empty Host', request('')],
      ['HTTP/1.0 without Host', request(null, '/version', '1.0')],
      ['an absolute target naming Host\'s authority in other case', request('LocalHost:7501', 'http://localhost:7501/version')],
    ]) {
      test(`${name} is served`, async () => {
        const { connection, replies } = await replyTo(bytes);
        assert.equal(replies[0].status, 200);
        assert.equal(replies[0].body, versionRecord);
        connection.destroy();
      });
    }
  });

  describe('Transfer-Encoding', () => {
    const post = (codings) => `POST /version HTTP/1.1\r\nHost: x\r\n${codings.map((c) => `Transfer-Encoding: ${c}\r\n`).join('')}\r\n`
      + '5\r\nhello\r\n0\r\n\r\n';
    for (const [codings, statusLine] of [
      [['chunked, identity'], '400 Bad Request'],
      [['chunked', 'gzip'], '400 Bad Request'],
      [['chunked', 'chunked'], '400 Bad Request'],
      [['gzip'], '501 Not Implemented'],
      [['identity'], '501 Not Implemented'],
      [['gzip, chunked'], '501 Not Implemented'],
    ]) {
      test(`${codings.join(' + ')} gets ${statusLine} and the chunk data is never read as a request`, () =>
        assertRefused(post(codings), statusLine));
    }

    test('chunked, in any case, is read', async () => {
      const { connection, replies } = await replyTo(post(['Chunked']));
      assert.equal(replies.length, 1);
      assert.equal(replies[0].body, versionRecord);
      assert.equal(connection.closed, false);
      connection.destroy();
    });
  });
});
