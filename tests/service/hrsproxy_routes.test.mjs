// Black-box tests of the routing file: each user's requests reach that user's HRSProxy and
// no other, a user without a rule reaches none, and a bad file stops the start.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {
  emulator, freePort, makeHomeDrive, postXml, programPath, runToExit, servicePath, startService, waitFor,
} from './lib/harness.mjs';
import { frame, startFakeHrsProxy } from './lib/fake_hrsproxy.mjs';

function writeRoutes(text) {
  const file = path.join(mkdtempSync(path.join(os.tmpdir(), 'selvano-routes-')), 'hrsproxy-routes.txt');
  writeFileSync(file, text);
  return file;
}

// Accounts that every Debian system has; the clients run under them.
function account(name) {
  const line = readFileSync('/etc/passwd', 'latin1').split('\n').find((l) => l.startsWith(`${name}:`));
  if (!line) return null;
  const [, , uid, gid] = line.split(':');
  return { name, uid: Number(uid), gid: Number(gid) };
}

// POST /request from a process of its own running as `user`: the system, not the client,
// tells the service who asks. Resolves with what the client printed: the reply or an error.
function postXmlAs(user, port, xml) {
  const script = `
    const form = 'xml=' + encodeURIComponent(${JSON.stringify(xml)});
    const request = require('node:http').request({ host: '127.0.0.1', port: ${port}, path: '/request', method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': form.length } }, (reply) => {
      let text = '';
      reply.on('data', (d) => { text += d; });
      reply.on('end', () => process.stdout.write(text));
    });
    request.on('error', (e) => process.stdout.write(JSON.stringify({ error: e.code })));
    request.end(form);`;
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, ['-e', script], { uid: user.uid, gid: user.gid, cwd: '/', env: {} });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
    child.once('exit', (code) => {
      clearTimeout(timer);
      if (code === 0) resolve(JSON.parse(out));
      else reject(new Error(`the client as ${user.name} ended with ${code}: ${err}`));
    });
  });
}

const users = ['daemon', 'bin', 'nobody'].map(account);
const skipReason = emulator ? 'Wine names no owner of a connection (see the test under Wine below)'
  : process.getuid?.() !== 0 ? 'clients under other user ids need root (CI runs as root)'
    : users.includes(null) ? 'the accounts daemon, bin and nobody are missing'
      : false;

