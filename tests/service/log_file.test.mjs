// Black-box tests of the log file's bounds and rights: rotation at start and while running
// (big requests, whose XML the DEBUG dumps write whole), a rotation that cannot rename and
// is tried again, and the permissions of new and existing files.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { emulator, logFilePath, makeHomeDrive, startService, waitFor } from './lib/harness.mjs';

const limit = 10 * 1024 * 1024;

// windows-service.txt, or its copy n (windows-service.<n>.txt).
function logPath(home, n) {
  const file = logFilePath(home);
  return n ? file.replace(/\.txt$/, `.${n}.txt`) : file;
}
const read = (home, n) => readFileSync(logPath(home, n), 'latin1');
const mode = (file) => statSync(file).mode & 0o777;
// A run's first two lines in the file: the date, then the program and its version.
const dateLine = String.raw`\[[^\]]+\]\[dateLine\]\[NOTICE\] Date: [^\r]+\r\n`;
const runStart = String.raw`${dateLine}\[[^\]]+\]\[main\]\[NOTICE\] selvano-gkt-proxy 1\.0\.3\r\n`;

// A new file is readable and writable by the service's account only. A Windows build keeps
// that in the file's access list, of which Wine shows mode bits of its own making, so only a
// POSIX build's bits say anything here.
function assertPrivate(file, message) {
  if (!emulator) assert.equal(mode(file), 0o600, message);
}

// POST /request with the XML in the form; the answer's JSON status.
function postXml(service, xml) {
  const payload = `xml=${encodeURIComponent(xml)}`;
  return new Promise((resolve, reject) => {
    const request = http.request({
      host: '127.0.0.1', port: service.port, method: 'POST', path: '/request', agent: false,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': Buffer.byteLength(payload) },
    }, (reply) => {
      const chunks = [];
      reply.on('data', (c) => chunks.push(c));
      reply.on('end', () => resolve(JSON.parse(Buffer.concat(chunks).toString('utf8')).status));
    });
    request.setTimeout(20000, () => request.destroy(new Error('no answer to the request')));
    request.on('error', reject);
    request.end(payload);
  });
}

// An XML request of about `bytes` bytes whose body is one recognisable run of its letter.
const bigXml = (letter, bytes) => `<big>${letter.repeat(bytes)}</big>`;

// The service's reply to a request has been logged to the file when its writeResponse line
// is there; waits for the `count`th such line over the current file and copy 1.
function waitForReplies(home, count) {
  return waitFor(() => {
    const text = (existsSync(logPath(home, 1)) ? read(home, 1) : '') + read(home);
    return (text.match(/\]\[writeResponse\]\[NOTICE\] Writing response: /g) ?? []).length >= count;
  }, { timeoutMs: 20000, what: `${count} reply lines in the log file` });
}

