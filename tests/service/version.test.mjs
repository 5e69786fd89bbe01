// Black-box tests of GET /version: the record byte for byte, whatever the request.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startService, waitFor } from './lib/harness.mjs';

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