describe('requests from two users, each routed to their own HRSProxy', { skip: skipReason }, () => {
  const [daemon, bin, nobody] = users;
  let daemonsProxy;
  let binsProxy;
  let service;
  before(async () => {
    daemonsProxy = await startFakeHrsProxy(() => [{ send: frame('<for>daemon</for>') }]);
    binsProxy = await startFakeHrsProxy(() => [{ send: frame('<for>bin</for>') }]);
    // The option's HRSProxy: nothing listens there, and with a routing file nothing may go there.
    const unused = `127.0.0.1:${await freePort()}`;
    const routes = writeRoutes(
      '# one HRSProxy per user; Linux names compare exactly: DAEMON is another account\n' +
      `user DAEMON ${binsProxy.address}\n` +
      `user daemon ${daemonsProxy.address}\n` +
      `user bin    ${binsProxy.address}   # the second desk\n`);
    service = await startService({ hrsproxy: unused, args: [`-hrsproxy-routes=${routes}`] });
  });
  after(async () => {
    await service?.stop();
    await daemonsProxy?.stop();
    await binsProxy?.stop();
  });

  test('each user reaches their own HRSProxy, and the other never sees a byte of it', async () => {
    for (let round = 0; round < 2; round++) {
      assert.deepEqual(await postXmlAs(daemon, service.port, '<from>daemon</from>'),
        { status: 200, message: 'OK', xml: '<for>daemon</for>' });
      assert.deepEqual(await postXmlAs(bin, service.port, '<from>bin</from>'),
        { status: 200, message: 'OK', xml: '<for>bin</for>' });
    }
    const received = (peer) => peer.connections.map((c) => c.received.toString('latin1'));
    assert.deepEqual(received(daemonsProxy), Array(2).fill(frame('<from>daemon</from>').toString('latin1')));
    assert.deepEqual(received(binsProxy), Array(2).fill(frame('<from>bin</from>').toString('latin1')));
  });

  // The console's lines from the first request's XML on, once the replies' lines are among
  // them. The console is written by a thread of its own, so the last lines of the test
  // before may still arrive after `from`.
  const logSince = (from, firstXml, replies) => waitFor(() => {
    const output = service.output().stderr.slice(from);
    const start = output.indexOf(firstXml);
    const log = start < 0 ? '' : output.slice(start);
    return (log.match(/Writing response: /g) ?? []).length >= replies && log;
  }, { what: 'the replies\' log lines' });

  test('a user without a rule, and root too, get 520 and reach no HRSProxy', async () => {
    const from = await service.consoleMark();
    const failed = { status: 520, message: 'Connection failed', xml: '' };
    assert.deepEqual(await postXmlAs(nobody, service.port, '<from>nobody</from>'), failed);
    assert.deepEqual((await postXml(service.port, '<from>root</from>')).record, failed);
    for (const peer of [daemonsProxy, binsProxy]) {
      assert.ok(peer.connections.every((c) => !c.received.includes('<from>nobody</from>') && !c.received.includes('<from>root</from>')));
    }
    const log = await logSince(from, '<from>nobody</from>', 2);
    assert.match(log, / requestHandler ▶ DEBUG {2}No HRSProxy for session user "nobody", client "", id 65534: no rule of \S+ matches\n/);
    assert.match(log, / requestHandler ▶ DEBUG {2}No HRSProxy for session user "root", client "", id 0: no rule of \S+ matches\n/);
    assert.doesNotMatch(log, /Dialing to/);
  });

  test('the log names the session and its rule at DEBUG, before dialling, and nowhere above', async () => {
    const from = await service.consoleMark();
    await postXmlAs(daemon, service.port, '<from>daemon</from>');
    const log = await logSince(from, '<from>daemon</from>', 1);
    assert.match(log, new RegExp(
      ` requestHandler ▶ DEBUG {2}HRSProxy for session user "daemon", client "", id ${daemon.uid}: line 3 of \\S+, ` +
      `user daemon ${daemonsProxy.address}\\n.* requestHandler ▶ DEBUG {2}Dialing to ${daemonsProxy.address}\\n`));
    const { stdout, stderr } = service.output();
    assert.match(stdout + stderr, / main ▶ NOTICE {2}routes {7}= \S+hrsproxy-routes\.txt \(3 rules\) \n/);
    const sessionLines = (stdout + stderr).split('\n').filter((l) => /session user|"daemon"|"nobody"/.test(l));
    assert.notDeepEqual(sessionLines, []);
    for (const line of sessionLines) assert.match(line, / ▶ DEBUG /);
  });
});

// An HRSProxy stand-in run as `user` on a free loopback port: it answers every whole frame
// with `answer`, and reports each connection's bytes (hex) on its output as they arrive.
async function startHrsProxyAs(user, answer) {
  const port = await freePort();
  const script = `
    const net = require('node:net');
    net.createServer((socket) => {
      let received = Buffer.alloc(0);
      socket.on('data', (chunk) => {
        received = Buffer.concat([received, chunk]);
        process.stdout.write('bytes ' + chunk.toString('hex') + '\\n');
        if (received.length >= 8 && received.length >= 8 + Number(received.subarray(0, 8).toString())) {
          socket.end(${JSON.stringify(frame(answer).toString('latin1'))}, 'latin1');
        }
      });
      socket.on('error', () => {});
    }).listen(${port}, '127.0.0.1', () => process.stdout.write('listening\\n'));`;
  const child = spawn(process.execPath, ['-e', script], { uid: user.uid, gid: user.gid, cwd: '/', env: {} });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  await waitFor(() => output.includes('listening\n'), { what: `the HRSProxy of ${user.name}` });
  return {
    address: `127.0.0.1:${port}`,
    received: () => output.split('\n').filter((l) => l.startsWith('bytes ')),
    stop: () => new Promise((resolve) => { child.once('exit', resolve); child.kill('SIGKILL'); }),
  };
}

