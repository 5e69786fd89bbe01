// Shared helpers of the black-box tests: free ports, a fresh home drive, and the real binary.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const binDir = process.env.SELVANO_BIN_DIR ?? path.resolve('build/ci');
// A Windows build runs under Wine: SELVANO_EMULATOR names the command that runs an .exe
// (the build folder's wine-run).
export const emulator = process.env.SELVANO_EMULATOR || null;
const executableSuffix = emulator ? '.exe' : '';
export const servicePath = path.join(binDir, `selvano-gkt-proxy${executableSuffix}`);
export const standinPath = path.join(binDir, `tools/hrsproxy_standin/hrsproxy-standin${executableSuffix}`);

// The name under which the program sees a path of this machine: Wine shows / as drive Z:.
export function programPath(hostPath) {
  return emulator ? `Z:${hostPath.replaceAll('/', '\\')}` : hostPath;
}

// spawn, through the emulator when there is one, with HOMEDRIVE (in any case) as the
// program sees that folder. `launcher` (Linux only) is a command that runs the program in
// its own process, such as ['prlimit', '--nofile=1024:1024', '--'], so its PID stays the
// program's.
export function spawnProgram(program, args, { launcher = [], ...options } = {}) {
  const env = { ...(options.env ?? process.env) };
  for (const name of Object.keys(env)) if (name.toLowerCase() === 'homedrive') env[name] = programPath(env[name]);
  const [command, ...commandArgs] = emulator ? [emulator, program, ...args] : [...launcher, program, ...args];
  return spawn(command, commandArgs, { ...options, env });
}

// A port that was free a moment ago, and never handed out before in this test process: the
// kernel may offer a port again once it is closed, and a test that keeps one port closed
// (an HRSProxy that is not there) must not find its service listening on it.
const handedOutPorts = new Set();

export async function freePort() {
  for (let attempt = 0; attempt < 100; attempt++) {
    const port = await kernelFreePort();
    if (!handedOutPorts.has(port)) {
      handedOutPorts.add(port);
      return port;
    }
  }
  throw new Error('the kernel offered only ports that were handed out before');
}

function kernelFreePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A temporary folder to use as HOMEDRIVE, with the log folder the service expects.
export function makeHomeDrive({ withLogFolder = true } = {}) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'selvano-home-'));
  if (withLogFolder) mkdirSync(path.join(home, 'ProgramData', 'selvano-gkt-proxy'), { recursive: true });
  return home;
}

export function logFilePath(home) {
  return path.join(home, 'ProgramData', 'selvano-gkt-proxy', 'windows-service.txt');
}

// The log file's path as the service names it.
export function loggedFilePath(home) {
  return programPath(logFilePath(home));
}

// Wine starts programs and threads several times slower than Linux does.
const defaultTimeoutMs = emulator ? 20000 : 5000;

// Polls `probe` until it returns a truthy value or the deadline passes; the error names
// what was seen last.
export async function waitFor(probe, { timeoutMs = defaultTimeoutMs, intervalMs = 25, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await probe();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; last seen: ${JSON.stringify(last)}`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}

// Whether something accepts connections on 127.0.0.1:port now.
export function canConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// Collects what a child prints, each stream decoded as one UTF-8 stream: a chunk may end
// inside a character. The returned object's `stdout` and `stderr` grow as it prints.
export function collectOutput(child) {
  const output = { stdout: '', stderr: '' };
  for (const name of ['stdout', 'stderr']) {
    child[name].setEncoding('utf8');
    child[name].on('data', (d) => { output[name] += d; });
  }
  return output;
}

// Runs a program to its end and collects what it printed. Its environment is `baseEnv`
// (this process's, unless given) with `env` added.
export function runToExit(program, args, { env = {}, baseEnv = process.env, timeoutMs = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawnProgram(program, args, { env: { ...baseEnv, ...env } });
    const output = collectOutput(child);
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${program} did not exit; stderr: ${output.stderr}`)); }, timeoutMs);
    child.once('exit', (code, signal) => { clearTimeout(timer); resolve({ code, signal, ...output }); });
  });
}

// Starts the service on a free port and waits until it accepts connections on 127.0.0.1
// (so a `bindHost` other than an address must resolve to it). A service that ends before it
// listens fails the start with what it printed: it writes its reasons to standard output.
// Returns { port, url, home, child, output(): {stdout, stderr}, stop() }.
export async function startService({ args = [], home = makeHomeDrive(), hrsproxy, env = {}, bindHost = '127.0.0.1', launcher } = {}) {
  const port = await freePort();
  const fullArgs = [`-bind=${bindHost}:${port}`, ...(hrsproxy ? [`-hrsproxy=${hrsproxy}`] : []), ...args];
  const child = spawnProgram(servicePath, fullArgs, { env: { ...process.env, HOMEDRIVE: home, ...env }, launcher });
  const output = collectOutput(child);
  let exited = null;
  child.once('exit', (code) => { exited = code; });
  await waitFor(async () => exited !== null || (await canConnect(port)), { what: `service on port ${port}` });
  if (exited !== null) throw new Error(`service exited with ${exited}; stdout: ${output.stdout}; stderr: ${output.stderr}`);
  let marks = 0;
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    home,
    child,
    output: () => ({ ...output }),
    // The console is written by a thread of its own, so a request's lines may come after its
    // reply. This asks for a file that does not exist under a name of its own and waits for
    // that request's line: the console keeps the order in which lines were logged, so every
    // line logged before the call is then on it. Returns the console's length at that point,
    // from where a test reads only what it caused itself.
    consoleMark: async () => {
      const name = `console-mark-${++marks}`;
      await httpGet(port, `/static/${name}`);
      const line = `static/${name} => 404`;
      return waitFor(() => {
        const at = output.stderr.indexOf(line);
        const end = at < 0 ? -1 : output.stderr.indexOf('\n', at);
        return end >= 0 && end + 1;
      }, { what: `the line "${line}" on the console` });
    },
    stop: () => new Promise((resolve) => {
      if (exited !== null) return resolve(exited);
      child.once('exit', resolve);
      child.kill('SIGTERM');
    }),
  };
}

