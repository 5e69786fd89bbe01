// Black-box tests of the Windows build as a service of Wine's service control manager:
// installed with sc, started with net start, serving, stopped with net stop, and stopping
// gracefully while a request is in flight; a start that fails never reports RUNNING and says
// why; the Event Log entries of each (through Wine's trace, when SELVANO_WINE_TRACE names
// it). Run only when the tests run the Windows build (SELVANO_EMULATOR).
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { describe, test } from 'node:test';

import { emulator, freePort, postXml, programPath, servicePath, spawnProgram, standinPath, startStandin, waitFor } from './lib/harness.mjs';
import { expectedAnswer, postRequest, startSlowStandin } from './lib/held_request.mjs';
import { reportedEvents, serviceState, stateIn, traceEnd, wineTrace, windowsCommand, windowsDriveC } from './lib/windows.mjs';

// Polls the service's state until it is `wanted`; resolves with every state seen on the way.
async function statesUntil(name, wanted) {
  const seen = [];
  await waitFor(async () => {
    const state = await serviceState(name);
    if (seen.at(-1) !== state) seen.push(state);
    return state === wanted;
  }, { timeoutMs: 60000, intervalMs: 0, what: `${name} ${wanted}; seen ${seen}` });
  return seen;
}

// A service has no HOMEDRIVE of ours: its log goes to C:\ProgramData\selvano-gkt-proxy,
// the one folder the operator creates.
const logFolder = emulator ? path.join(windowsDriveC(), 'ProgramData', 'selvano-gkt-proxy') : '';
let installed = 0;

// Installs the service with `args`, after creating its log folder; `remove` deletes both.
async function installService(args) {
  assert.ok(!existsSync(logFolder), `${logFolder} exists already`);
  mkdirSync(logFolder, { recursive: true });
  const name = `selvano-test-${process.pid}-${++installed}`;
  const created = await windowsCommand('sc', 'create', name, 'binPath=', [programPath(servicePath), ...args].join(' '));
  assert.equal(created.error, null, JSON.stringify(created));
  return {
    name,
    log: () => readFileSync(path.join(logFolder, 'windows-service.txt'), 'latin1'),
    remove: async () => {
      await windowsCommand('sc', 'delete', name);
      rmSync(logFolder, { recursive: true, force: true });
    },
  };
}

