// Unit tests of the mock client: it settles as the real client does, with the test's
// scripted answers, and keeps the real client's rules (checks, one at a time, abort, limit).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { createMockClient, GktClientError } from '../src/gkt-client.js';

const RECORD = { status: 200, message: 'OK', xml: '<answer/>' };
const REQUEST = { xml: '<r/>', requiresCard: true, cardType: 'Kind' };

function outcome(promise) {
  return promise.then((value) => ({ value }), (error) => ({ error }));
}

// A promise and the functions that settle it, for an answer the test gives later.
function later() {
  let resolve;
  const promise = new Promise((settle) => { resolve = settle; });
  return { promise, resolve };
}

describe('createMockClient', () => {
  const oops = new Error('oops');
  const answers = [
    { name: 'a record', respond: () => RECORD, value: RECORD },
    { name: 'a promise of a record', respond: async () => RECORD, value: RECORD },
    { name: 'a library code', respond: () => 'popup_closed', code: 'popup_closed' },
    { name: 'a promise of a dialog code', respond: async () => 'status520', code: 'status520' },
    { name: 'a GktClientError thrown', respond: () => { throw new GktClientError('dialog_error', { dialogText: 'x' }); }, code: 'dialog_error' },
    { name: 'another error rejected', respond: () => Promise.reject(oops), error: oops },
    { name: 'a code outside the table', respond: () => 'status999', error: { name: 'TypeError', message: /unknown GktClientError code: status999/ } },
    { name: 'nothing', respond: () => undefined, error: { name: 'TypeError', message: /respond must return/ } },
  ];
  for (const { name, respond, value, code, error } of answers) {
    it(`settles as respond says, with ${name}`, async () => {
      const client = createMockClient({ respond });
      const result = await outcome(client.request(REQUEST));
      if (value) assert.deepEqual(result, { value });
      if (code) {
        assert.ok(result.error instanceof GktClientError);
        assert.equal(result.error.code, code);
        assert.equal(typeof result.error.userMessage, 'string');
      }
      if (error) assert.throws(() => { throw result.error; }, error);
      assert.equal(client.busy, false);
    });
  }

  it('hands respond the request as the dialog would receive it, and lists it', async () => {
    const seen = [];
    const client = createMockClient({ respond: (request) => { seen.push(request); return RECORD; } });
    await client.request({ xml: '<a/>' });
    await client.open().send(REQUEST);
    const expected = [{ xml: '<a/>', requiresCard: false, cardType: undefined }, REQUEST];
    assert.deepEqual(seen, expected);
    assert.deepEqual(client.requests, expected);
  });

  it('checks the request first, without asking respond', async () => {
    const client = createMockClient({ respond: () => assert.fail('respond was asked') });
    const { error } = await outcome(client.request({ xml: ' ' }));
    assert.deepEqual([error.code, client.requests.length], ['invalid_request', 0]);
  });

  it('runs one request at a time, as the real client does', async () => {
    const answer = later();
    const client = createMockClient({ respond: () => answer.promise });
    const first = outcome(client.request(REQUEST));
    assert.equal(client.busy, true);
    assert.equal((await outcome(client.request(REQUEST))).error.code, 'busy');
    answer.resolve(RECORD);
    assert.deepEqual(await first, { value: RECORD });
    assert.equal(client.busy, false);
  });

  const endings = [
    { name: 'an abort', start: (client, controller) => client.request(REQUEST, { signal: controller.signal }), act: ({ controller }) => controller.abort(), code: 'aborted' },
    { name: 'the handle\'s cancel', start: (client) => client.open(), act: ({ handle }) => handle.cancel(), code: 'aborted' },
    { name: 'its time limit', start: (client) => client.request(REQUEST, { timeout: 20 }), act: () => new Promise((done) => setTimeout(done, 30)), code: 'timeout' },
  ];
  for (const { name, start, act, code } of endings) {
    it(`ends with ${code} on ${name}, whatever respond says afterwards`, async () => {
      const answer = later();
      const client = createMockClient({ respond: () => answer.promise });
      const controller = new AbortController();
      const started = start(client, controller);
      const handle = started.send ? started : null;
      const result = outcome(handle ? handle.send(REQUEST) : started);
      await act({ controller, handle });
      answer.resolve(RECORD);
      assert.equal((await result).error.code, code);
      assert.equal(client.busy, false);
    });
  }

  it('needs respond', () => {
    assert.throws(() => createMockClient({}), { name: 'TypeError', message: /respond/ });
  });
});
