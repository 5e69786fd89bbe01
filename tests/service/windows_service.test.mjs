// Black-box test of the Windows build as a service of Wine's service control manager:
// installed with sc, started with net start, serving, stopped with net stop. Runs only
// when the tests run the Windows build (SELVANO_EMULATOR).
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { emulator, freePort, programPath, servicePath, spawnProgram, standinPath, waitFor } from './lib/harness.mjs';
import { serviceState, windowsCommand, windowsDriveC } from './lib/windows.mjs';

test('installs, runs and stops as a Windows service', { skip: !emulator && 'runs with the Windows build only' }, async () => {
  // A service has no HOMEDRIVE of ours: its log goes to C:\ProgramData\selvano-gkt-proxy,
  // the one folder the operator creates.
  const logFolder = path.join(windowsDriveC(), 'ProgramData', 'selvano-gkt-proxy');
  assert.ok(!existsSync(logFolder), `${logFolder} exists already`);
  mkdirSync(logFolder, { recursive: true });
  const name = `selvano-test-${process.pid}`;
  const port = await freePort();
  const hrsproxyPort = await freePort();
  // Wine ends its server, and every service with it, once no program of a user is left
  // running; the stand-in in the HRSProxy's place is one, as the HRSProxy is on a workstation.
  const standin = spawnProgram(standinPath, ['--listen', `127.0.0.1:${hrsproxyPort}`], { stdio: 'ignore' });
  try {
    const binPath = `${programPath(servicePath)} -bind=127.0.0.1:${port} -hrsproxy=127.0.0.1:${hrsproxyPort}`;
    const created = await windowsCommand('sc', 'create', name, 'binPath=', binPath);
    assert.equal(created.error, null, JSON.stringify(created));

    await windowsCommand('net', 'start', name);
    await waitFor(async () => (await serviceState(name)) === 'RUNNING', { timeoutMs: 60000, what: `${name} RUNNING` });
    const reply = await waitFor(() => fetch(`http://127.0.0.1:${port}/version`).then((r) => r.json(), () => null),
      { timeoutMs: 30000, what: 'the service answering /version' });
    assert.equal(reply.product, 'selvano-gkt-proxy');

    await windowsCommand('net', 'stop', name);
    await waitFor(async () => (await serviceState(name)) === 'STOPPED', { timeoutMs: 60000, what: `${name} STOPPED` });
    const { stdout } = await windowsCommand('sc', 'query', name);
    assert.match(stdout, /WIN32_EXIT_CODE\s+:\s+0\b/, stdout);
    await assert.rejects(fetch(`http://127.0.0.1:${port}/version`), 'nothing listens after the stop');

    const log = readFileSync(path.join(logFolder, 'windows-service.txt'), 'latin1');
    assert.match(log, /\]\[main\]\[NOTICE\] logfile {6}= C?:?\\ProgramData\\selvano-gkt-proxy\\windows-service\.txt \r\n/);
    assert.match(log, /\]\[main\]\[NOTICE\] Starte HTTP-Server\.\.\.\r\n/);
  } finally {
    await windowsCommand('sc', 'delete', name);
    standin.kill();
    rmSync(logFolder, { recursive: true, force: true });
  }
});
