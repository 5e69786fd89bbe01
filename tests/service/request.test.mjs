// Black-box tests of POST /request: the framed exchange with a scripted HRSProxy, every
// outcome with its log lines, concurrency, and the guard against foreign web pages.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import dns from 'node:dns/promises';
import os from 'node:os';


import { freePort, startService, waitFor } from './lib/harness.mjs';
import { frame, startFakeHrsProxy } from './lib/fake_hrsproxy.mjs';

// One HTTP exchange with the service; Host and Origin can be set freely.
function send(service, { method = 'POST', path = '/request', form, body, headers = {} } = {}) {
  const payload = body ?? (form ? new URLSearchParams(form).toString() : '');
  const allHeaders = {
    ...(form ? { 'Content-Type': 'application/x-www-form-urlencoded' } : {}),
    'Content-Length': Buffer.byteLength(payload),
    ...headers,
  };
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port: service.port, method, path, headers: allHeaders, agent: false }, (reply) => {
      const chunks = [];
      reply.on('data', (c) => chunks.push(c));
      reply.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        const json = JSON.parse(text);
        resolve({ httpStatus: reply.statusCode, json });
      });
    });
    request.on('error', reject);
    request.end(payload);
  });
}

// The console's log records: " hh:mm:ss.mmm function ▶ LEVEL  message", where a message
// may run over several lines.
const recordStart = /^ \d\d:\d\d:\d\d\.\d{3} (\S+) ▶ (\w+) {1,2}/m;
function logRecords(text) {
  const records = [];
  for (const chunk of text.split(/(?=^ \d\d:\d\d:\d\d\.\d{3} \S+ ▶ )/m)) {
    const match = recordStart.exec(chunk);
    if (!match) continue;
    const message = chunk.slice(match[0].length).replace(/\n$/, '');
    records.push({ func: match[1], level: match[2], message });
  }
  return records;
}

// Sends one request and returns the reply with the log records it produced.
async function exchange(service, options) {
  const before = await service.consoleMark();
  const reply = await send(service, options);
  const records = await waitFor(() => {
    const found = logRecords(service.output().stderr.slice(before));
    return found.some((r) => r.func === 'writeResponse') && found;
  }, { what: 'the reply\'s log line' });
  return { ...reply, records };
}

const handlerLines = (records) => records.filter((r) => r.func === 'requestHandler').map((r) => `${r.level} ${r.message}`);

const received = ['NOTICE  o Received incoming request'];
// A message that ends in a line feed gets no second one on the console, so the dump
// "\n%s\n" reads as a line feed and the XML.
const requestDump = (xml) => ['DEBUG ', 'DEBUG ===== REQUEST XML START =====', `DEBUG \n${xml}`, 'DEBUG ===== REQUEST XML END ====='];
const dialing = (peer) => [`DEBUG Dialing to ${peer.address}`];
const reading = ['DEBUG Reading response length'];
// The reason line of a failed exchange.
const failedAt = (peer, reason) => [`DEBUG Exchange with ${peer.address} failed at ${reason}`];
const answerDump = (xml) => ['DEBUG ===== RESPONSE XML START =====', `DEBUG \n${xml}`, 'DEBUG ===== RESPONSE XML END ====='];