describe('as a Windows service', { skip: !emulator && 'runs with the Windows build only' }, () => {
  test('installs, runs and stops', async () => {
    const port = await freePort();
    const hrsproxyPort = await freePort();
    // Wine ends its server, and every service with it, once no program of a user is left
    // running; the stand-in in the HRSProxy's place is one, as the HRSProxy is on a workstation.
    const standin = spawnProgram(standinPath, ['--listen', `127.0.0.1:${hrsproxyPort}`], { stdio: 'ignore' });
    const service = await installService([`-bind=127.0.0.1:${port}`, `-hrsproxy=127.0.0.1:${hrsproxyPort}`]);
    const traced = wineTrace ? traceEnd() : 0;
    // The Event Log's entries: started with the address and the HRSProxy, stopped with the address.
    const eventsSeen = (wanted) => waitFor(() => {
      const events = reportedEvents(traced);
      return JSON.stringify(events) === JSON.stringify(wanted) && events;
    }, { timeoutMs: 30000, what: `the Event Log entries ${JSON.stringify(wanted)}; traced ${JSON.stringify(reportedEvents(traced))}` });
    const started = [['trace', `127.0.0.1:${port}`], ['trace', `127.0.0.1:${hrsproxyPort}`]];
    try {
      await windowsCommand('net', 'start', service.name);
      await waitFor(async () => (await serviceState(service.name)) === 'RUNNING', { timeoutMs: 60000, what: `${service.name} RUNNING` });
      const reply = await waitFor(() => fetch(`http://127.0.0.1:${port}/version`).then((r) => r.json(), () => null),
        { timeoutMs: 30000, what: 'the service answering /version' });
      assert.equal(reply.product, 'selvano-gkt-proxy');
      if (wineTrace) await eventsSeen(started);

      await windowsCommand('net', 'stop', service.name);
      await waitFor(async () => (await serviceState(service.name)) === 'STOPPED', { timeoutMs: 60000, what: `${service.name} STOPPED` });
      if (wineTrace) await eventsSeen([...started, ['trace', `127.0.0.1:${port}`]]);
      const { stdout } = await windowsCommand('sc', 'query', service.name);
      assert.match(stdout, /WIN32_EXIT_CODE\s+:\s+0\b/, stdout);
      await assert.rejects(fetch(`http://127.0.0.1:${port}/version`), 'nothing listens after the stop');

      const log = service.log();
      assert.match(log, /\]\[main\]\[NOTICE\] logfile {6}= C?:?\\ProgramData\\selvano-gkt-proxy\\windows-service\.txt \r\n/);
      assert.match(log, /\]\[main\]\[NOTICE\] Starte HTTP-Server\.\.\.\r\n/);
    } finally {
      await service.remove();
      standin.kill();
    }
  });

  test('an HRSProxy that refuses is reported once, and its recovery once', { skip: !wineTrace && 'needs the Event Log trace' }, async () => {
    const port = await freePort();
    const hrsproxyPort = await freePort();
    const hrsproxy = `127.0.0.1:${hrsproxyPort}`;
    const keeper = await startSlowStandin(0);  // keeps Wine's session while nothing listens at hrsproxy
    const service = await installService([`-bind=127.0.0.1:${port}`, `-hrsproxy=${hrsproxy}`]);
    let standin = null;
    try {
      await windowsCommand('net', 'start', service.name);
      await statesUntil(service.name, 'RUNNING');
      const traced = traceEnd();
      const eventsSince = () => reportedEvents(traced);
      for (let i = 0; i < 2; i++) assert.equal((await postXml(port, '<a/>')).record.status, 520);
      // The entry's two texts, traced one line each: the address, then the step and its reason.
      const failed = await waitFor(() => eventsSince().length >= 2 && eventsSince(), { what: 'the entry of the failure' });
      assert.deepEqual(failed[0], ['err', hrsproxy]);
      assert.match(failed[1][1], /^connect: \S/);
      assert.equal(failed[1][0], 'err');

      standin = await startStandin([], { port: hrsproxyPort });
      assert.equal((await postXml(port, '<a/>')).record.status, 200);
      assert.equal((await postXml(port, '<a/>')).record.status, 200);
      const all = await waitFor(() => eventsSince().length >= 3 && eventsSince(), { what: 'the entry of the recovery' });
      assert.deepEqual(all, [...failed, ['trace', hrsproxy]], 'one entry for both failures, one for the recovery');
      assert.ok(!JSON.stringify(all).includes('<a/>'), 'no XML in any entry');
    } finally {
      await windowsCommand('net', 'stop', service.name);
      await service.remove();
      keeper.stop();
      standin?.stop();
    }
  });

  test('a stop lets the request in flight end with its full reply, reporting STOP_PENDING meanwhile', async () => {
    const port = await freePort();
    const standin = await startSlowStandin(8000);
    const service = await installService([`-bind=127.0.0.1:${port}`, `-hrsproxy=${standin.address}`]);
    try {
      await windowsCommand('net', 'start', service.name);
      await statesUntil(service.name, 'RUNNING');
      const reply = postRequest(port);
      await waitFor(() => existsSync(path.join(logFolder, 'windows-service.txt')) && service.log().includes('Reading response length'),
        { what: 'the request at the HRSProxy' });

      const stopped = windowsCommand('net', 'stop', service.name);
      const states = await statesUntil(service.name, 'STOPPED');
      assert.ok(states.includes('STOP_PENDING'), `states seen: ${states}`);
      const { status, connection, record } = await reply;
      assert.equal(status, 200);
      assert.equal(connection, 'close');
      assert.equal(record.status, 200);
      assert.ok(record.xml.includes(expectedAnswer), record.xml);
      await stopped;
      const { stdout } = await windowsCommand('sc', 'query', service.name);
      assert.match(stdout, /WIN32_EXIT_CODE\s+:\s+0\b/, stdout);

      const log = service.log();
      const stopLine = log.indexOf('][main][NOTICE] Beende HTTP-Server, laufende Anfragen: 1\r\n');
      const replyLine = log.indexOf('[NOTICE] Writing response: 200 (OK)');
      const endLine = log.indexOf('][main][NOTICE] HTTP-Server beendet\r\n');
      assert.ok(stopLine > 0 && stopLine < replyLine && replyLine < endLine, log.slice(log.indexOf('Starte')));
    } finally {
      await service.remove();
      standin.stop();
    }
  });

  test('a service without its log folder never reports RUNNING, and says why in the Event Log', async () => {
    assert.ok(!existsSync(logFolder), `${logFolder} exists already`);
    const port = await freePort();
    const standin = await startSlowStandin(0);  // keeps Wine's session
    const name = `selvano-test-${process.pid}-${++installed}`;
    const created = await windowsCommand('sc', 'create', name, 'binPath=', `${programPath(servicePath)} -bind=127.0.0.1:${port}`);
    assert.equal(created.error, null, JSON.stringify(created));
    const traced = wineTrace ? traceEnd() : 0;
    try {
      const started = await windowsCommand('sc', 'start', name);
      const states = [stateIn(started.stdout), ...await statesUntil(name, 'STOPPED')];
      assert.ok(!states.includes('RUNNING'), `states seen: ${states}`);
      if (wineTrace) {
        const events = reportedEvents(traced);
        assert.equal(events.length, 1, JSON.stringify(events));
        assert.equal(events[0][0], 'err');
        assert.match(events[0][1], /^error opening log file: open (C:)?\\\\ProgramData\\\\selvano-gkt-proxy\\\\windows-service\.txt: ./);
      }
    } finally {
      await windowsCommand('sc', 'delete', name);
      standin.stop();
    }
  });

  test('a service whose port is taken never reports RUNNING, and stops with a service-specific exit code', async () => {
    const port = await freePort();
    const blocker = net.createServer();
    await new Promise((resolve) => blocker.listen(port, '127.0.0.1', resolve));
    // The stand-in keeps Wine's session, as in the first test.
    const standin = await startSlowStandin(0);
    const service = await installService([`-bind=127.0.0.1:${port}`]);
    const traced = wineTrace ? traceEnd() : 0;
    try {
      // sc start shows the state in which the manager's start returned: the first the service
      // reported (net start would say "started" whatever it was).
      const started = await windowsCommand('sc', 'start', service.name);
      const states = [stateIn(started.stdout), ...await statesUntil(service.name, 'STOPPED')];
      assert.ok(!states.includes('RUNNING'), `states seen: ${states}`);
      const { stdout } = await windowsCommand('sc', 'query', service.name);
      assert.match(stdout, /WIN32_EXIT_CODE\s+:\s+1066\b/, stdout);  // ERROR_SERVICE_SPECIFIC_ERROR
      assert.match(stdout, /SERVICE_EXIT_CODE\s+:\s+1\b/, stdout);
      assert.match(service.log(), new RegExp(`\\]\\[main\\]\\[CRITICAL\\] HTTP Serverfehler: listen tcp 127\\.0\\.0\\.1:${port}: bind: [^\\r]+\\r\\n` +
        `\\[[^\\]]+\\]\\[main\\]\\[CRITICAL\\] Ursache: Port ${port} wird bereits von einem anderen Programm benutzt`));
      if (wineTrace) {
        // One error entry: the CRITICAL line and the cause (Wine shows its line end escaped).
        const events = reportedEvents(traced);
        assert.equal(events.length, 1, JSON.stringify(events));
        assert.equal(events[0][0], 'err');
        assert.match(events[0][1], new RegExp(`^HTTP Serverfehler: listen tcp 127\\.0\\.0\\.1:${port}: bind: .*\\\\r\\\\n` +
          `Ursache: Port ${port} wird bereits von einem anderen Programm benutzt$`));
      }
    } finally {
      await service.remove();
      standin.stop();
      blocker.close();
    }
  });
});
