// Black-box test of a connection flood under a descriptor limit of 1,024 (Linux): clients
// that each send one byte and reopen when closed must not lock out the dialog. A header
// must keep arriving at a minimum rate, and headers still arriving make way at the
// ceiling as idle connections do, so /version and /request answer within 2 s throughout.
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { describe, test } from 'node:test';

import { emulator, startService, startStandin, waitFor } from './lib/harness.mjs';

const floodSize = 520;
const tries = 10;
const answerLimitMs = 2000;
// Reopens are bounded, so that a service that never closes them cannot keep the loop going.
const maxReopens = 2_000_000;

// `size` connections that each send one byte and reopen when the service closes them, until
// stopped.
function startFlood(port, size) {
  const flood = { reopens: 0, stopped: false, open: new Set() };
  const connect = () => {
    if (flood.stopped || flood.reopens >= maxReopens) return;
    const socket = net.connect(port, '127.0.0.1');
    flood.open.add(socket);
    socket.on('connect', () => socket.write('G'));
    socket.on('error', () => {});
    socket.on('data', () => {});
    socket.on('close', () => {
      flood.open.delete(socket);
      flood.reopens++;
      setImmediate(connect);
    });
  };
  for (let i = 0; i < size; i++) connect();
  flood.stop = () => {
    flood.stopped = true;
    for (const socket of flood.open) socket.destroy();
  };
  return flood;
}

// One request on the dialog's kept-alive connection; rejects after the answer limit.
function ask(agent, port, method, path, body) {
  return new Promise((resolve, reject) => {
    const request = http.request({
      host: '127.0.0.1', port, path, method, agent, timeout: answerLimitMs,
      headers: body ? { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': body.length } : {},
    }, (reply) => {
      let text = '';
      reply.on('data', (d) => { text += d; });
      reply.on('end', () => resolve({ status: reply.statusCode, body: text }));
    });
    request.on('timeout', () => request.destroy(new Error(`${method} ${path}: no answer within ${answerLimitMs} ms`)));
    request.on('error', reject);
    request.end(body);
  });
}

describe('a flood of one-byte connections', { skip: emulator ? 'Linux limits' : false }, () => {
  test(`${floodSize} of them under a limit of 1,024 descriptors leave /version and /request answered within 2 s`, async () => {
    const standin = await startStandin();
    const service = await startService({ hrsproxy: standin.address, launcher: ['prlimit', '--nofile=1024:1024', '--'] });
    const flood = startFlood(service.port, floodSize);
    try {
      // The service says when it is at its ceiling: the flood holds every place then.
      await waitFor(() => service.output().stderr.includes('Connections at their ceiling: the descriptors allow'),
        { what: 'the line of the ceiling' });
      // And it goes on: the service has closed the flood's connections, and they came back.
      await waitFor(() => flood.reopens > floodSize, { what: `more than ${floodSize} closes of the flood's connections` });
      const form = `xml=${encodeURIComponent('<WCS><req_apiversion/></WCS>')}`;
      for (let attempt = 0; attempt < tries; attempt++) {
        const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
        try {
          const version = await ask(agent, service.port, 'GET', '/version');
          assert.equal(version.status, 200);
          assert.equal(JSON.parse(version.body).product, 'selvano-gkt-proxy');
          const request = await ask(agent, service.port, 'POST', '/request', form);
          assert.equal(JSON.parse(request.body).status, 200, request.body);
        } finally {
          agent.destroy();
        }
      }
    } finally {
      flood.stop();
      await service.stop();
      await standin.stop();
    }
  });
});
