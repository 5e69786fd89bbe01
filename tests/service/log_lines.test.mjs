// Black-box tests of what the log tells an operator beyond the requests: the date lines at
// start and at midnight, a log file that follows its path when it is deleted, moved or
// replaced, and XML dumps that stay together while many requests run at once.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, renameSync, rmSync, statSync, unlinkSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { after, describe, test } from 'node:test';

import { frame, startFakeHrsProxy } from './lib/fake_hrsproxy.mjs';
import { emulator, logFilePath, makeHomeDrive, startService, waitFor } from './lib/harness.mjs';

const time = String.raw`\d\d:\d\d:\d\d\.\d{3}`;
const isoDate = String.raw`(\d{4}-\d\d-\d\d)T\d\d:\d\d:\d\d(?:Z|[+-]\d\d:\d\d)`;
const consoleDateLine = new RegExp(`^ ${time} dateLine ▶ NOTICE  Date: ${isoDate}$`, 'gm');
const fileDateLine = new RegExp(`^\\[${time}\\]\\[dateLine\\]\\[NOTICE\\] Date: ${isoDate}\\r$`, 'gm');

const readLog = (home) => readFileSync(logFilePath(home), 'latin1');
const dates = (text, pattern) => [...text.matchAll(pattern)].map((m) => m[1]);

// POST /request with the XML in the form; resolves with the record's status.
function postXml(port, xml) {
  const payload = `xml=${encodeURIComponent(xml)}`;
  return new Promise((resolve, reject) => {
    const request = http.request({
      host: '127.0.0.1', port, method: 'POST', path: '/request', agent: false,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': Buffer.byteLength(payload) },
    }, (reply) => {
      let text = '';
      reply.on('data', (d) => { text += d; });
      reply.on('end', () => resolve(JSON.parse(text).status));
    });
    request.setTimeout(20000, () => request.destroy(new Error('no answer to the request')));
    request.on('error', reject);
    request.end(payload);
  });
}

describe('date lines', () => {
  test('the first line of a run in each destination names the date with its UTC offset', async () => {
    const home = makeHomeDrive();
    writeFileSync(logFilePath(home), 'earlier run\r\n');
    const service = await startService({ home });
    try {
      await waitFor(() => readLog(home).includes('Starte HTTP-Server...'), { what: 'the start-up lines in the file' });
      await waitFor(() => service.output().stderr.includes('Starte HTTP-Server...'), { what: 'the start-up lines on the console' });
      const run = readLog(home).slice('earlier run\r\n'.length);
      assert.match(run, new RegExp(`^\\[${time}\\]\\[dateLine\\]\\[NOTICE\\] Date: ${isoDate}\\r\\n\\[${time}\\]\\[main\\]\\[NOTICE\\] selvano-gkt-proxy 1\\.0\\.3\\r\\n`));
      assert.match(service.output().stderr, new RegExp(`^ ${time} dateLine ▶ NOTICE  Date: ${isoDate}\\n ${time} main ▶ NOTICE  selvano-gkt-proxy 1\\.0\\.3\\n`));
      const today = new Date();
      const local = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;
      // The service's zone is this process's (under Wine, its own idea of it): compare loosely.
      const [date] = dates(run, fileDateLine);
      assert.ok(Math.abs(Date.parse(date) - Date.parse(local)) <= 86400000, `${date} is about today, ${local}`);
      assert.equal(dates(run, fileDateLine).length, 1, 'one date line');
    } finally {
      await service.stop();
    }
  });

  // The process's zone is set so that its midnight comes a few seconds after the start. A
  // Windows build reads its zone from the system, not from TZ.
  test('the first line after midnight comes after a date line of the new day', { skip: emulator ? 'TZ sets no zone under Wine' : false }, async () => {
    const home = makeHomeDrive();
    const now = new Date();
    const utcSecond = now.getUTCHours() * 3600 + now.getUTCMinutes() * 60 + now.getUTCSeconds();
    let east = (86400 - 4 - utcSecond) % 86400; // the zone's clock reads 23:59:56 now
    if (east > 43200) east -= 86400;
    const west = -east; // POSIX TZ counts the other way round
    const abs = Math.abs(west);
    const tz = `XXX${west < 0 ? '-' : '+'}${Math.floor(abs / 3600)}:${String(Math.floor(abs / 60) % 60).padStart(2, '0')}:${String(abs % 60).padStart(2, '0')}`;
    const service = await startService({ home, env: { TZ: tz } });
    try {
      // Requests until one is logged after midnight: a reply line after the second date line.
      await waitFor(async () => {
        await new Promise((resolve) => http.get(`${service.url}/request`, (r) => { r.resume(); r.on('end', resolve); }));
        const text = readLog(home);
        return dates(text, fileDateLine).length === 2 && text.slice(text.lastIndexOf('[dateLine]')).includes('Writing response')
          && dates(service.output().stderr, consoleDateLine).length === 2;
      }, { timeoutMs: 15000, intervalMs: 250, what: 'a request logged after midnight' });
      for (const [text, pattern] of [[readLog(home), fileDateLine], [service.output().stderr, consoleDateLine]]) {
        const [first, second] = dates(text, pattern);
        assert.equal(Date.parse(second) - Date.parse(first), 86400000, `${first} then ${second}`);
        // Every line before the second date line is of the first day, every line after it of the second.
        const [before, afterwards] = text.split(/^.*Date: .*$/m).slice(1);
        for (const t of before.match(/\d\d:\d\d:\d\d\.\d{3}/g)) assert.ok(t.startsWith('23:59'), `${t} before midnight`);
        for (const t of afterwards.match(/\d\d:\d\d:\d\d\.\d{3}/g)) assert.ok(t.startsWith('00:00'), `${t} after midnight`);
      }
    } finally {
      await service.stop();
    }
  });
});