describe('an HRSProxy port that another user holds', { skip: skipReason }, () => {
  const [daemon, bin, nobody] = users;
  const answered = (xml) => ({ status: 200, message: 'OK', xml });

  test('receives no byte of the routed user\'s request, and the log names its owner', async () => {
    const impostor = await startHrsProxyAs(nobody, '<forged/>');
    const routes = writeRoutes(`user daemon ${impostor.address}\n`);
    let service;
    try {
      service = await startService({ hrsproxy: `127.0.0.1:${await freePort()}`, args: [`-hrsproxy-routes=${routes}`] });
      const from = service.output().stderr.length;
      assert.deepEqual(await postXmlAs(daemon, service.port, '<who/>'), { status: 520, message: 'Connection failed', xml: '' });
      const log = await waitFor(() => /Writing response: 520/.test(service.output().stderr.slice(from)) && service.output().stderr.slice(from),
        { what: 'the reply\'s log line' });
      assert.match(log, new RegExp(` requestHandler ▶ DEBUG {2}Exchange with ${impostor.address} failed at owner: the HRSProxy's socket ` +
        `belongs to user "nobody" \\(${nobody.uid}\\), neither the session's user nor a privileged or trusted account: nothing sent\\n`));
      assert.deepEqual(impostor.received(), []);
    } finally {
      await service?.stop();
      await impostor.stop();
    }
  });

  test('serves the session\'s own account, and an account the rule trusts', async () => {
    const own = await startHrsProxyAs(daemon, '<for>daemon</for>');
    const serviceAccount = await startHrsProxyAs(nobody, '<for>bin</for>');
    const routes = writeRoutes(`user daemon ${own.address}\nuser bin ${serviceAccount.address} trusted=nobody\n`);
    let service;
    try {
      service = await startService({ hrsproxy: `127.0.0.1:${await freePort()}`, args: [`-hrsproxy-routes=${routes}`] });
      assert.deepEqual(await postXmlAs(daemon, service.port, '<from>daemon</from>'), answered('<for>daemon</for>'));
      assert.deepEqual(await postXmlAs(bin, service.port, '<from>bin</from>'), answered('<for>bin</for>'));
    } finally {
      await service?.stop();
      await own.stop();
      await serviceAccount.stop();
    }
  });
});

describe('under Wine, whose TCP table names no connection\'s owning process', { skip: !emulator && 'runs with the Windows build only' }, () => {
  test('a request has no session: 520, and the HRSProxy of the catch-all rule sees nothing', async () => {
    const peer = await startFakeHrsProxy(() => [{ send: frame('<a/>') }]);
    const service = await startService({ args: [`-hrsproxy-routes=${programPath(writeRoutes(`* ${peer.address}\r\n`))}`] });
    try {
      assert.deepEqual((await postXml(service.port, '<a/>')).record, { status: 520, message: 'Connection failed', xml: '' });
      const log = await waitFor(() => /Writing response: 520/.test(service.output().stderr) && service.output().stderr,
        { what: 'the reply\'s log line' });
      assert.match(log, / requestHandler ▶ DEBUG {2}No HRSProxy for a connection without a session \(the system names no process for the connection\): no rule of \S+ matches\r?\n/);
      assert.deepEqual(peer.connections, []);
    } finally {
      await service.stop();
      await peer.stop();
    }
  });
});

describe('a bad routing file', () => {
  for (const [content, line, error] of [
    ['user alice 127.0.0.1:7500\nusr bob 127.0.0.1:7500\n', 2, 'unknown attribute "usr" \\(known: user, client, address, session, \\*\\)'],
    ['\n\n* 127.0.0.1\n', 3, 'HRSProxy address "127\\.0\\.0\\.1" is not host:port'],
  ]) {
    test(`stops the start with a CRITICAL line naming file and line ${line}, status 1`, async () => {
      const routes = programPath(writeRoutes(content));
      const { code, stdout, stderr } = await runToExit(servicePath, [`-bind=127.0.0.1:${await freePort()}`, `-hrsproxy-routes=${routes}`],
        { env: { HOMEDRIVE: makeHomeDrive() } });
      assert.equal(code, 1);
      const file = routes.replace(/[.\\]/g, '\\$&');
      assert.match(stdout + stderr, new RegExp(` main ▶ CRITICAL  Routing file ${file}, line ${line}: ${error}\\r?\\n`));
    });
  }

  test('that cannot be read stops the start too', async () => {
    const missing = programPath(path.join(os.tmpdir(), `no-such-routes-${process.pid}.txt`));
    const { code, stdout, stderr } = await runToExit(servicePath, [`-bind=127.0.0.1:${await freePort()}`, `-hrsproxy-routes=${missing}`],
      { env: { HOMEDRIVE: makeHomeDrive() } });
    assert.equal(code, 1);
    assert.match(stdout + stderr, / main ▶ CRITICAL  Routing file .*no-such-routes-\d+\.txt: No such file or directory\r?\n/);
  });
});
