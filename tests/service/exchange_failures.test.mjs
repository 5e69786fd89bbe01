// Black-box tests of the reason line of a failed exchange with the HRSProxy: for each fault
// of the stand-in and for a name that does not resolve, one DEBUG line from requestHandler
// names the address, the step, the reason and what arrived, on the console and in the log
// file, while the reply keeps its fixed text.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, describe, test } from 'node:test';

import { freePort, logFilePath, spawnProgram, standinPath, startService, waitFor } from './lib/harness.mjs';

// POST /request with <a/>; the reply's JSON record.
async function postXml(service) {
  const res = await fetch(`${service.url}/request`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: 'xml=%3Ca%2F%3E',
  });
  return res.json();
}

// Starts the stand-in with a fault and waits until it holds its port; stopped by PID.
async function startStandin(fault) {
  const port = await freePort();
  const child = spawnProgram(standinPath, ['--listen', `127.0.0.1:${port}`, ...(fault ? ['--fault', fault] : [])]);
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  await waitFor(() => out.includes(`127.0.0.1:${port}`), { what: `the stand-in with ${fault} on port ${port}` });
  return { address: `127.0.0.1:${port}`, stop: () => child.kill() };
}

const reasonLines = (text) => text.split('\n').filter((line) => line.includes('Exchange with '));

describe('the reason of a failed exchange in the log', () => {
  const running = [];
  after(() => { for (const stop of running) stop(); });

  const cases = [
    { fault: 'refuse', reply: { status: 520, message: 'Connection failed', xml: '' },
      reason: /^connect: .*refused/i },
    { fault: 'close-early', reply: { status: 522, message: 'Error reading length', xml: '' },
      reason: /^read length: the HRSProxy closed the connection, 0 of 8 bytes read$/ },
    { fault: 'bad-length', reply: { status: 523, message: 'Invalid length: 12ab5678 (invalid syntax)', xml: '' },
      reason: /^read length: Invalid length: 12ab5678 \(invalid syntax\)$/ },
    { fault: 'short', reply: { status: 524, message: 'Error reading response', xml: '' },
      reason: /^read answer: the HRSProxy closed the connection, (\d+) of (\d+) bytes read$/,
      check: ([, read, announced]) => assert.equal(Number(read), Math.floor(Number(announced) / 2)) },
    { fault: 'slow', reply: { status: 200, message: 'OK' } },
    // A name with an empty label: the system refuses it without asking any name server.
    { name: 'hrsproxy..invalid', address: 'hrsproxy..invalid:7500',
      reply: { status: 520, message: 'Connection failed', xml: '' }, reason: /^lookup: \S.*$/ },
  ];

  for (const c of cases) {
    test(c.fault ? `the stand-in's fault ${c.fault}` : `the unknown host name ${c.name}`, async () => {
      const standin = c.fault ? await startStandin(c.fault) : null;
      if (standin) running.push(standin.stop);
      const address = standin?.address ?? c.address;
      const service = await startService({ hrsproxy: address });
      try {
        const reply = await postXml(service);
        for (const [key, value] of Object.entries(c.reply)) assert.equal(reply[key], value, key);
        const replyLine = await waitFor(() => service.output().stderr.split('\n').find((l) => l.includes('Writing response: ')),
          { what: 'the reply line' });
        assert.match(replyLine, new RegExp(`NOTICE  Writing response: ${c.reply.status} \\(${c.reply.message.replace(/[()]/g, '\\$&')}\\)$`));
        const consoleLines = reasonLines(service.output().stderr);
        if (!c.reason) return assert.deepEqual(consoleLines, []);

        assert.equal(consoleLines.length, 1, consoleLines.join('\n'));
        const prefix = ` requestHandler ▶ DEBUG  Exchange with ${address} failed at `;
        const at = consoleLines[0].indexOf(prefix);
        assert.ok(at > 0, consoleLines[0]);
        const reason = consoleLines[0].slice(at + prefix.length);
        const match = reason.match(c.reason);
        assert.ok(match, reason);
        c.check?.(match);
        const fileLines = await waitFor(() => {
          const found = reasonLines(readFileSync(logFilePath(service.home), 'latin1'));
          return found.length > 0 && found;
        }, { what: 'the reason line in the log file' });
        assert.ok(fileLines[0].endsWith(`[requestHandler][DEBUG] Exchange with ${address} failed at ${reason}\r`), fileLines[0]);
      } finally {
        await service.stop();
        standin?.stop();
      }
    });
  }
});
