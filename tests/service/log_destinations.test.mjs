// Black-box tests of the log destinations: the start-up lines on the console and
// in the log file, line endings, appending to the last run's log, and a log file that
// cannot be opened.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { describe, test } from 'node:test';

import { collectOutput, emulator, freePort, logFilePath, loggedFilePath, makeHomeDrive, runToExit, servicePath, spawnProgram, startService, waitFor } from './lib/harness.mjs';

const time = String.raw`\d\d:\d\d:\d\d\.\d{3}`;

// The start-up lines as [format filled in] after the level, in order.
function startupMessages(settings) {
  return [
    /^selvano-gkt-proxy 1\.0\.3$/,
    /^.+$/, // the rights notice and contact line
    /^Release Date = 2016-09-08 $/,
    new RegExp(`^hrsproxy     = ${settings.hrsproxy.replace(/\./g, '\\.')} $`),
    new RegExp(`^http_bind    = ${settings.bind.replace(/\./g, '\\.')} $`),
    new RegExp(`^logfile      = ${settings.logfile.replace(/[.\\]/g, '\\$&')} $`),
    /^Compiler     = \S.* $/,
    /^Arch         = \S+ $/,
    /^OS           = \S+ $/,
    /^Starte HTTP-Server\.\.\.$/,
  ];
}

function get(url) {
  return new Promise((resolve, reject) => {
    const req = http.get(url, (res) => { res.resume(); res.on('end', () => resolve(res.statusCode)); });
    req.setTimeout(5000, () => req.destroy(new Error(`no answer from ${url}`)));
    req.once('error', reject);
  });
}

const readLog = (home) => readFileSync(logFilePath(home), 'latin1');

