// Unit tests of the message bridge: the origin check and what each kind of message gets back.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import MessageBridge, { isTrustedOrigin } from '../../src/bridge/MessageBridge.js';

describe('isTrustedOrigin', () => {
  const cases = [
    ['https://selvano.example', 'selvano.example', true],
    ['https://app.selvano.example', 'selvano.example', true],
    ['https://app.selvano.example:8443', 'selvano.example', true],
    ['http://app.selvano.example', 'selvano.example', false],
    ['https://evilselvano.example', 'selvano.example', false],
    ['https://selvano.example.evil.test', 'selvano.example', false],
    ['http://localhost:7501', 'selvano.example', false],
    ['null', 'selvano.example', false],
    ['', 'selvano.example', false],
    ['http://localhost:8000', 'localhost', true],
    ['http://dev.localhost:8000', 'localhost', true],
  ];
  for (const [origin, domain, expected] of cases) {
    it(`${origin || '(empty)'} for ${domain}: ${expected}`, () => assert.equal(isTrustedOrigin(origin, domain), expected));
  }
});

// A bridge with a model that records its calls and an opener that records the posts.
function makeBridge({ settle } = {}) {
  const calls = { errors: [], requests: [], posts: [] };
  const model = {
    error: (text) => calls.errors.push(text),
    refuseOrigin: (origin) => calls.errors.push(`refused ${origin}`),
    sendRequest: (data) => { calls.requests.push(data); return settle ? settle() : new Promise(() => {}); },
    diagnosis: () => 'selvano-gkt-proxy\n-----------------\nerrorCode: status520',
  };
  const window = { opener: { postMessage: (data, origin) => calls.posts.push([data, origin]) } };
  const bridge = new MessageBridge({ model, window, trustedDomain: 'selvano.example' });
  const send = (data, origin = 'https://app.selvano.example', source = window.opener) => bridge.handleMessage({ origin, data, source });
  return { bridge, calls, send };
}

// Lets the promise callbacks of a settled request run.
const settled = () => new Promise((resolve) => setImmediate(resolve));

describe('handleMessage', () => {
  const quiet = (run) => { const log = console.log; console.log = () => {}; try { return run(); } finally { console.log = log; } };

  it('answers a ping at once and the request later, both to the asking origin', async () => {
    const response = { status: 200, message: 'OK', xml: '<a/>' };
    const { calls, send } = makeBridge({ settle: () => Promise.resolve(response) });
    quiet(() => send(JSON.stringify({ ping: 1, xml: '<r/>', requiresCard: true })));
    await settled();
    assert.deepEqual(calls.requests, [{ xml: '<r/>', requiresCard: true, cardType: undefined, closeWhenDone: true }]);
    assert.deepEqual(calls.posts, [
      ['{"pong":true}', 'https://app.selvano.example'],
      ['{"status":200,"message":"OK","xml":"<a/>"}', 'https://app.selvano.example'],
    ]);
  });

  it('answers a failed request with its code and the diagnosis', async () => {
    const { calls, send } = makeBridge({ settle: () => Promise.reject('status520') });
    quiet(() => send('{"xml":"<r/>"}'));
    await settled();
    assert.deepEqual(calls.posts, [[
      '{"error":"status520","diagnosis":"selvano-gkt-proxy\\n-----------------\\nerrorCode: status520"}',
      'https://app.selvano.example',
    ]]);
  });

  it('ignores data that is not the JSON text of an object', () => {
    const { calls, send } = makeBridge();
    quiet(() => ['{xml:1', '[1]', 'null', '"x"', { xml: '<r/>' }].forEach((data) => send(data)));
    assert.deepEqual(calls, { errors: [], requests: [], posts: [] });
  });

  it('takes one request per page load and none with an empty xml', () => {
    const { bridge, calls, send } = makeBridge();
    quiet(() => {
      send('{"xml":""}');
      assert.equal(bridge.hasGotXML, false);
      send('{"xml":"<first/>"}');
      send('{"xml":"<second/>"}');
    });
    assert.deepEqual(calls.requests.map((r) => r.xml), ['<first/>']);
  });

  it('ignores a message from any window but the opener, whatever its origin and content', () => {
    const { bridge, calls, send } = makeBridge();
    const lines = [];
    const log = console.log;
    console.log = (...args) => lines.push(args.map(String).join(' '));
    try {
      // The dialog's own window (an extension, the developer tools), another window, none.
      for (const source of [bridge.window, {}, null]) {
        send('{"ping":true,"xml":"<r/>"}', 'https://app.selvano.example', source);
        send('{"ping":true}', 'https://evil.example', source);
      }
    } finally {
      console.log = log;
    }
    assert.deepEqual(calls, { errors: [], requests: [], posts: [] });
    assert.equal(bridge.hasGotXML, false);
    assert.equal(lines.filter((line) => line === 'Ignored message from a window other than the opener').length, 6);
  });

  it('passes on that the host keeps the window only when it says so with false', () => {
    const { calls, send } = makeBridge();
    quiet(() => send('{"xml":"<r/>","closeWhenDone":false}'));
    assert.equal(calls.requests[0].closeWhenDone, false);
    const other = makeBridge();
    quiet(() => other.send('{"xml":"<r/>","closeWhenDone":0}'));
    assert.equal(other.calls.requests[0].closeWhenDone, true);
  });

  it('puts the dialog into Error for a foreign origin and answers it the bare code, to that origin only', () => {
    const { calls, send } = makeBridge();
    quiet(() => send('{"ping":true,"xml":"<r/>"}', 'http://app.selvano.example'));
    assert.deepEqual(calls.errors, ['refused http://app.selvano.example']);
    assert.deepEqual(calls.requests, []);
    assert.deepEqual(calls.posts, [['{"error":"untrusted_origin"}', 'http://app.selvano.example']]);
  });
});