describe('POST /request against a scripted HRSProxy', () => {
  let peer;
  let service;
  before(async () => {
    peer = await startFakeHrsProxy();
    service = await startService({ hrsproxy: peer.address });
  });
  after(async () => {
    await service?.stop();
    await peer?.stop();
  });

  const answer = '<?xml version="1.0"?><r>ok</r>';
  const xmlA = '<a/>';
  const cases = [
    { name: '<a/> goes out as 00000004<a/> and the answer comes back whole',
      xml: xmlA, script: () => [{ send: frame(answer) }, 'hold'],
      sent: Buffer.from('00000004<a/>'), reply: { status: 200, message: 'OK', xml: answer },
      log: (p) => [...received, ...requestDump(xmlA), ...dialing(p), ...reading, ...answerDump(answer)] },
    { name: 'the euro sign is one byte 0xA4, and the length counts encoded bytes',
      xml: '<x>1€2</x>', script: () => [{ send: frame('') }],
      sent: Buffer.from([...Buffer.from('00000010<x>1'), 0xa4, ...Buffer.from('2</x>')]),
      reply: { status: 200, message: 'OK', xml: '' } },
    { name: 'an early close gives 522', xml: xmlA, script: () => [],
      reply: { status: 522, message: 'Error reading length', xml: '' },
      log: (p) => [...received, ...requestDump(xmlA), ...dialing(p), ...reading,
        ...failedAt(p, 'read length: the HRSProxy closed the connection, 0 of 8 bytes read')] },
    { name: 'five bytes of length and a close give 522', xml: xmlA, script: () => [{ send: '00000' }],
      reply: { status: 522, message: 'Error reading length', xml: '' },
      log: (p) => [...received, ...requestDump(xmlA), ...dialing(p), ...reading,
        ...failedAt(p, 'read length: the HRSProxy closed the connection, 5 of 8 bytes read')] },
    { name: 'a length field in pieces of 3 and 5 bytes is read whole', xml: xmlA,
      script: () => [{ send: '000' }, { pauseMs: 50 }, { send: '00002' }, { pauseMs: 50 }, { send: 'hi' }],
      reply: { status: 200, message: 'OK', xml: 'hi' } },
    { name: '00000000 is an empty answer', xml: xmlA, script: () => [{ send: '00000000' }, 'hold'],
      reply: { status: 200, message: 'OK', xml: '' },
      log: (p) => [...received, ...requestDump(xmlA), ...dialing(p), ...reading, ...answerDump('')] },
    { name: '12ab5678 gives 523 with the field and the reason', xml: xmlA, script: () => [{ send: '12ab5678' }],
      reply: { status: 523, message: 'Invalid length: 12ab5678 (invalid syntax)', xml: '' },
      log: (p) => [...received, ...requestDump(xmlA), ...dialing(p), ...reading,
        ...failedAt(p, 'read length: Invalid length: 12ab5678 (invalid syntax)')] },
    { name: 'a blank inside the length field gives 523', xml: xmlA, script: () => [{ send: ' 0000004<a/>' }],
      reply: { status: 523, message: 'Invalid length:  0000004 (invalid syntax)', xml: '' } },
    { name: '+0000004 is the length 4', xml: xmlA, script: () => [{ send: '+0000004abcd' }],
      reply: { status: 200, message: 'OK', xml: 'abcd' } },
    { name: '-0000001 gives 523', xml: xmlA, script: () => [{ send: '-0000001' }, 'hold'],
      reply: { status: 523, message: 'Invalid length: -0000001 (negative length)', xml: '' } },
    { name: 'an answer of 200,000 bytes in many pieces comes back whole', xml: xmlA,
      script: () => {
        const big = 'y'.repeat(200000);
        const steps = [{ send: '00200000' }];
        for (let at = 0; at < big.length; at += 20000) steps.push({ send: big.slice(at, at + 20000) }, { pauseMs: 5 });
        return steps;
      },
      reply: { status: 200, message: 'OK', xml: 'y'.repeat(200000) } },
    { name: 'an answer shorter than announced gives 524', xml: xmlA, script: () => [{ send: '00000010short' }],
      reply: { status: 524, message: 'Error reading response', xml: '' },
      log: (p) => [...received, ...requestDump(xmlA), ...dialing(p), ...reading,
        ...failedAt(p, 'read answer: the HRSProxy closed the connection, 5 of 10 bytes read')] },
    { name: 'bytes after the answer are ignored', xml: xmlA, script: () => [{ send: '00000003abcdefgh' }, 'hold'],
      reply: { status: 200, message: 'OK', xml: 'abc' } },
    { name: 'ISO-8859-15 letters in the answer arrive as the same letters in UTF-8', xml: xmlA,
      script: () => [{ send: frame(Buffer.from([0x3c, 0x72, 0x3e, 0xe4, 0xa4, 0x3c, 0x2f, 0x72, 0x3e])) }],
      reply: { status: 200, message: 'OK', xml: '<r>ä€</r>' } },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      peer.script = c.script;
      const first = peer.connections.length;
      const { httpStatus, json, records } = await exchange(service, { form: { xml: c.xml } });
      assert.equal(httpStatus, 200);
      assert.deepEqual(json, c.reply);
      assert.equal(peer.connections.length, first + 1, 'one connection per request');
      const connection = peer.connections[first];
      if (c.sent) assert.deepEqual(connection.received, c.sent);
      await waitFor(() => connection.closedByService, { what: 'the service to close its connection' });
      if (c.log) assert.deepEqual(handlerLines(records), c.log(peer));
      const replyLine = records.find((r) => r.func === 'writeResponse');
      assert.equal(replyLine.level, 'NOTICE');
      assert.match(replyLine.message, new RegExp(`^Writing response: ${c.reply.status} `));
    });
  }

  test('methods other than POST give 405 without reading the form', async () => {
    for (const method of ['GET', 'PUT', 'DELETE']) {
      const first = peer.connections.length;
      const { httpStatus, json, records } = await exchange(service, { method, path: '/request?xml=%3Ca%2F%3E' });
      assert.equal(httpStatus, 200);
      assert.deepEqual(json, { status: 405, message: 'Invalid HTTP method (allowed: POST)', xml: '' });
      assert.deepEqual(handlerLines(records), received);
      assert.equal(peer.connections.length, first);
    }
  });

  test('a missing or empty field gives 400 after the four request lines', async () => {
    for (const options of [{ form: {} }, { form: { xml: '' } }, { body: '<a/>', headers: { 'Content-Type': 'text/xml' } }]) {
      const first = peer.connections.length;
      const { json, records } = await exchange(service, options);
      assert.deepEqual(json, { status: 400, message: 'Missing field xml', xml: '' });
      assert.deepEqual(handlerLines(records), [...received, ...requestDump('')]);
      assert.equal(peer.connections.length, first);
    }
  });

  test('the field is read from the query and from multipart bodies', async () => {
    peer.script = (request) => [{ send: frame(request.subarray(8)) }];
    const query = await send(service, { path: '/request?xml=%3Cq%2F%3E' });
    assert.deepEqual(query.json, { status: 200, message: 'OK', xml: '<q/>' });
    const boundary = 'XyZ';
    const body = `--${boundary}\r\nContent-Disposition: form-data; name="xml"\r\n\r\n<m>€</m>\r\n--${boundary}--\r\n`;
    const multipart = await send(service, { path: '/request?xml=later', body, headers: { 'Content-Type': `multipart/form-data; boundary=${boundary}` } });
    assert.deepEqual(multipart.json, { status: 200, message: 'OK', xml: '<m>€</m>' });
  });

  test('a character outside ISO-8859-15 gives 525 and a CRITICAL line; the next request is served', async () => {
    const first = peer.connections.length;
    const xml = '<a>\u0151</a>';
    const { json, records } = await exchange(service, { form: { xml } });
    assert.deepEqual(json, { status: 525, message: 'Encoding into ISO_8859_15 failed', xml: '' });
    assert.deepEqual(handlerLines(records), [...received, ...requestDump(xml),
      'CRITICAL encoded: 3, not: 9, err: undefined: 0x151 in Latin-9/ISO-8859-15']);
    assert.equal(peer.connections.length, first);
    peer.script = () => [{ send: frame('fine') }];
    assert.deepEqual((await send(service, { form: { xml: '<a/>' } })).json, { status: 200, message: 'OK', xml: 'fine' });
  });

  test('concurrent requests each get their own connection and their own answer', async () => {
    peer.script = (request) => [{ pauseMs: 200 }, { send: frame(`answer to ${request.subarray(8).toString('latin1')}`) }];
    const first = peer.connections.length;
    const count = 40;
    const replies = await Promise.all(Array.from({ length: count }, (_, i) => send(service, { form: { xml: `<n>${i}</n>` } })));
    replies.forEach((reply, i) => assert.deepEqual(reply.json, { status: 200, message: 'OK', xml: `answer to <n>${i}</n>` }));
    assert.equal(peer.connections.length, first + count);
  });
});