describe('a log file that is deleted, moved or replaced while the service runs', () => {
  const homes = [];
  after(() => { for (const home of homes) rmSync(home, { recursive: true, force: true }); });

  const changes = [
    { name: 'deleted', change: (file) => unlinkSync(file), left: () => null },
    { name: 'moved away', change: (file) => renameSync(file, `${file}.support`), left: (file) => readFileSync(`${file}.support`, 'latin1') },
    {
      name: 'replaced',
      change: (file) => { renameSync(file, `${file}.old`); writeFileSync(file, 'put here by the operator\r\n'); },
      left: (file) => readFileSync(`${file}.old`, 'latin1'),
    },
  ];
  for (const { name, change, left } of changes) {
    test(`${name}: the service opens the file at the path anew, for its own account only, and says so there`, async () => {
      const home = makeHomeDrive();
      homes.push(home);
      const file = logFilePath(home);
      const service = await startService({ home, hrsproxy: '127.0.0.1:9' });
      try {
        await waitFor(() => readLog(home).includes('Starte HTTP-Server...'), { what: 'the start-up lines' });
        change(file);
        // The file is checked once a second at most; each request is marked by its XML.
        let n = 0;
        await waitFor(async () => {
          assert.equal(await postXml(service.port, `<after n="${n++}"/>`), 520);
          return existsSync(file) && readLog(home).includes('<after n=');
        }, { timeoutMs: emulator ? 30000 : 10000, intervalMs: 200, what: 'a request logged in the file at the path' });
        const text = readLog(home);
        if (name === 'replaced') assert.ok(text.startsWith('put here by the operator\r\n'), 'the operator\'s file is kept and appended to');
        assert.match(text, new RegExp(`\\[${time}\\]\\[noteLogFile\\]\\[NOTICE\\] Opened the log file anew at [^\\r]*windows-service\\.txt: the file open before was moved, deleted or replaced\\r\\n`));
        await waitFor(() => / noteLogFile ▶ NOTICE {2}Opened the log file anew at /.test(service.output().stderr), { what: 'the line on the console' });
        // Nothing is lost that the old file did not take: the requests' numbers run on.
        const before = left(file) ?? '';
        const numbers = [...(before + text).matchAll(/<after n="(\d+)"\/>\n\r\n/g)].map((m) => Number(m[1]));
        // What went to the deleted file in the second before the change was noticed is gone.
        const first = name === 'deleted' ? numbers[0] : 0;
        const expected = Array.from({ length: n - first }, (_, i) => first + i);
        assert.deepEqual(numbers.sort((a, b) => a - b), expected, 'every request\'s dump once, and whole');
        if (!emulator && name !== 'replaced') assert.equal(statSync(file).mode & 0o777, 0o600);
        if (before) assert.ok(before.includes('Starte HTTP-Server...'), 'the old file keeps the lines from before');
      } finally {
        await service.stop();
      }
    });
  }
});

