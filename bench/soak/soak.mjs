// The soak's load and its verdict; bench/soak.sh starts the service and calls this.
//
//   node bench/soak/soak.mjs SERVICE_PORT SERVICE_PID STANDIN_PROGRAM STANDIN_PORT LOG_FOLDER SECONDS
//
// Mixed load for SECONDS, a table row every minute, then the verdict; exits with 1 when
// the verdict is "failed". The load is paced, not as fast as it can go: the soak looks for
// leaks, lost log lines and failures over time, and must leave the machine's other work
// its share of the processors.
import path from 'node:path';

import { Clients } from './clients.mjs';
import { LogLines, sample } from './service_watch.mjs';
import { StandinCycle } from './standin_cycle.mjs';
import { Tally } from './tally.mjs';

const [servicePort, servicePid, standinProgram, standinPort, logFolder, seconds] = process.argv.slice(2);
const duration = Number(seconds) * 1000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Minutes of warming up (buffers, the allocator's pools) before the resident size must stay flat.
const warmUpMinutes = 5;
// How long the descriptors may take to come back once the load has ended: a connection
// still in its drain time after a closing reply.
const settleMs = 10_000;

const tally = new Tally();
const cycle = new StandinCycle(standinProgram, Number(standinPort));
const clients = new Clients({ port: Number(servicePort), tally, cycle });
// Beside the log folder, since a hard link stays on its file system.
const logLines = new LogLines(logFolder, path.join(path.dirname(logFolder), 'soak-held'));
const rows = [];

// The resident size is also taken every second: at a minute's mark it shows what happened to
// be in flight (two 2 MB answers more or less), while its smallest value in the minute, the
// memory the service holds at rest, is where a leak shows.
let restKiB = Infinity;
let peakKiB = 0;
function everySecond() {
  const { rssKiB } = sample(servicePid);
  restKiB = Math.min(restKiB, rssKiB);
  peakKiB = Math.max(peakKiB, rssKiB);
}

function row(label) {
  const s = sample(servicePid);
  const r = { label, ...s, restKiB: Math.min(restKiB, s.rssKiB), peakKiB: Math.max(peakKiB, s.rssKiB), logMiB: logLines.size() / 1048576, answers: tally.take() };
  restKiB = Infinity;
  peakKiB = 0;
  rows.push(r);
  const mib = (kib) => (kib / 1024).toFixed(1);
  const rss = `${mib(s.rssKiB)} (${mib(r.restKiB)}-${mib(r.peakKiB)})`.padStart(19);
  console.log(`${label.padEnd(6)} ${rss} ${String(s.fds).padStart(5)} ${String(s.threads).padStart(7)} ${r.logMiB.toFixed(1).padStart(8)}  ${r.answers}`);
  return r;
}

async function stopAll() {
  await clients.stop();
  await cycle.stop();
}
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => stopAll().then(() => process.exit(1)));
}

const baseline = sample(servicePid);
console.log(`soak: ${Number(seconds)} s; before the load: resident ${(baseline.rssKiB / 1024).toFixed(1)} MiB, ${baseline.fds} descriptors, ${baseline.threads} threads`);
console.log('minute  RSS MiB (min-max)   fds threads  log MiB  answers in the minute (kind:status=count)');
const cycling = cycle.run();
while (cycle.child === null) await sleep(50);
clients.start();

const began = Date.now();
const sampling = setInterval(everySecond, 1000);
// A burst of 2 MB answers rotates the log more than once a second.
const logPolling = setInterval(() => logLines.poll(), 250);
for (let minute = 1; Date.now() - began < duration; ++minute) {
  // A timer may fire a millisecond early, which must not cost the minute its row.
  const mark = Math.min(minute * 60_000, duration);
  while (Date.now() - began < mark) await sleep(mark - (Date.now() - began));
  if (mark === minute * 60_000) row(String(minute));
}
await stopAll();
await cycling;

// The load has ended: the descriptors come back as the last connections close.
let end = sample(servicePid);
for (let waited = 0; end.fds > baseline.fds && waited < settleMs; waited += 250) {
  await sleep(250);
  end = sample(servicePid);
}
await sleep(1000); // the last lines reach the file
clearInterval(sampling);
clearInterval(logPolling);
logLines.finish();
const last = row('end');

// ---------------------------------------------------------------------------------------
// Verdict

const failures = [];
const atRest = rows.filter((r, i) => i >= warmUpMinutes && r.label !== 'end').map((r) => r.restKiB);
let memory = `not judged: fewer than 3 minutes after the first ${warmUpMinutes}`;
if (atRest.length >= 3) {
  const growth = Math.max(...atRest) / Math.min(...atRest) - 1;
  memory = `at rest (each minute's smallest) ${(growth * 100).toFixed(1)} % between the lowest and the highest minute after minute ${warmUpMinutes}`;
  if (growth > 0.1) failures.push(`resident memory not flat: ${memory}`);
}
const maxRss = Math.max(...rows.map((r) => r.peakKiB));
if (last.fds > baseline.fds) failures.push(`descriptors: ${last.fds} at the end, ${baseline.fds} before the load`);
if (tally.unexpected > 0) failures.push(`${tally.unexpected} unexpected answers, for example: ${tally.examples.join('; ')}`);

// Each /request answer has its NOTICE lines: one on arrival, one for the answer.
const answered = new Map();
for (const [what, n] of tally.total) {
  const [kind, status] = what.split(' ');
  if ((kind === 'request' || kind === 'refused') && /^\d+$/.test(status)) {
    answered.set(Number(status), (answered.get(Number(status)) ?? 0) + n);
  }
}
const requests = [...answered.values()].reduce((a, b) => a + b, 0);
const { received, refused, written } = logLines.counts;
if (received !== requests) failures.push(`log: ${received} "Received incoming request" lines for ${requests} requests`);
if (refused !== (tally.total.get('refused 403') ?? 0)) failures.push(`log: ${refused} "Refused request" lines for ${tally.total.get('refused 403') ?? 0} refused requests`);
for (const status of new Set([...answered.keys(), ...written.keys()])) {
  const lines = written.get(status) ?? 0;
  const answers = answered.get(status) ?? 0;
  if (lines !== answers) failures.push(`log: ${lines} "Writing response: ${status}" lines for ${answers} answers with status ${status}`);
}
if (logLines.lost > 0) failures.push(`log: ${logLines.lost} times the log rotated so fast that files may have gone uncounted`);

console.log('');
console.log(`answers in total: ${[...tally.total].sort().map(([w, n]) => `${w.replace(' ', ':')}=${n}`).join(' ')}`);
console.log(`resident memory: largest ${(maxRss / 1024).toFixed(1)} MiB; ${memory}`);
console.log(`descriptors: ${baseline.fds} before the load, ${last.fds} at the end`);
console.log(`log: ${requests} requests, ${received} arrival lines, ${[...written].sort().map(([s, n]) => `${s}:${n}`).join(' ')} answer lines, ${logLines.rotations} rotations`);
if (failures.length === 0) {
  console.log('verdict: passed');
} else {
  console.log('verdict: failed');
  for (const failure of failures) console.log(`  - ${failure}`);
  process.exitCode = 1;
}
