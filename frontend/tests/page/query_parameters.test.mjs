// Unit tests of the page address: query parameters and the service's base address.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { apiUrl, getQueryParameters, pagePort } from '../../src/page/query_parameters.js';

describe('getQueryParameters', () => {
  const cases = [
    ['', {}],
    ['?popup=1', { popup: '1' }],
    ['?popup', { popup: undefined }],
    ['?a=1&a=2', { a: '2' }],
    ['?a=b=c', { a: 'b=c' }],
    ['?x=1+2', { x: '1+2' }],
    ['?note=x%26api_url%3Dhttps%3A%2F%2Fevil.example%2Fsteal', { note: 'x&api_url=https://evil.example/steal' }],
    ['?api_url=http%3A%2F%2Fh%3A1%26popup%3D1', { api_url: 'http://h:1&popup=1' }],
    ['?api%5Furl%3Dhttp%3A%2F%2Fh%3A1=2', { 'api_url=http://h:1': '2' }],
    ['?a=%C3%A4%20b', { a: 'ä b' }],
    ['?a=1&&b=2', { a: '1' }],
    ['?&a=1', {}],
    ['?a=%E0%A4%A&b=2', { b: '2' }],
    ['?%E0=1&b=2', { b: '2' }],
  ];
  for (const [search, expected] of cases) {
    it(JSON.stringify(search), (t) => {
      t.mock.method(console, 'warn', () => {});
      assert.deepEqual({ ...getQueryParameters(search) }, expected);
    });
  }
});

describe('apiUrl', () => {
  const OWN = 'http://localhost:7501';
  const page = (search) => ({ protocol: 'http:', host: 'localhost:7501', search });
  const accepted = [
    ['', OWN],
    ['?api_url=', OWN],
    ['?api_url=http://localhost:9000', 'http://localhost:9000'],
    ['?api_url=http://localhost:9000/', 'http://localhost:9000'],
    ['?api_url=HTTP://LocalHost:9000', 'http://localhost:9000'],
    ['?api_url=http%3A%2F%2F127.0.0.1%3A9000', 'http://127.0.0.1:9000'],
    ['?api_url=http://127.1:9000', 'http://127.0.0.1:9000'],
    ['?note=x%26api_url%3Dhttps%3A%2F%2Fevil.example%2Fsteal', OWN],
  ];
  for (const [search, expected] of accepted) {
    it(`${JSON.stringify(search)} gives ${expected}`, (t) => {
      const warn = t.mock.method(console, 'warn', () => {});
      assert.equal(apiUrl(page(search)), expected);
      assert.deepEqual(warn.mock.calls, []);
    });
  }

  const refused = [
    'https://evil.example/steal',
    'http://evil.example:9000',
    'https://localhost:9000',
    'http://localhost',
    'http://localhost:9000/x??',
    'http://localhost:9000/version',
    'http://localhost:9000?x=1',
    'http://localhost:9000#x',
    'http://localhost:9000\\',
    'http://localhost.evil.example:9000',
    'http://127.0.0.1.evil.example:9000',
    'http://evil.example@localhost:9000',
    'http://localhost:9000@evil.example:9000',
    'http://127.0.0.2:9000',
    'http://[::1]:9000',
    '//localhost:9000',
    'localhost:9000',
    'http://localhost:99999',
  ];
  for (const address of refused) {
    it(`refuses ${address} and says so`, (t) => {
      const warn = t.mock.method(console, 'warn', () => {});
      assert.equal(apiUrl(page(`?api_url=${encodeURIComponent(address)}`)), OWN);
      assert.deepEqual(warn.mock.calls.map((call) => call.arguments.join(' ')), [
        `Ignored api_url ${JSON.stringify(address)}: the dialog calls only an http address with a port on `
          + `localhost or 127.0.0.1; calling ${OWN} instead`,
      ]);
    });
  }
});

describe('pagePort', () => {
  const cases = [
    [{ protocol: 'http:', port: '7501' }, '7501'],
    [{ protocol: 'http:', port: '17601' }, '17601'],
    [{ protocol: 'http:', port: '' }, '80'],
    [{ protocol: 'https:', port: '' }, '443'],
  ];
  for (const [location, expected] of cases) {
    it(`${location.protocol} ${JSON.stringify(location.port)}`, () => assert.equal(pagePort(location), expected));
  }
});
