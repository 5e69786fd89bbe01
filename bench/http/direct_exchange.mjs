// The framed exchange with the HRSProxy stand-in without HTTP: the floor the service
// cannot beat. Runs `connections` loops, each doing one exchange per new connection,
// for `seconds`, and prints requests/s with the median and 99th percentile latency.
//
//   node bench/http/direct_exchange.mjs HOST:PORT [SECONDS] [CONNECTIONS]
import net from 'node:net';

const [address, seconds = '10', connections = '16'] = process.argv.slice(2);
const [host, port] = address.split(':');
const payload = Buffer.from('<?xml version="1.0" encoding="UTF-8"?><p:wcsrequest><req_apiversion/></p:wcsrequest>', 'latin1');
const request = Buffer.concat([Buffer.from(String(payload.length).padStart(8, '0')), payload]);

function exchangeOnce() {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const socket = net.connect(Number(port), host, () => socket.write(request));
    socket.setNoDelay(true);
    let received = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      received = Buffer.concat([received, chunk]);
      if (received.length >= 8 && received.length >= 8 + Number(received.subarray(0, 8).toString())) {
        socket.destroy();
        resolve(Number(process.hrtime.bigint() - started) / 1e6);
      }
    });
    socket.on('error', reject);
  });
}

const latencies = [];
const deadline = Date.now() + Number(seconds) * 1000;
await Promise.all(Array.from({ length: Number(connections) }, async () => {
  while (Date.now() < deadline) latencies.push(await exchangeOnce());
}));
latencies.sort((a, b) => a - b);
const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))].toFixed(3);
console.log(`direct exchange: ${(latencies.length / Number(seconds)).toFixed(0)} requests/s, median ${at(0.5)} ms, p99 ${at(0.99)} ms, ${latencies.length} exchanges`);
