// Black-box tests of start-up: options, usage summary, banner, start-up lines, listen failures.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

import { emulator, freePort, logFilePath, makeHomeDrive, programPath, runToExit, servicePath, startService, startStandin, waitFor } from './lib/harness.mjs';

const startupMessages = (bind) => [
  'selvano-gkt-proxy 1.0.3',
  /^Copyright \(c\) 2016 Selvano GmbH/,
  'Release Date = 2016-09-08 ',
  'hrsproxy     = 127.0.0.1:7500 ',
  `http_bind    = ${bind} `,
  /^logfile      = .*windows-service\.txt $/,
  /^Compiler     = \S+ \S+ $/,
  /^Arch         = \S+ $/,
  /^OS           = \S+ $/,
  'Starte HTTP-Server...',
];

// The console lines of `main`, as " hh:mm:ss.mmm main ▶ NOTICE  <message>".
function noticesFromMain(text) {
  return text.split('\n').map((line) => /^ \d\d:\d\d:\d\d\.\d{3} main ▶ NOTICE  (.*)$/.exec(line)?.[1]).filter((m) => m !== undefined);
}

function assertMessages(actual, expected) {
  assert.equal(actual.length, expected.length, `messages: ${JSON.stringify(actual)}`);
  expected.forEach((want, i) => {
    if (want instanceof RegExp) assert.match(actual[i], want);
    else assert.equal(actual[i], want);
  });
}

describe('options', () => {
  for (const args of [['-h'], ['-help'], ['--help'], ['-bind=127.0.0.1:1', '-h']]) {
    test(`${args.join(' ')} prints the usage summary and ends with status 2`, async () => {
      const { code, stdout, stderr } = await runToExit(servicePath, args, { env: { HOMEDRIVE: makeHomeDrive() } });
      assert.equal(code, 2);
      assert.equal(stdout, '');
      assert.equal(stderr,
        `Usage of ${programPath(servicePath)}:\n` +
        '  -bind string\n' +
        '    \tIP und Port des Proxy. 0.0.0.0 angeben, dass der Proxy von außen erreichbar ist. (default "127.0.0.1:7501")\n' +
        '  -check\n' +
        '    \tPrüft Logdatei, Port, HRSProxy und Dienst, statt den Proxy zu starten (Rückgabewert 0: alles in Ordnung)\n' +
        '  -export-log string\n' +
        '    \tSchreibt eine Kopie des Logs ohne XML-Inhalte (für den Support) in diese Datei, statt den Proxy zu starten\n' +
        '  -hrsproxy string\n' +
        '    \tIP und Port des HRSProxy (default "127.0.0.1:7500")\n' +
        '  -hrsproxy-routes string\n' +
        '    \tDatei mit Regeln, welcher HRSProxy die Anfragen jeder Sitzung bekommt (Terminalserver)\n');
    });
  }

  for (const [args, error] of [
    [['-port=1'], 'flag provided but not defined: -port'],
    [['--bind'], 'flag needs an argument: -bind'],
    [['-hrsproxy=h:1', '-x'], 'flag provided but not defined: -x'],
  ]) {
    test(`${args.join(' ')} names the error before the summary, logs nothing, status 2`, async () => {
      const home = makeHomeDrive();
      const { code, stdout, stderr } = await runToExit(servicePath, args, { env: { HOMEDRIVE: home } });
      assert.equal(code, 2);
      assert.equal(stdout, '');
      assert.ok(stderr.startsWith(`${error}\nUsage of ${programPath(servicePath)}:\n  -bind string\n`), stderr);
      assert.equal(existsSync(logFilePath(home)) ? readFileSync(logFilePath(home), 'utf8') : '', '');
    });
  }
});