describe('XML dumps of concurrent requests', () => {
  let peer;
  let service;
  let home;
  after(async () => {
    await service?.stop();
    await peer?.stop();
  });

  test('stay together from START to END in the file and on the console', async () => {
    // The answer repeats the request, so each dump pair names its request.
    peer = await startFakeHrsProxy((request) => [{ pauseMs: 5 }, { send: frame(`<answer>${request.subarray(8).toString('latin1')}</answer>`) }]);
    home = makeHomeDrive();
    service = await startService({ home, hrsproxy: peer.address });
    const rounds = 5;
    const concurrent = 20;
    for (let round = 0; round < rounds; round++) {
      const statuses = await Promise.all(Array.from({ length: concurrent }, (_, i) => {
        const lines = Array.from({ length: 20 }, (_, l) => `<line r="${round}" i="${i}" l="${l}">${'x'.repeat(200)}</line>`).join('\n');
        return postXml(service.port, `<req id="${round}-${i}">\n${lines}\n</req>`);
      }));
      assert.deepEqual(statuses, Array(concurrent).fill(200));
    }
    const total = rounds * concurrent;
    const dumpLine = (kind) => new RegExp(`===== ${kind} XML (START|END) =====`);
    await waitFor(() => (readLog(home).match(/===== RESPONSE XML END =====/g) ?? []).length === total, { what: 'every dump in the file' });
    await waitFor(() => (service.output().stderr.match(/===== RESPONSE XML END =====/g) ?? []).length === total, { what: 'every dump on the console' });

    for (const [where, text, linePrefix] of [
      ['file', readLog(home), new RegExp(`^\\[${time}\\]\\[requestHandler\\]\\[DEBUG\\] `)],
      ['console', service.output().stderr, new RegExp(`^ ${time} requestHandler ▶ DEBUG  `)],
    ]) {
      const lines = text.split('\n');
      let dumps = 0;
      for (let i = 0; i < lines.length; i++) {
        const start = lines[i].match(/===== (REQUEST|RESPONSE) XML START =====/);
        if (!start) continue;
        dumps++;
        assert.match(lines[i], linePrefix, `${where}: the START line keeps its layout`);
        // The XML's first line follows at once in a line of its own record, then the XML's
        // 21 further lines, then the END line: nothing of another request between them.
        const id = lines[i + 2].match(/^(?:<answer>)?<req id="(\d+-\d+)">/)?.[1];
        assert.ok(id, `${where}: ${lines[i + 2]} opens a request`);
        const [round, index] = id.split('-');
        for (let l = 0; l < 20; l++) assert.ok(lines[i + 3 + l].startsWith(`<line r="${round}" i="${index}" l="${l}">`), `${where}: line ${l} of ${id}`);
        assert.match(lines[i + 23], /^<\/req>/);
        // The message ends in a line feed: the file adds its carriage return on a line of its own.
        const end = where === 'file' ? i + 25 : i + 24;
        if (where === 'file') assert.equal(lines[i + 24], '\r');
        assert.match(lines[end] ?? '', dumpLine(start[1]), `${where}: the END line of ${id} follows its XML`);
        assert.match(lines[end], linePrefix, `${where}: the END line keeps its layout`);
      }
      assert.equal(dumps, 2 * total, `${where}: every dump seen`);
    }
  });
});
