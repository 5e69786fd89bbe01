// Opens COUNT connections to the service that send nothing, and prints what they cost it:
// the growth of its resident memory per connection while all are open, and what is left of
// it a few seconds after they have closed.
//
//   node bench/http/idle_connections.mjs PORT SERVICE_PID [COUNT]
import net from 'node:net';

import { residentKiB } from './resident.mjs';

const [port, pid, count = '10000'] = process.argv.slice(2);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const before = residentKiB(pid);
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
await pause(2000);
const closedEarly = sockets.filter((s) => s.readyState !== 'open').length;
const open = residentKiB(pid);
console.log(`${count} idle connections: resident ${before} KiB before, ${open} KiB with them open, ` +
  `${((open - before) / Number(count)).toFixed(2)} KiB each; ${closedEarly} closed by the service`);
for (const socket of sockets) socket.destroy();
// The service hands its free memory back a second after its last connection has ended.
await pause(3000);
const after = residentKiB(pid);
console.log(`3 s after they closed: resident ${after} KiB, ${after - before} KiB more than before`);
