// A scriptable HRSProxy for the browser tests: speaks the length-prefixed frame and records every request.
import net from 'node:net';

export const WCS_NAMESPACE = 'http://www.wilken.de/wcs/WcsRequestResponse';

// A WCS-like answer whose responsevalue elements hold the given texts.
export function wcsAnswer(...values) {
  const inner = values.map((value) => `<responsevalue>${value}</responsevalue>`).join('');
  return `<?xml version="1.0" encoding="ISO-8859-15"?><p:wcsresponse xmlns:p="${WCS_NAMESPACE}">${inner}</p:wcsresponse>`;
}

export const VERSION_ANSWER = wcsAnswer('2.1.0');
export const REQUEST_ANSWER = wcsAnswer('OK');

// A frame: eight decimal digits of length, then the payload.
export function frame(payload) {
  const bytes = Buffer.from(payload, 'latin1');
  return Buffer.concat([Buffer.from(String(bytes.length).padStart(8, '0')), bytes]);
}

// The default script: the version query gets a version, every other request a plain answer.
function answerEveryRequest(payload) {
  return frame(payload.includes('req_apiversion') ? VERSION_ANSWER : REQUEST_ANSWER);
}

// Starts a peer on a free loopback port. `answer(payload)` returns the bytes to send back.
// Returns { address, requests, close() }; `requests` holds each payload as latin-1 text.
export async function startFakeHrsProxy({ answer = answerEveryRequest } = {}) {
  const requests = [];
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    let received = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      received = Buffer.concat([received, chunk]);
      if (received.length < 8) return;
      const length = Number(received.subarray(0, 8).toString('latin1'));
      if (received.length < 8 + length) return;
      const payload = received.subarray(8, 8 + length).toString('latin1');
      requests.push(payload);
      socket.end(answer(payload));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    address: `127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(resolve);
    }),
  };
}
