// Black-box tests of text from outside in the log: a request path, a refused origin or host,
// an HRSProxy's length field. Whatever they hold, each stays on its one record's line.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { logFilePath, parseReplies, RawConnection, startService, waitFor } from './lib/harness.mjs';
import { startFakeHrsProxy } from './lib/fake_hrsproxy.mjs';

// The log file's records, split where a line ends; a record's own closing "\n" leaves an
// empty piece behind, which is dropped.
const fileLines = (service) => readFileSync(logFilePath(service.home), 'latin1').split('\r\n')
  .flatMap((record) => record.split('\n')).filter((line) => line !== '');

// One raw request, so that header bytes reach the service as written; resolves to the reply.
async function rawRequest(service, head, body = '') {
  const connection = await RawConnection.open(service.port);
  try {
    await connection.send(Buffer.from(`${head}Content-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`, 'latin1'));
    await connection.waitForReceived((text) => parseReplies(text).length === 1, 'one reply');
    return parseReplies(connection.received)[0];
  } finally {
    connection.destroy();
  }
}

const getStatic = (name) => (s) => rawRequest(s, `GET /static/${name} HTTP/1.1\r\nHost: 127.0.0.1:${s.port}\r\n`);
const postRequest = (headers, body) => (s) => rawRequest(s, `POST /request HTTP/1.1\r\n${headers(s)}`, body);

describe('text from outside in the log file', () => {
  let peer;
  let service;
  before(async () => {
    // A length field with a line break inside, as a broken or hostile HRSProxy might send it.
    peer = await startFakeHrsProxy(() => [{ send: '12\r\n5678' }]);
    service = await startService({ hrsproxy: peer.address });
  });
  after(async () => {
    await service?.stop();
    await peer?.stop();
  });

  const cases = [
    {
      name: 'a path that tries to start a forged record',
      send: getStatic('x%0D%0A%5B04:00:00.000%5D%5BrequestHandler%5D%5BNOTICE%5D%20forged'),
      status: 404,
      line: '[staticFileHandl][INFO] static/x\\r\\n[04:00:00.000][requestHandler][NOTICE] forged => 404',
    },
    {
      name: 'a path with terminal controls',
      send: getStatic('%1B%5B2J%1B%5B31mred%07%00'),
      status: 404,
      line: '[staticFileHandl][INFO] static/\\x1b[2J\\x1b[31mred\\a\\x00 => 404',
    },
    {
      name: 'a path with a line separator, a byte outside UTF-8 and a backslash',
      send: getStatic('%E2%80%A8%FF%5Cn'),
      status: 404,
      line: '[staticFileHandl][INFO] static/\\u2028\\xff\\\\n => 404',
    },
    {
      name: 'a refused origin with a tab and a byte outside UTF-8',
      send: postRequest((s) => `Host: 127.0.0.1:${s.port}\r\nOrigin: http://evil\t\xff.example\r\n`),
      status: 403,
      line: '[requestHandler][NOTICE]  o Refused request from foreign origin http://evil\\t\\xff.example',
    },
    {
      // The HTTP parser itself refuses other control characters in a header field, and the
      // server refuses a Host that is not a plain name or address before any handler runs.
      name: 'a refused origin with the next-line character and a line separator',
      send: postRequest((s) => `Host: 127.0.0.1:${s.port}\r\nOrigin: http://evil\xc2\x85\xe2\x80\xa8.example\r\n`),
      status: 403,
      line: '[requestHandler][NOTICE]  o Refused request from foreign origin http://evil\\u0085\\u2028.example',
    },
    {
      name: 'a length field from the HRSProxy with a line break',
      send: postRequest((s) => `Host: 127.0.0.1:${s.port}\r\nContent-Type: application/x-www-form-urlencoded\r\n`, 'xml=%3Ca%2F%3E'),
      status: 200,
      line: '[writeResponse][NOTICE] Writing response: 523 (Invalid length: 12\\r\\n5678 (invalid syntax))',
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const reply = await c.send(service);
      assert.equal(reply.status, c.status);
      const written = await waitFor(() => {
        const lines = fileLines(service).filter((line) => line.includes(c.line));
        return lines.length > 0 && lines;
      }, { what: `the log file line ${c.line}` });
      assert.equal(written.length, 1, written.join('\n'));
      assert.match(written[0], /^\[\d\d:\d\d:\d\d\.\d{3}\]\[\w+\]\[[A-Z]+\] /);
      assert.deepEqual(fileLines(service).filter((line) => line.startsWith('[04:00:00.000]')), []);
    });
  }
});