describe('log file', () => {
  // Each test leaves tens of MiB behind in its home drive.
  const homes = [];
  const newHome = () => { const home = makeHomeDrive(); homes.push(home); return home; };
  after(() => { for (const home of homes) rmSync(home, { recursive: true, force: true }); });

  test('a file that already holds 10 MiB moves to copy 1 at start, the copies move up and the oldest goes', async () => {
    const home = newHome();
    const full = `${'x'.repeat(99)}\n`.repeat(limit / 100) + 'y'.repeat(limit % 100);
    assert.equal(full.length, limit);
    writeFileSync(logPath(home), full);
    for (const n of [1, 2, 3]) writeFileSync(logPath(home, n), `old copy ${n}\n`);
    const service = await startService({ home });
    try {
      await waitFor(() => read(home).includes('Starte HTTP-Server...'), { what: 'the start-up lines in a new file' });
    } finally {
      await service.stop();
    }
    assert.match(read(home), new RegExp(`^${runStart}`));
    assert.equal(read(home, 1), full);
    assert.equal(read(home, 2), 'old copy 1\n');
    assert.equal(read(home, 3), 'old copy 2\n');
    assert.ok(!existsSync(logPath(home, 4)), 'no fourth copy');
    assertPrivate(logPath(home), 'the new file is private');
  });

  test('the record that brings the file to 10 MiB is its last; the next begins a new file', async () => {
    const home = newHome();
    const service = await startService({ home, hrsproxy: '127.0.0.1:9' });
    try {
      const xmlBytes = 4 * 1024 * 1024;
      for (const letter of ['a', 'b', 'c']) assert.equal(await postXml(service, bigXml(letter, xmlBytes)), 520);
      await waitForReplies(home, 3);
      // The third dump crossed the limit: the file moved aside after it, its END line
      // included, and the rest of the third request's lines went to the new file.
      const copy = read(home, 1);
      assert.ok(copy.length >= limit, `copy 1 holds ${copy.length} bytes`);
      assert.ok(copy.length < limit + xmlBytes + 4096, `copy 1 holds ${copy.length} bytes`);
      assert.match(copy.slice(-200), new RegExp(`${'c'.repeat(50)}</big>\n\r\n\\[[^\\]]+\\]\\[requestHandler\\]\\[DEBUG\\] ===== REQUEST XML END =====\r\n$`),
        'copy 1 ends with the whole third dump');
      assert.match(read(home), new RegExp(`^${dateLine}\\[[^\\]]+\\]\\[requestHandler\\]\\[DEBUG\\] Dialing to `), 'the new file starts with its date');
      assertPrivate(logPath(home, 1), 'the file created at start is private');
      assertPrivate(logPath(home), 'so is the new one');

      // The service goes on serving and logging into the new file.
      assert.equal(await postXml(service, bigXml('d', 1000)), 520);
      await waitFor(() => read(home).includes(`<big>${'d'.repeat(1000)}</big>`), { what: 'the fourth request in the new file' });
      for (const letter of ['a', 'b', 'c']) {
        const run = `<big>${letter.repeat(xmlBytes)}</big>`;
        assert.equal(copy.split(run).length, 2, `the ${letter} dump is in copy 1 once and whole`);
      }
    } finally {
      await service.stop();
    }
  });

  test('a rotation that cannot rename keeps writing to the file and is tried again at the next record', async () => {
    const home = newHome();
    const full = 'z'.repeat(limit);
    writeFileSync(logPath(home), full);
    writeFileSync(logPath(home, 1), 'old copy 1\n');
    writeFileSync(logPath(home, 2), 'old copy 2\n');
    // A non-empty folder in the place of copy 3: copy 2 cannot be renamed onto it, whatever
    // the account's rights (root included), as a copy held open by another program on Windows.
    mkdirSync(path.join(logPath(home, 3), 'blocker'), { recursive: true });
    const service = await startService({ home, hrsproxy: '127.0.0.1:9' });
    try {
      await waitFor(() => read(home).includes('Starte HTTP-Server...'), { what: 'the start-up lines after the old text' });
      assert.equal(await postXml(service, bigXml('e', 100)), 520);
      await waitForReplies(home, 1);
      const text = read(home);
      assert.ok(text.startsWith(full), 'the old text stays whole at the start');
      assert.match(text.slice(limit), new RegExp(`^${runStart}`));
      // Reported once, after the first line, although every line since tried again.
      const failures = text.match(/\]\[noteLogFile\]\[NOTICE\] Log file rotation failed, writing on in [^\r]*windows-service\.txt: [^\r]+\r\n/g) ?? [];
      assert.equal(failures.length, 1, text.slice(limit));
      assert.equal(read(home, 1), 'old copy 1\n');
      assert.equal(read(home, 2), 'old copy 2\n');

      rmSync(logPath(home, 3), { recursive: true });
      assert.equal(await postXml(service, bigXml('f', 100)), 520);
      await waitForReplies(home, 2);
      // The first write after the folder went (the request's lines, written together) is
      // the last of the old file, which moved whole to copy 1 with every line written while
      // renaming failed.
      const copy = read(home, 1);
      assert.ok(copy.startsWith(text), 'copy 1 is the old file');
      assert.match(copy.slice(text.length), new RegExp(`^\\[[^\\]]+\\]\\[requestHandler\\]\\[NOTICE\\]  o Received incoming request\r\n[^]*<big>${'f'.repeat(100)}</big>[^]*\\[writeResponse\\]\\[NOTICE\\] Writing response: 520 \\(Connection failed\\)\n\r\n$`),
        'and the next request whole');
      assert.match(read(home), new RegExp(`^${dateLine}\\[[^\\]]+\\]\\[noteLogFile\\]\\[NOTICE\\] Log file rotation works again\r\n`),
        'which starts with its date and says first that rotation works again');
      assert.equal(read(home, 2), 'old copy 1\n');
      assert.equal(read(home, 3), 'old copy 2\n');
    } finally {
      await service.stop();
    }
  });

  test('writes that fail (a full disk) are said once on the console, and so is their end', { skip: emulator ? 'POSIX file size limit' : false }, async () => {
    const home = newHome();
    // A file size limit stands in for a full disk: writes past it fail (EFBIG) rather than
    // end the process, as the service ignores SIGXFSZ (the launcher leaves it at its default).
    const fileLimit = 256 * 1024;
    const launcher = ['prlimit', `--fsize=${fileLimit}:unlimited`];
    const service = await startService({ home, hrsproxy: '127.0.0.1:9', launcher });
    const failed = / noteLogFile ▶ NOTICE {2}Writing the log file failed, lines are lost until it works again: write: [^\n]+\n/g;
    const works = / noteLogFile ▶ NOTICE {2}Writing the log file works again; the line it failed in may be cut\n/g;
    const count = (pattern) => (service.output().stderr.match(pattern) ?? []).length;
    try {
      // Eight dumps of 64 KiB reach the limit half-way.
      for (let n = 0; n < 8; n++) assert.equal(await postXml(service, bigXml(String(n), 64 * 1024)), 520);
      await waitFor(() => count(failed) > 0, { what: 'the failure on the console' });
      assert.equal(count(failed), 1, 'said once, not for each line lost');
      assert.equal(statSync(logPath(home)).size, fileLimit);

      execFileSync('prlimit', ['--pid', String(service.child.pid), '--fsize=unlimited:unlimited']);
      assert.equal(await postXml(service, bigXml('after', 1)), 520);
      await waitFor(() => count(works) > 0, { what: 'the end of the failure on the console' });
      assert.equal(count(failed), 1);
      assert.equal(count(works), 1);
      assert.match(read(home).slice(fileLimit), /<big>after<\/big>/, 'the file takes lines again');
    } finally {
      await service.stop();
    }
  });

  test('a log file that exists keeps its permissions', async () => {
    const home = newHome();
    writeFileSync(logPath(home), 'earlier run\r\n');
    chmodSync(logPath(home), 0o640);
    const service = await startService({ home });
    try {
      await waitFor(() => read(home).includes('Starte HTTP-Server...'), { what: 'the start-up lines' });
    } finally {
      await service.stop();
    }
    assert.equal(mode(logPath(home)), 0o640);
    assert.ok(read(home).startsWith('earlier run\r\n['));
  });
});
