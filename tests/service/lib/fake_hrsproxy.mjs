// A scriptable HRSProxy for black-box tests: records the exact bytes of every connection
// and plays a scripted answer once a whole request frame has arrived.
import net from 'node:net';

// Frame helpers: the 8-digit length field and a whole answer frame.
export const lengthField = (n) => String(n).padStart(8, '0');
export const frame = (payload) => {
  const bytes = Buffer.isBuffer(payload) ? payload : Buffer.from(payload, 'latin1');
  return Buffer.concat([Buffer.from(lengthField(bytes.length)), bytes]);
};

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function requestComplete(received) {
  if (received.length < 8) return false;
  const length = Number(received.subarray(0, 8).toString('latin1'));
  return Number.isInteger(length) && received.length >= 8 + length;
}

// Starts the peer on a free loopback port. `peer.script` decides the answer: a function
// of the request bytes (the whole frame) that returns a list of steps, each
// { send: Buffer | string (latin1) }, { pauseMs }, { until: a promise to wait for }, or
// 'hold' (keep the connection open until the peer stops). Without 'hold' the connection closes after the last step.
// `peer.connections` holds { received: Buffer, closedByService: boolean } per connection.
export async function startFakeHrsProxy(script = () => []) {
  const sockets = new Set();
  const peer = {
    script,
    connections: [],
    port: 0,
    address: '',
    stop: () => new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(() => resolve());
    }),
  };
  const server = net.createServer((socket) => {
    sockets.add(socket);
    const connection = { received: Buffer.alloc(0), closedByService: false };
    peer.connections.push(connection);
    let answered = false;
    socket.on('data', async (chunk) => {
      connection.received = Buffer.concat([connection.received, chunk]);
      if (answered || !requestComplete(connection.received)) return;
      answered = true;
      await play(socket, peer.script(connection.received));
    });
    socket.on('end', () => { connection.closedByService = true; });
    socket.on('error', () => { connection.closedByService = true; });
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  peer.port = server.address().port;
  peer.address = `127.0.0.1:${peer.port}`;
  return peer;
}

async function play(socket, steps) {
  for (const step of steps) {
    if (socket.destroyed) return;
    if (step === 'hold') return;
    if (step.pauseMs) await pause(step.pauseMs);
    if (step.until) await step.until;
    if (step.send !== undefined) {
      const bytes = Buffer.isBuffer(step.send) ? step.send : Buffer.from(step.send, 'latin1');
      await new Promise((resolve) => socket.write(bytes, resolve));
    }
  }
  socket.end();
}
