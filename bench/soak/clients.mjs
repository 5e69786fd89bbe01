// The clients of the soak, each kind in a few loops that pace themselves: what each sends
// and what it must get back. Every outcome goes to the tally.
import http from 'node:http';
import net from 'node:net';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const host = '127.0.0.1';

// One valid request per connection every this many milliseconds: 64 connections make
// 8 requests a second.
const validInterval = 8000;
const validXml = '<p:wcsrequest><patient>Müller</patient><amount>12 €</amount></p:wcsrequest>';

// Requests the session refuses before any handler sees them, with the status each gets.
const malformed = [
  ['BLAH\r\n\r\n', 400],
  ['GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: x\r\n\r\n', 400],
  ['GET / HTTP/1.1\r\nHost: user@127.0.0.1\r\n\r\n', 400],
  ['POST /request HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\n\r\n', 501],
  [`GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: ${'a'.repeat(70 * 1024)}\r\n\r\n`, 431],
];

// The request of the slow clients, sent in pieces.
const slowRequest = 'GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n';

function post(agent, port, headers, body) {
  return new Promise((resolve, reject) => {
    const request = http.request(
      { host, port, agent, method: 'POST', path: '/request', headers: { 'Content-Type': 'application/x-www-form-urlencoded', ...headers } },
      (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('end', () => resolve({ status: response.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
        response.on('error', reject);
      },
    );
    request.on('error', reject);
    request.end(body);
  });
}

function get(agent, port, path) {
  return new Promise((resolve, reject) => {
    http
      .get({ host, port, agent, path }, (response) => {
        let size = 0;
        response.on('data', (chunk) => (size += chunk.length));
        response.on('end', () => resolve({ status: response.statusCode, size }));
        response.on('error', reject);
      })
      .on('error', reject);
  });
}

// Sends `pieces` on a new connection, one after another with `gap` ms between them, and
// holds back reading for `holdMs`; resolves with all it read once the service closes, or
// with null when the service stays connected beyond `limitMs`. The socket is in `open`
// while it is.
function rawExchange(port, open, pieces, { gap = 0, holdMs = 0, limitMs = 60_000 } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, host);
    open.add(socket);
    socket.on('close', () => open.delete(socket));
    const chunks = [];
    const limit = setTimeout(() => {
      socket.destroy();
      resolve(null);
    }, limitMs);
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('end', () => socket.end());
    socket.on('close', () => {
      clearTimeout(limit);
      resolve(Buffer.concat(chunks).toString('latin1'));
    });
    socket.on('error', (error) => {
      clearTimeout(limit);
      reject(error);
    });
    socket.on('connect', async () => {
      if (holdMs > 0) {
        socket.pause();
        setTimeout(() => socket.resume(), holdMs);
      }
      for (const piece of pieces) {
        if (socket.destroyed) return;
        socket.write(piece);
        if (gap > 0) await sleep(gap);
      }
    });
  });
}

// The statuses of the replies in `text`, one after another, each body skipped by its length.
function statusLines(text) {
  const statuses = [];
  for (let at = 0; at < text.length; ) {
    const status = /^HTTP\/1\.1 (\d{3}) /.exec(text.slice(at, at + 13));
    const headEnd = text.indexOf('\r\n\r\n', at);
    if (!status || headEnd < 0) return [...statuses, 'garbled'];
    statuses.push(Number(status[1]));
    const length = /\r\ncontent-length: *(\d+)/i.exec(text.slice(at, headEnd));
    at = headEnd + 4 + (length ? Number(length[1]) : 0);
  }
  return statuses;
}

export class Clients {
  constructor({ port, tally, cycle }) {
    this.port = port;
    this.tally = tally;
    this.cycle = cycle;
    this.running = true;
    this.loops = [];
    this.open = new Set();
    this.agents = [];
  }

  start() {
    const agent = (maxSockets) => this.agents[this.agents.push(new http.Agent({ keepAlive: true, maxSockets })) - 1];
    const validAgent = agent(64);
    for (let i = 0; i < 64; ++i) this.loop(() => this.valid(validAgent), validInterval, (i * validInterval) / 64);
    const staticAgent = agent(1);
    const paths = ['/', '/static/gktproxy.js', '/static/bootstrap.min.css'];
    let next = 0;
    this.loop(() => this.staticFile(staticAgent, paths[next++ % paths.length]), 500);
    const refusedAgent = agent(1);
    this.loop(() => this.refused(refusedAgent), 1000);
    let nextMalformed = 0;
    this.loop(() => this.malformed(...malformed[nextMalformed++ % malformed.length]), 1000);
    for (let i = 0; i < 2; ++i) this.loop(() => this.slowSender(), 1000);
    this.loop(() => this.trickler(), 1000);
    for (let i = 0; i < 2; ++i) this.loop(() => this.silent(), 1000);
    this.loop(() => this.nonReader(), 1000);
  }

