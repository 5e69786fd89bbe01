// Black-box tests of the HTTP server's operator lines: a refused request, a connection
// closed at a time limit, each with the client's address and the reason at INFO, and the
// limit of one line per second for each kind with the count of the lines left out.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { RawConnection, startService, waitFor } from './lib/harness.mjs';

const scale = 0.02;
const limitMs = 30000 * scale;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const prefix = ' httpServer ▶ INFO  ';

// The server's lines on the console since `from`, without their time and function.
const serverLines = (service, from = 0) => service.output().stderr.slice(from).split('\n')
  .filter((line) => line.includes(prefix)).map((line) => line.slice(line.indexOf(prefix) + prefix.length));

describe('operator lines of the HTTP server', () => {
  let service;
  before(async () => {
    service = await startService({ env: { SELVANO_TEST_TIME_SCALE: String(scale) } });
  });
  after(async () => { await service?.stop(); });

  // Sends bytes on a new connection and waits for the server's line about it; the line
  // names the connection's own address. A pause first keeps the previous line of the same
  // kind more than a second back.
  async function lineFor(bytes, what) {
    await pause(1100);
    const from = await service.consoleMark();
    const connection = await RawConnection.open(service.port);
    const client = `127.0.0.1:${connection.socket.localPort}`;
    if (bytes) await connection.send(bytes);
    await connection.waitForClose();
    const lines = await waitFor(() => {
      const found = serverLines(service, from);
      return found.length > 0 && found;
    }, { what });
    connection.destroy();
    return { lines, client, received: connection.received };
  }

  const refusals = [
    { name: 'a malformed request line', bytes: 'GARBAGE\r\n\r\n', status: 400, reason: /^.+$/ },
    { name: 'no Host', bytes: 'GET /version HTTP/1.1\r\n\r\n', status: 400, reason: /^no Host field$/ },
    { name: 'a header of 70,000 bytes', bytes: `GET / HTTP/1.1\r\nHost: x\r\nX-Big: ${'a'.repeat(70000)}\r\n\r\n`,
      status: 431, reason: /^header larger than 64 KiB$/ },
    { name: 'a gzip body', bytes: 'POST /version HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n',
      status: 501, reason: /^Transfer-Encoding other than chunked$/ },
    { name: 'five empty lines before the request', bytes: `${'\r\n'.repeat(5)}GET /version HTTP/1.1\r\nHost: x\r\n\r\n`,
      status: 400, reason: /^.+$/ },
  ];
  for (const c of refusals) {
    test(`${c.name} is refused with ${c.status} and one line`, async () => {
      const { lines, client, received } = await lineFor(c.bytes, `the refusal of ${c.name}`);
      assert.match(received, new RegExp(`^HTTP/1\\.1 ${c.status} `));
      assert.equal(lines.length, 1, lines.join('\n'));
      const start = `Refused a request from ${client} with ${c.status}: `;
      assert.ok(lines[0].startsWith(start), lines[0]);
      assert.match(lines[0].slice(start.length), c.reason);
    });
  }

  test('a connection that never sends a request is closed at its limit with a line', async () => {
    const { lines, client, received } = await lineFor(null, 'the close of a silent connection');
    assert.equal(received, '');
    assert.deepEqual(lines, [`Closed the connection of ${client}: no request within ${limitMs} ms`]);
  });

  test('a header that never ends is cut off with a line', async () => {
    const { lines, client } = await lineFor('GET /version HTTP/1.1\r\nHost: x\r\n', 'the close of a slow header');
    assert.deepEqual(lines, [`Closed the connection of ${client}: header not complete within ${limitMs} ms`]);
  });

  test('a connection that idles after its request is closed without a line', async () => {
    await pause(1100);
    const from = await service.consoleMark();
    const connection = await RawConnection.open(service.port);
    await connection.send('GET /version HTTP/1.1\r\nHost: x\r\n\r\n');
    await connection.waitForClose();
    connection.destroy();
    await pause(limitMs);
    assert.deepEqual(serverLines(service, from), []);
  });

  test('a flood of refusals writes one line a second, and the next line counts those left out', async () => {
    await pause(1100);
    const from = await service.consoleMark();
    const flood = 30;
    const started = Date.now();
    for (let i = 0; i < flood; i++) {
      const connection = await RawConnection.open(service.port);
      await connection.send('GARBAGE\r\n\r\n');
      await connection.waitForClose();
      connection.destroy();
    }
    const seconds = (Date.now() - started) / 1000;
    await pause(1100);
    const last = await RawConnection.open(service.port);
    await last.send('GARBAGE\r\n\r\n');
    await last.waitForClose();
    last.destroy();

    const lines = await waitFor(() => {
      const found = serverLines(service, from);
      return found.some((l) => /^\d+ more refusals left out/.test(l)) && found;
    }, { what: 'the count of the lines left out' });
    const refused = lines.filter((l) => l.startsWith('Refused a request from '));
    const leftOut = lines.map((l) => /^(\d+) more refusals left out since the previous such line$/.exec(l))
      .filter(Boolean).map((m) => Number(m[1]));
    assert.ok(refused.length <= Math.ceil(seconds) + 2, `${refused.length} lines in ${seconds} s`);
    assert.equal(refused.length + leftOut.reduce((a, b) => a + b, 0), flood + 1, lines.join('\n'));
    const countAt = lines.findIndex((l) => /^\d+ more refusals/.test(l));
    assert.ok(lines[countAt - 1].startsWith('Refused a request from '), 'the count follows a written line');
  });
});