// GET `target` on a connection of its own; resolves with the HTTP status once the whole
// reply came.
function httpGet(port, target) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: target, agent: false }, (reply) => {
      reply.resume();
      reply.on('end', () => resolve(reply.statusCode));
    }).on('error', reject);
  });
}

// POST /request with `xml` as its form, on a connection of its own; resolves with the HTTP
// status, the Connection header and the record, or with { error } when no whole reply came.
export function postXml(port, xml) {
  const form = `xml=${encodeURIComponent(xml)}`;
  return new Promise((resolve) => {
    const request = http.request({
      host: '127.0.0.1', port, path: '/request', method: 'POST', agent: false,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': form.length },
    }, (reply) => {
      let text = '';
      reply.on('data', (d) => { text += d; });
      reply.on('end', () => resolve({ status: reply.statusCode, connection: reply.headers.connection, record: JSON.parse(text) }));
      reply.on('error', (error) => resolve({ error: error.code ?? error.message }));
    });
    request.on('error', (error) => resolve({ error: error.code ?? error.message }));
    request.end(form);
  });
}

// One raw TCP connection to the service, for requests that an HTTP client would not send.
// Everything the service answers collects in `received` (latin1, byte for byte); `closed`
// turns true once the service has ended its side.
export class RawConnection {
  static open(port) {
    return new Promise((resolve, reject) => {
      const socket = net.connect(port, '127.0.0.1');
      socket.once('connect', () => resolve(new RawConnection(socket)));
      socket.once('error', reject);
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.received = '';
    this.closed = false;
    this.error = null;
    socket.on('data', (d) => { this.received += d.toString('latin1'); });
    socket.on('end', () => { this.closed = true; });
    socket.on('close', () => { this.closed = true; });
    // A reset while the service refuses a request is part of some tests' story.
    socket.on('error', (e) => { this.error = e; });
  }

  send(bytes) {
    return new Promise((resolve) => this.socket.write(bytes, () => resolve()));
  }

  // Waits until the text received so far satisfies `probe`.
  waitForReceived(probe, what) {
    return waitFor(() => probe(this.received), { what: `${what}; received ${JSON.stringify(this.received.slice(0, 400))}` });
  }

  waitForClose() {
    return waitFor(() => this.closed, { what: `the service to close; received ${JSON.stringify(this.received.slice(0, 400))}` });
  }

  destroy() { this.socket.destroy(); }
}

// Splits raw HTTP replies ("HTTP/1.1 ..." blocks with Content-Length bodies) into
// { status, headers (lower-case names), body } records.
export function parseReplies(text) {
  const replies = [];
  let rest = text;
  while (rest.startsWith('HTTP/')) {
    const headerEnd = rest.indexOf('\r\n\r\n');
    if (headerEnd < 0) break;
    const [statusLine, ...fields] = rest.slice(0, headerEnd).split('\r\n');
    const headers = {};
    for (const field of fields) {
      const colon = field.indexOf(':');
      headers[field.slice(0, colon).toLowerCase()] = field.slice(colon + 1).trim();
    }
    const length = Number(headers['content-length'] ?? 0);
    const status = Number(statusLine.split(' ')[1]);
    const bodyLength = status < 200 ? 0 : length;
    replies.push({ status, statusLine, headers, body: rest.slice(headerEnd + 4, headerEnd + 4 + bodyLength) });
    rest = rest.slice(headerEnd + 4 + bodyLength);
  }
  return replies;
}

// Starts the HRSProxy stand-in with `args` on a free port and waits until it listens (its
// first line says so; with --fault refuse it holds the port without listening).
// `port` is a free one unless given (a test that lets the HRSProxy come up later).
// Returns { address ("127.0.0.1:port"), port, pid (the emulator's under one), stop() }.
export async function startStandin(args = [], { port: givenPort } = {}) {
  const port = givenPort ?? await freePort();
  const child = spawnProgram(standinPath, ['--listen', `127.0.0.1:${port}`, ...args], { stdio: ['ignore', 'pipe', 'ignore'] });
  // Read on after the first line too (and dropped), so that its lines never fill the pipe.
  let printed = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (d) => { if (printed.length < 4096) printed += d; });
  await waitFor(() => printed.includes(`127.0.0.1:${port}`), { what: `the stand-in on port ${port}` });
  return {
    address: `127.0.0.1:${port}`,
    port,
    pid: child.pid,
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      child.once('exit', () => resolve());
      child.kill('SIGTERM');
    }),
  };
}
