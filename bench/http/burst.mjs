// COUNT simultaneous POST /request calls, each on its own connection; prints how many
// came back with status 200 and how long the burst took.
//
//   node bench/http/burst.mjs URL [COUNT]
import http from 'node:http';

const [url, count = '1000'] = process.argv.slice(2);
const body = 'xml=%3Creq_apiversion%2F%3E';
const started = Date.now();
const outcomes = await Promise.all(Array.from({ length: Number(count) }, () => new Promise((resolve) => {
  const request = http.request(`${url}/request`, {
    method: 'POST', agent: false,
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': body.length },
  }, (reply) => {
    let text = '';
    reply.on('data', (d) => { text += d; });
    reply.on('end', () => resolve(JSON.parse(text).status));
  });
  request.on('error', (e) => resolve(e.code));
  request.end(body);
})));
const tally = {};
for (const outcome of outcomes) tally[outcome] = (tally[outcome] ?? 0) + 1;
console.log(`${count} simultaneous requests in ${Date.now() - started} ms: ${JSON.stringify(tally)}`);