  async stop() {
    this.running = false;
    for (const socket of this.open) socket.destroy();
    await Promise.all(this.loops);
    for (const agent of this.agents) agent.destroy();
  }

  // Runs `step` every `interval` ms (or right after the last when it took longer).
  loop(step, interval, offset = 0) {
    this.loops.push(
      (async () => {
        await sleep(offset);
        while (this.running) {
          const began = Date.now();
          await step();
          await sleep(Math.max(0, interval - (Date.now() - began)));
        }
      })(),
    );
  }

  async valid(agent) {
    const sentAt = this.cycle.mark();
    try {
      const { status, body } = await post(agent, this.port, {}, `xml=${encodeURIComponent(validXml)}`);
      const answer = JSON.parse(body);
      const expected = status === 200 && this.cycle.expected(sentAt).has(answer.status);
      const intact = answer.status !== 200 || !answer.xml.includes('\ufffd');
      this.tally.count(`request ${answer.status}`, expected && intact, `HTTP ${status}, ${answer.message}${intact ? '' : ', text damaged'}`);
    } catch (error) {
      this.tally.count('request error', false, error.message);
    }
  }

  async staticFile(agent, path) {
    try {
      const { status, size } = await get(agent, this.port, path);
      this.tally.count(`static ${status}`, status === 200 && size > 0, path);
    } catch (error) {
      this.tally.count('static error', false, `${path}: ${error.message}`);
    }
  }

  // A request from another site's page: refused with 403, logged.
  async refused(agent) {
    try {
      const { status, body } = await post(agent, this.port, { Origin: 'http://pages.example' }, 'xml=%3Ca%2F%3E');
      this.tally.count(`refused ${status}`, status === 403 && JSON.parse(body).status === 403);
    } catch (error) {
      this.tally.count('refused error', false, error.message);
    }
  }

  async malformed(bytes, expected) {
    try {
      const text = await rawExchange(this.port, this.open, [bytes]);
      if (!this.running) return;
      const statuses = statusLines(text ?? '');
      const status = statuses[0] ?? 'none';
      this.tally.count(`malformed ${status}`, statuses.length === 1 && status === expected, `${JSON.stringify(bytes.slice(0, 40))} wants ${expected}`);
    } catch (error) {
      // The service may close before it has read all of a refused request: a reset then.
      if (this.running) this.tally.count('malformed reset', error.code === 'ECONNRESET', error.message);
    }
  }

  // A request that arrives in pieces, slowly but faster than the header's minimum rate.
  async slowSender() {
    const pieces = slowRequest.match(/[^]{1,10}/g);
    try {
      const text = await rawExchange(this.port, this.open, pieces, { gap: 150 });
      if (!this.running) return;
      const statuses = statusLines(text ?? '');
      this.tally.count(`slow ${statuses.join(',') || 'none'}`, statuses.length === 1 && statuses[0] === 200);
    } catch (error) {
      if (this.running) this.tally.count('slow error', false, error.message);
    }
  }

  // A header that arrives a byte at a time, far below the minimum rate: the service closes
  // the connection without an answer soon after the header's first second.
  async trickler() {
    try {
      const text = await rawExchange(this.port, this.open, [...slowRequest], { gap: 150, limitMs: 10_000 });
      if (!this.running) return;
      this.tally.count(text === '' ? 'trickle closed' : 'trickle kept', text === '', text === null ? 'still connected after 10 s' : text.slice(0, 40));
    } catch (error) {
      // A byte sent after the close may come back as a reset.
      if (this.running) this.tally.count('trickle reset', error.code === 'ECONNRESET' || error.code === 'EPIPE', error.message);
    }
  }

  // A client that connects and says nothing: the service closes it after its idle limit.
  async silent() {
    try {
      const text = await rawExchange(this.port, this.open, [], { limitMs: 45_000 });
      if (!this.running) return;
      this.tally.count(text === '' ? 'silent closed' : 'silent kept', text === '', text === null ? 'still connected after 45 s' : text.slice(0, 40));
    } catch (error) {
      if (this.running) this.tally.count('silent error', false, error.message);
    }
  }

  // Three pipelined requests for a large file, whose replies it leaves unread for a while.
  async nonReader() {
    const request = (last) => `GET /static/bootstrap.min.css HTTP/1.1\r\nHost: 127.0.0.1\r\n${last ? 'Connection: close\r\n' : ''}\r\n`;
    try {
      const text = await rawExchange(this.port, this.open, [request(false) + request(false) + request(true)], { holdMs: 5000 });
      if (!this.running) return;
      const statuses = statusLines(text ?? '');
      this.tally.count(`unread ${statuses.join(',') || 'none'}`, statuses.join(',') === '200,200,200');
    } catch (error) {
      if (this.running) this.tally.count('unread error', false, error.message);
    }
  }
}