describe('POST /request without a reachable HRSProxy', () => {
  // The reason names the refusal, not the connect time limit: the service did not wait it out.
  test('a closed port gives 520, refused rather than timed out', async () => {
    const closedPort = await freePort();
    const service = await startService({ hrsproxy: `127.0.0.1:${closedPort}` });
    try {
      const { json, records } = await exchange(service, { form: { xml: '<a/>' } });
      assert.deepEqual(json, { status: 520, message: 'Connection failed', xml: '' });
      const lines = handlerLines(records);
      assert.deepEqual(lines.slice(0, -1), [...received, ...requestDump('<a/>'), `DEBUG Dialing to 127.0.0.1:${closedPort}`]);
      assert.match(lines.at(-1), new RegExp(`^DEBUG Exchange with 127\\.0\\.0\\.1:${closedPort} failed at connect: .*refused`, 'i'));
    } finally {
      await service.stop();
    }
  });

  test('an address that is not host:port gives 520', async () => {
    const service = await startService({ hrsproxy: 'no-port-here' });
    try {
      assert.deepEqual((await send(service, { form: { xml: '<a/>' } })).json, { status: 520, message: 'Connection failed', xml: '' });
    } finally {
      await service.stop();
    }
  });
});

// The harness binds the service to 127.0.0.1; this starts it under a host name instead, so
// that the bind host is a name of its own.
describe('POST /request from foreign web pages', () => {
  let peer;
  let service;
  let bindHost;
  before(async () => {
    peer = await startFakeHrsProxy(() => [{ send: frame('ok') }]);
    // A name of this machine that resolves to 127.0.0.1 stands in for a bind host name.
    bindHost = os.hostname();
    const { address } = await dns.lookup(bindHost, { family: 4 }).catch(() => ({}));
    if (address !== '127.0.0.1') bindHost = null;
    service = await startService({ hrsproxy: peer.address, ...(bindHost && { bindHost }) });
  });
  after(async () => {
    await service?.stop();
    await peer?.stop();
  });

  const own = (s) => `127.0.0.1:${s.port}`;
  const cases = [
    { name: 'no Origin', headers: () => ({}), allowed: true },
    { name: 'the own origin', headers: (s) => ({ Origin: `http://${own(s)}` }), allowed: true },
    { name: 'the own origin under localhost', headers: (s) => ({ Host: `localhost:${s.port}`, Origin: `http://localhost:${s.port}` }), allowed: true },
    { name: 'a foreign origin', headers: () => ({ Origin: 'https://evil.example' }), refused: 'foreign origin https://evil.example' },
    { name: 'the origin "null"', headers: () => ({ Origin: 'null' }), refused: 'foreign origin null' },
    { name: 'the own host over https', headers: (s) => ({ Origin: `https://${own(s)}` }), refused: 'foreign origin https://' },
    { name: 'a rebinding name with a matching origin', headers: (s) => ({ Host: `rebind.evil.example:${s.port}`, Origin: `http://rebind.evil.example:${s.port}` }), refused: 'foreign host rebind.evil.example' },
    { name: 'a rebinding name without origin', headers: (s) => ({ Host: `127.0.0.1.evil.example:${s.port}` }), refused: 'foreign host 127.0.0.1.evil.example' },
    { name: 'a name that starts like localhost', headers: (s) => ({ Host: `localhost.evil.example:${s.port}` }), refused: 'foreign host localhost.evil.example' },
    { name: 'an IPv4 literal', headers: (s) => ({ Host: `192.168.10.7:${s.port}` }), allowed: true },
    { name: 'an IPv6 literal in brackets', headers: (s) => ({ Host: `[::1]:${s.port}`, Origin: `http://[::1]:${s.port}` }), allowed: true },
    { name: 'localhost without port', headers: () => ({ Host: 'localhost' }), allowed: true },
    { name: 'the bind host', headers: (s) => ({ Host: `${bindHost}:${s.port}` }), allowed: true, needsBindHost: true },
    // Node sends a list as one field line per value.
    { name: 'two Origin fields, the own first', headers: (s) => ({ Origin: [`http://${own(s)}`, 'https://evil.example'] }), refused: 'more than one origin' },
    { name: 'two own Origin fields', headers: (s) => ({ Origin: [`http://${own(s)}`, `http://${own(s)}`] }), refused: 'more than one origin' },
    { name: 'Sec-Fetch-Site same-origin', headers: (s) => ({ Origin: `http://${own(s)}`, 'Sec-Fetch-Site': 'same-origin' }), allowed: true },
    { name: 'Sec-Fetch-Site none', headers: () => ({ 'Sec-Fetch-Site': 'none' }), allowed: true },
    { name: 'Sec-Fetch-Site cross-site with the own origin', headers: (s) => ({ Origin: `http://${own(s)}`, 'Sec-Fetch-Site': 'cross-site' }), refused: 'another site (Sec-Fetch-Site: cross-site)' },
    { name: 'Sec-Fetch-Site same-site without origin', headers: () => ({ 'Sec-Fetch-Site': 'same-site' }), refused: 'another site (Sec-Fetch-Site: same-site)' },
    { name: 'a second Sec-Fetch-Site field', headers: () => ({ 'Sec-Fetch-Site': ['same-origin', 'cross-site'] }), refused: 'another site (Sec-Fetch-Site: cross-site)' },
  ];

  for (const c of cases) {
    test(c.name, async (t) => {
      if (c.needsBindHost && !bindHost) return t.skip('no name of this machine resolves to 127.0.0.1');
      const first = peer.connections.length;
      const { httpStatus, json, records } = await exchange(service, { form: { xml: '<a/>' }, headers: c.headers(service) });
      if (c.allowed) {
        assert.equal(httpStatus, 200);
        assert.deepEqual(json, { status: 200, message: 'OK', xml: 'ok' });
        assert.equal(peer.connections.length, first + 1);
        return;
      }
      assert.equal(httpStatus, 403);
      assert.deepEqual(json, { status: 403, message: 'Forbidden', xml: '' });
      assert.equal(peer.connections.length, first, 'nothing reaches the HRSProxy');
      const lines = handlerLines(records);
      assert.equal(lines.length, 2, lines.join('\n'));
      assert.equal(lines[0], received[0]);
      assert.ok(lines[1].startsWith(`NOTICE  o Refused request from ${c.refused}`), lines[1]);
    });
  }
});
