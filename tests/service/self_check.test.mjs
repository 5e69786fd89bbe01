// Black-box tests of the self-check (-check): one line per check with OK or the cause, and
// the exit status that a deployment tool or monitoring reads.
import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import {
  emulator, freePort, loggedFilePath, makeHomeDrive, programPath, runToExit, servicePath, startService, startStandin,
} from './lib/harness.mjs';

const timeoutMs = emulator ? 60000 : 30000;

// Runs the check with `args` and a home drive; resolves with its status and its lines.
async function runCheck(args, { home = makeHomeDrive() } = {}) {
  const { code, stdout, stderr } = await runToExit(servicePath, ['-check', ...args], { env: { HOMEDRIVE: home }, timeoutMs });
  const lines = stdout.split(/\r?\n/).filter((l) => l !== '');
  return { code, lines, stderr, report: stdout };
}

// The line that begins with the verdict and subject, such as 'FEHLER  HRSProxy'.
function lineOf(check, start) {
  const found = check.lines.find((l) => l.startsWith(start));
  assert.ok(found, `no line starting with ${JSON.stringify(start)} in:\n${check.report}`);
  return found;
}

describe('the self-check', () => {
  const cleanups = [];
  after(async () => { for (const cleanup of cleanups.reverse()) await cleanup(); });

  test('with the service running and the HRSProxy answering every check passes, and the log stays as it was', async () => {
    const standin = await startStandin();
    cleanups.push(standin.stop);
    const service = await startService({ hrsproxy: standin.address });
    cleanups.push(service.stop);
    const args = [`-bind=127.0.0.1:${service.port}`, `-hrsproxy=${standin.address}`];
    const check = await runCheck(args, { home: service.home });
    assert.equal(check.code, 0, check.report);
    assert.equal(check.lines[0], 'Selbsttest von selvano-gkt-proxy');
    assert.match(lineOf(check, 'OK      Programm'), /^OK {6}Programm: selvano-gkt-proxy 1\.0\.3 vom 2016-09-08, Build \S+ \S+ \S+ \S+$/);
    assert.ok(lineOf(check, 'OK      Logdatei').startsWith(`OK      Logdatei ${loggedFilePath(service.home)}: lässt sich öffnen und schreiben (`));
    assert.equal(lineOf(check, 'OK      Port'), `OK      Port 127.0.0.1:${service.port}: der Dienst läuft und antwortet (Version 1.0.3)`);
    assert.match(lineOf(check, 'OK      HRSProxy'), new RegExp(`^OK {6}HRSProxy ${standin.address}: antwortet mit Version 2\\.3\\.1 \\(in \\d+ ms\\)$`));
    assert.match(check.lines.at(-1), /^Ergebnis: alle \d Prüfungen bestanden$/);
    assert.ok(check.lines.slice(1, -1).every((l) => l.startsWith('OK      ')), check.report);
    assert.ok(!service.output().stderr.includes('Received incoming request'), 'the check goes to the HRSProxy itself, not through the service');
  });

  test('a port that another program holds is named with that program', async () => {
    const port = await freePort();
    const holder = net.createServer((socket) => socket.destroy());
    await new Promise((resolve) => holder.listen(port, '127.0.0.1', resolve));
    cleanups.push(() => new Promise((resolve) => holder.close(resolve)));
    const standin = await startStandin();
    cleanups.push(standin.stop);
    const check = await runCheck([`-bind=127.0.0.1:${port}`, `-hrsproxy=${standin.address}`]);
    assert.equal(check.code, 1, check.report);
    const line = lineOf(check, 'FEHLER  Port');
    assert.match(line, new RegExp(`^FEHLER  Port 127\\.0\\.0\\.1:${port}: nicht nutzbar, .+\\. Ursache: Port ${port} wird bereits von einem anderen Programm benutzt`));
    // Wine's TCP table names no owning process.
    if (!emulator) assert.ok(line.includes(`: node (PID ${process.pid})`), line);
    assert.match(line, /Beenden Sie das andere Programm oder geben Sie dem Dienst mit -bind einen anderen Port\.$/);
    assert.equal(check.lines.at(-1), `Ergebnis: 1 von ${check.lines.length - 2} Prüfungen fehlgeschlagen`);
  });

  test('a free port means the service does not run', async () => {
    const port = await freePort();
    const standin = await startStandin();
    cleanups.push(standin.stop);
    const check = await runCheck([`-bind=127.0.0.1:${port}`, `-hrsproxy=${standin.address}`]);
    assert.equal(check.code, 1, check.report);
    assert.equal(lineOf(check, 'FEHLER  Port'), `FEHLER  Port 127.0.0.1:${port}: frei, der Dienst läuft nicht. Starten Sie ihn (Windows-Dienst: sc start selvano-gkt-proxy).`);
  });

  // Each fault of the HRSProxy gives the step that failed and its reason. The HRSProxy
  // that never answers takes the check's whole 10 s bound.
  const faults = [
    { name: 'refused', args: ['--fault', 'refuse'], line: /^FEHLER {2}HRSProxy \S+: 520 Connection failed \(connect: [^)]+\)\. Läuft der UVRA Client \(HRSProxy\) und ist die Adresse richtig\?/ },
    { name: 'bad length', args: ['--fault', 'bad-length'], line: /^FEHLER {2}HRSProxy \S+: 523 read length: Invalid length: 12ab5678 \(invalid syntax\)\. Der HRSProxy antwortet nicht im erwarteten Format/ },
    { name: 'short answer', args: ['--fault', 'short'], line: /^FEHLER {2}HRSProxy \S+: 524 Error reading response \(read answer: the HRSProxy closed the connection, \d+ of \d+ bytes read\)\. Der HRSProxy hat die Verbindung beendet/ },
    { name: 'silent', args: ['--delay-ms', '120000'], line: /^FEHLER {2}HRSProxy \S+: 522 Error reading length \(read length: timed out after 10 s, 0 of 8 bytes read\)\. Der HRSProxy hat die Verbindung beendet oder antwortet nicht/ },
  ];
  for (const fault of faults) {
    test(`an HRSProxy that fails (${fault.name}) fails its check with the step and the reason`, async () => {
      const standin = await startStandin(fault.args);
      cleanups.push(standin.stop);
      const check = await runCheck([`-bind=127.0.0.1:${await freePort()}`, `-hrsproxy=${standin.address}`]);
      assert.equal(check.code, 1, check.report);
      assert.match(lineOf(check, 'FEHLER  HRSProxy'), fault.line);
      assert.ok(lineOf(check, 'FEHLER  HRSProxy').includes(standin.address));
    });
  }

  test('a slow HRSProxy that answers within the bound passes, with the time it took', async () => {
    const standin = await startStandin(['--fault', 'slow']);
    cleanups.push(standin.stop);
    const check = await runCheck([`-bind=127.0.0.1:${await freePort()}`, `-hrsproxy=${standin.address}`]);
    assert.match(lineOf(check, 'OK      HRSProxy'), /: antwortet mit Version 2\.3\.1 \(in \d+ ms\)$/);
  });

  test('a missing log folder is named, and nothing is created', async () => {
    const home = makeHomeDrive({ withLogFolder: false });
    const check = await runCheck([`-bind=127.0.0.1:${await freePort()}`, `-hrsproxy=127.0.0.1:${await freePort()}`], { home });
    assert.equal(check.code, 1, check.report);
    const folder = path.dirname(loggedFilePath(home)).replaceAll('/', emulator ? '\\' : '/');
    assert.equal(lineOf(check, 'FEHLER  Logdatei'),
      `FEHLER  Logdatei ${loggedFilePath(home)}: der Ordner ${emulator ? programPath(path.join(home, 'ProgramData', 'selvano-gkt-proxy')) : folder} fehlt. ` +
      'Legen Sie ihn mit seinen Zugriffsrechten an (siehe Handbuch) oder installieren Sie das Paket neu.');
  });

  test('with a routing file the rule for the user who runs the check is named, and its HRSProxy asked', async () => {
    const standin = await startStandin();
    cleanups.push(standin.stop);
    const folder = mkdtempSync(path.join(os.tmpdir(), 'selvano-routes-'));
    cleanups.push(() => rmSync(folder, { recursive: true, force: true }));
    const file = path.join(folder, 'hrsproxy-routes.txt');
    const me = os.userInfo().username;
    writeFileSync(file, `# test\nuser someone-else 127.0.0.1:1\nuser ${me} ${standin.address}\n* 127.0.0.1:2\n`);
    const check = await runCheck([`-bind=127.0.0.1:${await freePort()}`, `-hrsproxy-routes=${programPath(file)}`]);
    if (emulator) {
      // Wine fails the session's client-name call: the check has no session to route, says
      // so, and asks no HRSProxy in its name.
      assert.match(lineOf(check, 'FEHLER  Routing-Datei'),
        /\(3 Regeln\): die eigene Sitzung ist nicht zu ermitteln: WTSQuerySessionInformation WTSClientName /);
      assert.ok(!check.lines.some((l) => l.includes(`HRSProxy ${standin.address}`)), 'no HRSProxy is asked');
      return;
    }
    assert.match(lineOf(check, 'OK      Routing-Datei'), new RegExp(
      `^OK {6}Routing-Datei .+hrsproxy-routes\\.txt \\(3 Regeln\\): für Benutzer ${me}(, [^,]+)*, Sitzung \\d+ gilt Zeile 3, ` +
      `user ${me} ${standin.address}, HRSProxy ${standin.address}$`, 'i'));
    assert.match(lineOf(check, 'OK      HRSProxy'), new RegExp(`^OK {6}HRSProxy ${standin.address}: antwortet mit Version 2\\.3\\.1`));

    writeFileSync(file, 'user someone-else 127.0.0.1:1\n');
    const unmatched = await runCheck([`-bind=127.0.0.1:${await freePort()}`, `-hrsproxy-routes=${programPath(file)}`]);
    assert.match(lineOf(unmatched, 'FEHLER  Routing-Datei'), /\(1 Regel\): keine Regel passt für Benutzer .+\. Ergänzen Sie eine Regel/);
    assert.ok(!unmatched.lines.some((l) => l.includes('HRSProxy 127.0.0.1')), 'no HRSProxy is asked');
  });

  test('a routing file with a bad line is named with the line', async () => {
    const folder = mkdtempSync(path.join(os.tmpdir(), 'selvano-routes-'));
    cleanups.push(() => rmSync(folder, { recursive: true, force: true }));
    const file = path.join(folder, 'hrsproxy-routes.txt');
    writeFileSync(file, 'usr alice 127.0.0.1:1\n');
    const bad = await runCheck([`-bind=127.0.0.1:${await freePort()}`, `-hrsproxy-routes=${programPath(file)}`]);
    assert.match(lineOf(bad, 'FEHLER  Routing-Datei'), /line 1: unknown attribute "usr"/);
  });
});