describe('start-up', () => {
  test('prints the banner and logs the start-up lines from main, in order', async () => {
    const service = await startService({ args: ['extra', '-bind=127.0.0.1:1'] });
    try {
      // Listening comes after the last start-up line; its way to the console (through a
      // thread of its own on Windows) and through the pipe can take longer.
      await waitFor(() => service.output().stderr.includes('Starte HTTP-Server...'), { what: 'the last start-up line' });
      const { stdout, stderr } = service.output();
      const lines = stdout.split('\n');
      assert.equal(lines[0], '');
      assert.equal(lines[7], '');
      assert.equal(Math.max(...lines.slice(1, 7).map((l) => [...l].length)), 56);
      assert.ok(lines[1].includes('°'));
      assert.deepEqual(lines.slice(8, 12), [
        '   Dieser Dienst leitet HTTP-Anfragen an Port 7501 an einen lokalen',
        '   Wilken HRSProxy auf Port 7500 weiter. ',
        '   Vermittelt Anfragen von Selvano zum Meldewesen- und Kartenserver der UVRA.',
        '',
      ]);
      assertMessages(noticesFromMain(stdout + stderr), startupMessages(`127.0.0.1:${service.port}`));
    } finally {
      await service.stop();
    }
  });

  test('a busy port ends in the CRITICAL line with status 1, after banner and start-up lines', async () => {
    const blocker = net.createServer();
    const port = await freePort();
    await new Promise((resolve) => blocker.listen(port, '127.0.0.1', resolve));
    try {
      const home = makeHomeDrive();
      const { code, stdout, stderr } = await runToExit(servicePath, [`-bind=127.0.0.1:${port}`], { env: { HOMEDRIVE: home } });
      assert.equal(code, 1);
      assert.ok(stdout.includes('Wilken HRSProxy auf Port 7500 weiter.'), stdout);
      assertMessages(noticesFromMain(stdout + stderr), startupMessages(`127.0.0.1:${port}`));
      // The reason is the system's own text (Windows words it differently).
      const critical = `HTTP Serverfehler: listen tcp 127\\.0\\.0\\.1:${port}: bind: ${emulator ? '[^\\n]+' : 'address already in use'}`;
      assert.match(stdout + stderr, new RegExp(` main ▶ CRITICAL  ${critical}\\n`));
      const logFile = readFileSync(logFilePath(home), 'utf8');
      assert.ok(logFile.indexOf('Starte HTTP-Server...') < logFile.search(new RegExp(critical)), logFile);
    } finally {
      blocker.close();
    }
  });

  test('a second instance on the same port ends in the CRITICAL bind line; the first goes on serving', async () => {
    const first = await startService();
    try {
      const { code, stderr } = await runToExit(servicePath, [`-bind=127.0.0.1:${first.port}`], { env: { HOMEDRIVE: makeHomeDrive() } });
      assert.equal(code, 1);
      assert.match(stderr, new RegExp(` main ▶ CRITICAL  HTTP Serverfehler: listen tcp 127\\.0\\.0\\.1:${first.port}: bind: `));
      assert.equal((await fetch(`${first.url}/version`)).status, 200);
    } finally {
      await first.stop();
    }
  });

  test('a port that another program holds: after the CRITICAL line, one naming the cause and, where the system tells, the program', async () => {
    const holder = await startStandin();
    try {
      const home = makeHomeDrive();
      const { code, stdout, stderr } = await runToExit(servicePath, [`-bind=${holder.address}`], { env: { HOMEDRIVE: home } });
      assert.equal(code, 1);
      // The emulator's TCP table names no owner (its process id reads 0): the line says no more.
      const program = emulator ? '' : `: hrsproxy-standin \\(PID ${holder.pid}\\)`;
      const cause = `Ursache: Port ${holder.port} wird bereits von einem anderen Programm benutzt${program}`;
      const critical = (stdout + stderr).split('\n').filter((line) => line.includes(' main ▶ CRITICAL  '));
      assert.equal(critical.length, 2, critical.join('\n'));
      assert.match(critical[0], new RegExp(`CRITICAL  HTTP Serverfehler: listen tcp ${holder.address.replaceAll('.', '\\.')}: bind: `));
      assert.match(critical[1], new RegExp(`CRITICAL  ${cause}$`));
      assert.match(readFileSync(logFilePath(home), 'utf8'), new RegExp(`\\]\\[main\\]\\[CRITICAL\\] ${cause}\r\n`));
    } finally {
      await holder.stop();
    }
  });

  test('an address that is not this machine\'s: after the CRITICAL line, one that says so', async () => {
    // 192.0.2.0/24 is reserved for documentation: no interface has it.
    const { code, stdout, stderr } = await runToExit(servicePath, ['-bind=192.0.2.7:7599'], { env: { HOMEDRIVE: makeHomeDrive() } });
    assert.equal(code, 1);
    const output = stdout + stderr;
    assert.match(output, / main ▶ CRITICAL  HTTP Serverfehler: listen tcp 192\.0\.2\.7:7599: bind: [^\n]+\n.* main ▶ CRITICAL  Ursache: Die Adresse 192\.0\.2\.7 gehört zu keiner Netzwerkschnittstelle dieses Rechners\n/);
  });

  // The stored files' gzip headers carry no time, name or system, and the best compression's
  // flag: this sequence starts each blob in the program file.
  const blobHeader = Buffer.from([0x1f, 0x8b, 0x08, 0x00, 0, 0, 0, 0, 0x02, 0xff]);

  test('a damaged asset store ends the start in a CRITICAL line with status 1, before the server starts', async () => {
    const program = readFileSync(servicePath);
    let damagedBlobs = 0;
    for (let at = program.indexOf(blobHeader); at >= 0; at = program.indexOf(blobHeader, at + 1)) {
      // Block type 3, which deflate reserves: the file's first block cannot be read.
      program[at + blobHeader.length] = 0x07;
      damagedBlobs++;
    }
    assert.ok(damagedBlobs > 0, 'no stored file found in the program');
    const damaged = path.join(mkdtempSync(path.join(os.tmpdir(), 'damaged-')), path.basename(servicePath));
    writeFileSync(damaged, program, { mode: 0o755 });
    const port = await freePort();
    const { code, stdout, stderr } = await runToExit(damaged, [`-bind=127.0.0.1:${port}`], { env: { HOMEDRIVE: makeHomeDrive() } });
    assert.equal(code, 1);
    assert.match(stdout + stderr,
      / main ▶ CRITICAL  Asset store damaged: Asset static\/[^ ]+ can't read by error: Read "static\/[^"]+": [^\n]+\n/);
    assert.ok(!noticesFromMain(stdout + stderr).includes('Starte HTTP-Server...'), stdout + stderr);
  });

  for (const [bind, error] of [
    ['foo', 'listen tcp: address foo: missing port in address'],
    ['127.0.0.1:99999', 'listen tcp: address 99999: invalid port'],
  ]) {
    test(`-bind=${bind} ends in "HTTP Serverfehler: ${error}" with status 1`, async () => {
      const { code, stdout, stderr } = await runToExit(servicePath, [`-bind=${bind}`], { env: { HOMEDRIVE: makeHomeDrive() } });
      assert.equal(code, 1);
      assert.ok((stdout + stderr).includes(`main ▶ CRITICAL  HTTP Serverfehler: ${error}\n`), stdout + stderr);
    });
  }
});