describe('log destinations', () => {
  test('the start-up lines reach the console and the file, each in its layout', async () => {
    const home = makeHomeDrive();
    const service = await startService({ home, hrsproxy: '127.0.0.1:9' });
    try {
      const settings = { hrsproxy: '127.0.0.1:9', bind: `127.0.0.1:${service.port}`, logfile: loggedFilePath(home) };
      const expected = startupMessages(settings);
      const consoleLine = new RegExp(`^ ${time} main ▶ NOTICE  (.*)$`);
      const fileLine = new RegExp(`^\\[${time}\\]\\[main\\]\\[NOTICE\\] (.*)\\r$`);

      const consoleLines = await waitFor(() => {
        const lines = service.output().stderr.split('\n').filter((l) => consoleLine.test(l));
        return lines.length >= expected.length && lines;
      }, { what: 'the start-up lines on the console' });
      const fileLines = await waitFor(() => {
        const lines = readLog(home).split('\n').filter((l) => fileLine.test(l));
        return lines.length >= expected.length && lines;
      }, { what: 'the start-up lines in the file' });

      expected.forEach((message, i) => {
        assert.match(consoleLines[i].match(consoleLine)[1], message, `console line ${i + 1}`);
        assert.match(fileLines[i].match(fileLine)[1], message, `file line ${i + 1}`);
      });
      // Console lines end in LF alone; every file line in CR LF.
      assert.doesNotMatch(service.output().stderr, /\r/);
      assert.ok(readLog(home).startsWith('['));
      // Nothing of the log goes to standard output, which holds the banner only.
      assert.doesNotMatch(service.output().stdout, /NOTICE/);
    } finally {
      await service.stop();
    }
  });

  test('a reply line whose message ends in LF ends in LF on the console and in LF CR LF in the file', async () => {
    const home = makeHomeDrive();
    const service = await startService({ home, hrsproxy: '127.0.0.1:9' });
    try {
      assert.equal(await get(`${service.url}/request`), 200); // GET: 405 in the body
      const consoleReply = await waitFor(() => service.output().stderr.match(
        new RegExp(`^ ${time} writeResponse ▶ NOTICE  Writing response: 405 \\(Invalid HTTP method \\(allowed: POST\\)\\)\\n`, 'm')),
      { what: 'the reply line on the console' });
      assert.ok(consoleReply);
      const fileReply = await waitFor(() => readLog(home).match(
        new RegExp(`\\[${time}\\]\\[writeResponse\\]\\[NOTICE\\] Writing response: 405 \\(Invalid HTTP method \\(allowed: POST\\)\\)\\n\\r\\n`)),
      { what: 'the reply line in the file' });
      assert.ok(fileReply);
      // The line before it, " o Received incoming request", ends in CR LF in the file.
      assert.match(readLog(home), new RegExp(`\\[${time}\\]\\[requestHandler\\]\\[NOTICE\\]  o Received incoming request\\r\\n`));
    } finally {
      await service.stop();
    }
  });

  test('a new run appends its lines after the last run\'s whole log', async () => {
    const home = makeHomeDrive();
    const oldText = `${'old line of an earlier run\r\n'.repeat(2000)}OLD-TAIL-END\r\n`;
    writeFileSync(logFilePath(home), oldText, 'latin1');
    for (const run of [1, 2]) {
      const service = await startService({ home });
      try {
        await waitFor(() => readLog(home).split('Starte HTTP-Server...\r\n').length === run + 1,
          { what: `the last start-up line of run ${run} in the file` });
      } finally {
        await service.stop();
      }
    }
    const text = readLog(home);
    assert.ok(text.startsWith(oldText), 'the old log stays whole at the start');
    const runs = text.slice(oldText.length).split(/(?=\[[^\]]*\]\[dateLine\]\[NOTICE\] )/);
    assert.equal(runs.length, 2, 'two runs follow, each from its first line');
    for (const run of runs) {
      assert.match(run, new RegExp(`^\\[${time}\\]\\[dateLine\\]\\[NOTICE\\] Date: [^\\r]+\\r\\n\\[${time}\\]\\[main\\]\\[NOTICE\\] selvano-gkt-proxy 1\\.0\\.3\\r\\n`));
      // Then its stop's lines, when the harness's SIGTERM reaches the program (Wine ends a
      // program at once on it).
      const stopLines = `\\[${time}\\]\\[main\\]\\[NOTICE\\] Beende HTTP-Server, laufende Anfragen: 0\\r\\n` +
        `\\[${time}\\]\\[main\\]\\[NOTICE\\] HTTP-Server beendet\\r\\n`;
      assert.match(run, new RegExp(`Starte HTTP-Server\\.\\.\\.\\r\\n${emulator ? '' : stopLines}$`));
    }
  });

  test('without the log folder the program says so in a line on standard error and ends with status 1', async () => {
    const home = makeHomeDrive({ withLogFolder: false });
    const port = await freePort();
    const { code, stdout, stderr } = await runToExit(servicePath, [`-bind=127.0.0.1:${port}`], { env: { HOMEDRIVE: home } });
    assert.equal(code, 1);
    assert.match(stderr, /^error opening log file: \S[^\n]*\n$/);
    assert.ok(stderr.includes(loggedFilePath(home)), stderr);
    assert.equal(stdout, '', 'no banner, nothing logged');
  });

  test('without HOMEDRIVE the path starts at the root folder', async () => {
    const env = { ...process.env };
    for (const name of Object.keys(env)) if (name.toLowerCase() === 'homedrive') delete env[name];
    const port = await freePort();
    const { code, stderr } = await runToExit(servicePath, [`-bind=127.0.0.1:${port}`], { baseEnv: env });
    assert.equal(code, 1);
    assert.match(stderr, /^error opening log file: .*[/\\]ProgramData[/\\]selvano-gkt-proxy[/\\]windows-service\.txt/);
  });

  test('the environment is searched without regard to case', async () => {
    const home = makeHomeDrive();
    const env = { ...process.env };
    for (const name of Object.keys(env)) if (name.toLowerCase() === 'homedrive') delete env[name];
    env.HomeDrive = home;
    const port = await freePort();
    const child = spawnProgram(servicePath, [`-bind=127.0.0.1:${port}`], { env });
    const output = collectOutput(child);
    try {
      await waitFor(() => { try { return readLog(home).includes('Starte HTTP-Server...'); } catch { return false; } }, { what: 'the log file under the mixed-case HomeDrive' });
      // On Windows a thread of its own writes the console, so its lines may trail the file's.
      await waitFor(() => /logfile {6}= .*windows-service\.txt /.test(output.stderr), { what: 'the logfile line on the console' });
    } finally {
      child.kill('SIGTERM');
    }
  });
});

