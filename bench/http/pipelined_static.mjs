// Opens COUNT connections that each send three pipelined GET requests for PATH and never
// read, and prints the service's resident memory while they stay so.
//
//   node bench/http/pipelined_static.mjs PORT SERVICE_PID [COUNT] [PATH]
import net from 'node:net';

import { peakResidentKiB, residentKiB } from './resident.mjs';

const [port, pid, count = '9500', path = '/static/bootstrap.min.css'] = process.argv.slice(2);
const request = `GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`.repeat(3);

const before = residentKiB(pid);
const sockets = [];
for (let opened = 0; opened < Number(count); opened += 500) {
  const batch = Array.from({ length: Math.min(500, Number(count) - opened) }, () => new Promise((resolve, reject) => {
    const socket = net.connect({ port: Number(port), host: '127.0.0.1', allowHalfOpen: true }, () => {
      socket.pause();
      socket.write(request);
      resolve(socket);
    });
    socket.once('error', reject);
  }));
  sockets.push(...(await Promise.all(batch)));
}
await new Promise((resolve) => setTimeout(resolve, 3000));
console.log(`${count} clients, three pipelined GET ${path} each, never read: resident ${before} KiB before, ` +
  `${residentKiB(pid)} KiB with them, peak ${peakResidentKiB(pid)} KiB`);
for (const socket of sockets) socket.destroy();
