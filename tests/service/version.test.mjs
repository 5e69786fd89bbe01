// Black-box tests of GET /version: the record byte for byte, whatever the request.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { mkdtempSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import { emulator, loggedFilePath, programPath, startService, waitFor } from './lib/harness.mjs';

// GET /version with the given header fields; resolves with the diagnosis header, if any.
function diagnosisOf(port, headers) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: '/version', headers, agent: false }, (reply) => {
      reply.resume();
      reply.on('end', () => resolve(reply.headers['x-selvano-diagnosis'] ?? null));
    }).on('error', reject);
  });
}

const versionRecord = '{"product":"selvano-gkt-proxy","version":"1.0.3","release_date":"2016-09-08"}';

describe('/version', () => {
  let service;
  before(async () => { service = await startService(); });
  after(async () => { await service?.stop(); });

  for (const [method, query, body] of [
    ['GET', '', undefined],
    ['POST', '', 'xml=<a/>'],
    ['PUT', '?x=1', 'anything'],
    ['DELETE', '', undefined],
    ['OPTIONS', '?popup=1', undefined],
  ]) {
    test(`${method} /version${query} answers with the version record`, async () => {
      const res = await fetch(`${service.url}/version${query}`, { method, body });
      assert.equal(res.status, 200);
      assert.equal(res.headers.get('content-type'), 'application/json');
      assert.equal(await res.text(), versionRecord);
    });
  }

  // The facts that the dialog's diagnosis shows beside the version, for its own page only.
  test('a header beside the record names the HRSProxy and the log file, for the service\'s own origin only', async () => {
    const own = await diagnosisOf(service.port, { Host: `localhost:${service.port}`, 'Sec-Fetch-Site': 'same-origin' });
    const facts = new URLSearchParams(own);
    assert.equal(facts.get('hrsproxy'), '127.0.0.1:7500');
    assert.equal(facts.get('logfile'), loggedFilePath(service.home));
    assert.equal(facts.has('user'), false, 'the user only with a routing file');
    assert.ok(!own.includes('+') && !own.includes('/'), own);
    for (const foreign of [{ Host: 'rebound.example' }, { 'Sec-Fetch-Site': 'cross-site' }, { Origin: 'https://evil.example' }]) {
      assert.equal(await diagnosisOf(service.port, foreign), null, JSON.stringify(foreign));
    }
  });

  test('with a routing file the header names the session\'s user and its rule\'s HRSProxy',
    { skip: emulator ? 'Wine names no owner of a connection' : false }, async () => {
      const file = path.join(mkdtempSync(path.join(os.tmpdir(), 'selvano-routes-')), 'hrsproxy-routes.txt');
      writeFileSync(file, 'user someone-else 127.0.0.1:1\n* 127.0.0.1:7600\n');
      const routed = await startService({ args: [`-hrsproxy-routes=${programPath(file)}`] });
      try {
        const facts = new URLSearchParams(await diagnosisOf(routed.port, {}));
        assert.equal(facts.get('hrsproxy'), '127.0.0.1:7600');
        assert.equal(facts.get('user'), os.userInfo().username);
      } finally {
        await routed.stop();
      }
    });

  test('answering /version writes no log line', async () => {
    const { stdout: stdoutBefore, stderr: stderrBefore } = service.output();
    const added = () => {
      const { stdout, stderr } = service.output();
      return stderr.slice(stderrBefore.length) + stdout.slice(stdoutBefore.length);
    };
    await (await fetch(`${service.url}/version`)).text();
    await (await fetch(`${service.url}/nothing-logged-marker`)).text();
    // The page's line for the marker comes after anything that /version would have logged.
    await waitFor(() => added().includes('indexHandler'), { what: 'the log line of the marker request' });
    assert.doesNotMatch(added(), /version/i);
  });
});
