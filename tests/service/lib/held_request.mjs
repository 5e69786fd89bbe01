// A request that the HRSProxy holds: the stand-in waits before it trickles its answer, so
// that a test can stop the service while the request is in flight.
import http from 'node:http';

import { canConnect, freePort, spawnProgram, standinPath, waitFor } from './harness.mjs';

const xml = '<req_cardread/>';
const form = `xml=${encodeURIComponent(xml)}`;

// What the stand-in's answer to the request holds.
export const expectedAnswer = `request of ${xml.length} bytes processed`;

// The stand-in, holding each request for `holdMs` and then sending its answer in small
// pieces with pauses between them.
export async function startSlowStandin(holdMs) {
  const port = await freePort();
  const args = ['--listen', `127.0.0.1:${port}`, '--fault', 'slow', '--delay-ms', String(holdMs)];
  const child = spawnProgram(standinPath, args, { stdio: 'ignore' });
  await waitFor(() => canConnect(port), { what: `the stand-in on port ${port}` });
  return { address: `127.0.0.1:${port}`, stop: () => child.kill() };
}

// POST /request on a connection of its own; resolves with the HTTP status, the Connection
// header and the record, or with { error } when no whole reply came.
export function postRequest(port) {
  return new Promise((resolve) => {
    const request = http.request({
      host: '127.0.0.1', port, path: '/request', method: 'POST', agent: false,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': form.length },
    }, (reply) => {
      let text = '';
      reply.on('data', (d) => { text += d; });
      reply.on('end', () => resolve({ status: reply.statusCode, connection: reply.headers.connection, record: JSON.parse(text) }));
      reply.on('error', (error) => resolve({ error: error.code ?? error.message }));
    });
    request.on('error', (error) => resolve({ error: error.code ?? error.message }));
    request.end(form);
  });
}
