// Black-box tests of the graceful stop of the console program: on SIGTERM or SIGINT (POSIX),
// or Ctrl+C (Wine turns SIGINT into it), the listening socket and idle connections close at
// once, a request held by the HRSProxy still gets its full reply, the program ends with
// status 0 and the log says so; a request that outlasts the grace, or that a second request
// to stop finds still running, is cut without a reply. The stop of the Windows service is in
// windows_service.test.mjs.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';

import { RawConnection, canConnect, emulator, logFilePath, startService, waitFor } from './lib/harness.mjs';
import { frame, startFakeHrsProxy } from './lib/fake_hrsproxy.mjs';
import { postRequest, startSlowStandin } from './lib/held_request.mjs';

// Each of `lines` is in the log, after the one before it.
function assertInOrder(log, lines) {
  let at = 0;
  for (const line of lines) {
    const found = log.indexOf(line, at);
    assert.ok(found >= 0, `${JSON.stringify(line)} after position ${at} in:\n${log.slice(log.indexOf('Starte'))}`);
    at = found + line.length;
  }
}

function exitOf(child) {
  return new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
}

// Under Wine the signal reaches the program as Ctrl+C; SIGTERM ends a Wine process at once.
const signals = emulator ? ['SIGINT'] : ['SIGTERM', 'SIGINT'];

describe('graceful stop', () => {
  for (const signal of signals) {
    test(`on ${signal}: the request in flight gets its full reply, idle connections and the port close, status 0`, async () => {
      // The HRSProxy answers, in two pieces, only once the test has seen the stop begin.
      let release;
      const released = new Promise((resolve) => { release = resolve; });
      const answer = frame('<answer>held until the stop</answer>');
      const peer = await startFakeHrsProxy(() => [{ until: released }, { send: answer.subarray(0, 12) }, { pauseMs: 50 },
        { send: answer.subarray(12) }]);
      const service = await startService({ hrsproxy: peer.address });
      try {
        const idle = await RawConnection.open(service.port);
        const reply = postRequest(service.port);
        await waitFor(() => service.output().stderr.includes('Reading response length'), { what: 'the request at the HRSProxy' });
        const exited = exitOf(service.child);
        service.child.kill(signal);

        await waitFor(() => service.output().stderr.includes('Beende HTTP-Server'), { what: 'the stop line' });
        await idle.waitForClose();
        assert.equal(idle.received, '', 'an idle connection is closed without a reply');
        assert.equal(await canConnect(service.port), false, 'the port closes while the request runs');
        release();

        const { status, connection, record } = await reply;
        assert.equal(status, 200);
        assert.equal(connection, 'close');
        assert.deepEqual(record, { status: 200, message: 'OK', xml: '<answer>held until the stop</answer>' });
        assert.deepEqual(await exited, { code: 0, signal: null });

        const log = readFileSync(logFilePath(service.home), 'utf8');
        assertInOrder(log, ['][main][NOTICE] Beende HTTP-Server, laufende Anfragen: 1\r\n',
          '][writeResponse][NOTICE] Writing response: 200 (OK)', '][main][NOTICE] HTTP-Server beendet\r\n']);
        assert.ok(!log.includes('abgebrochene Anfragen'), 'nothing was cut');
      } finally {
        service.child.kill('SIGKILL');
        release();
        await peer.stop();
      }
    });
  }

  // A request that the HRSProxy holds for a minute is cut, either when the grace is over
  // (3 s at scale 0.1) or on a second request during the full grace of 30 s.
  const cuts = [
    { name: 'a request that outlasts the grace is cut: the program ends with status 0 and says so',
      env: { SELVANO_TEST_TIME_SCALE: '0.1' }, again: false, line: 'Wartezeit abgelaufen, abgebrochene Anfragen: 1' },
    { name: 'a second request during the grace cuts at once, and says so',
      env: {}, again: true, line: 'Erneute Stoppanforderung, abgebrochene Anfragen: 1' },
  ];
  for (const cut of cuts) {
    test(cut.name, async () => {
      const standin = await startSlowStandin(60000);
      const service = await startService({ hrsproxy: standin.address, env: cut.env });
      try {
        const reply = postRequest(service.port);
        await waitFor(() => service.output().stderr.includes('Reading response length'), { what: 'the request at the HRSProxy' });
        const exited = exitOf(service.child);
        service.child.kill(signals[0]);
        if (cut.again) {
          await waitFor(() => service.output().stderr.includes('Beende HTTP-Server'), { what: 'the stop line' });
          service.child.kill(signals[0]);
        }
        // Within half the full grace, and long before the stand-in's minute.
        await waitFor(() => service.child.exitCode !== null || service.child.signalCode !== null,
          { timeoutMs: 15000, what: 'the program to end' });
        assert.deepEqual(await exited, { code: 0, signal: null });
        assert.ok((await reply).error, 'the cut request gets no reply');
        const log = readFileSync(logFilePath(service.home), 'utf8');
        assertInOrder(log, ['][main][NOTICE] Beende HTTP-Server, laufende Anfragen: 1\r\n', `][main][NOTICE] ${cut.line}\r\n`,
          '][requestHandler][NOTICE]  o Request cut by the server\'s stop: no response written\r\n',
          '][main][NOTICE] HTTP-Server beendet\r\n']);
        assert.ok(!/Writing response|Answered 500|failed at/.test(log), 'the cut request logs no reply and no failure');
      } finally {
        service.child.kill('SIGKILL');
        standin.stop();
      }
    });
  }

  test('without connections the program ends at once with status 0', async () => {
    const service = await startService();
    const exited = exitOf(service.child);
    service.child.kill(signals[0]);
    assert.deepEqual(await exited, { code: 0, signal: null });
    const log = readFileSync(logFilePath(service.home), 'utf8');
    assert.match(log, /\]\[main\]\[NOTICE\] Beende HTTP-Server, laufende Anfragen: 0\r\n.*\]\[main\]\[NOTICE\] HTTP-Server beendet\r\n$/);
  });
});
