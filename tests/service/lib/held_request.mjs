// A request that the HRSProxy holds: the stand-in waits before it trickles its answer, so
// that a test can stop the service while the request is in flight.
import { canConnect, freePort, postXml, spawnProgram, standinPath, waitFor } from './harness.mjs';

const xml = '<req_cardread/>';

// POST /request with the held request; see postXml.
export const postRequest = (port) => postXml(port, xml);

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
