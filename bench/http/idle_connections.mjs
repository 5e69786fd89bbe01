// Opens COUNT connections to the service that send nothing, and prints what they cost it:
// the growth of its resident memory per connection while all are open.
//
//   node bench/http/idle_connections.mjs PORT SERVICE_PID [COUNT]
import { readFileSync } from 'node:fs';
import net from 'node:net';

const [port, pid, count = '10000'] = process.argv.slice(2);
const residentKiB = () => Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

const before = residentKiB();
const sockets = [];
// In batches, so that the listen queue never overflows.
for (let opened = 0; opened < Number(count); opened += 500) {
  const batch = Array.from({ length: Math.min(500, Number(count) - opened) }, () => new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), '127.0.0.1', () => resolve(socket));
    socket.once('error', reject);
  }));
  sockets.push(...(await Promise.all(batch)));
}
// Let the service accept and start every session before measuring.
await new Promise((resolve) => setTimeout(resolve, 2000));
const closedEarly = sockets.filter((s) => s.readyState !== 'open').length;
const after = residentKiB();
console.log(`${count} idle connections: resident ${before} KiB before, ${after} KiB with them open, ` +
  `${((after - before) / Number(count)).toFixed(2)} KiB each; ${closedEarly} closed by the service`);
for (const socket of sockets) socket.destroy();
