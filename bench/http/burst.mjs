// COUNT simultaneous POST /request calls, each on its own connection; prints how many
// came back with status 200 and how long the burst took. With XML_BYTES, each sends an
// XML request of that many bytes instead of the version query.
//
//   node bench/http/burst.mjs URL [COUNT] [XML_BYTES]
import http from 'node:http';

const [url, count = '1000', xmlBytes] = process.argv.slice(2);
const filler = (n) => `<a>${'x'.repeat(Math.max(0, n - 7))}</a>`;
// Browsers and curl send '<' unescaped in a form body; so does this.
const body = xmlBytes ? `xml=${filler(Number(xmlBytes))}` : 'xml=%3Creq_apiversion%2F%3E';
const started = Date.now();
const outcomes = await Promise.all(Array.from({ length: Number(count) }, () => new Promise((resolve) => {
  const request = http.request(`${url}/request`, {
    method: 'POST', agent: false,
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': body.length },
  }, (reply) => {
    const chunks = [];
    reply.on('data', (d) => chunks.push(d));
    reply.on('end', () => resolve(JSON.parse(Buffer.concat(chunks).toString()).status));
  });
  request.on('error', (e) => resolve(e.code));
  request.end(body);
})));
const tally = {};
for (const outcome of outcomes) tally[outcome] = (tally[outcome] ?? 0) + 1;
console.log(`${count} simultaneous requests in ${Date.now() - started} ms: ${JSON.stringify(tally)}`);
