// Unit tests of the page address: query parameters and the service's base address.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { apiUrl, getQueryParameters } from '../../src/page/query_parameters.js';

describe('getQueryParameters', () => {
  const cases = [
    ['', {}],
    ['?popup=1', { popup: '1' }],
    ['?popup', { popup: undefined }],
    ['?a=1&a=2', { a: '2' }],
    ['?a=b=c', { a: 'b' }],
    ['?x=1+2', { x: '1+2' }],
    ['?api_url=http%3A%2F%2Fh%3A1%26popup%3D1', { api_url: 'http://h:1', popup: '1' }],
    ['?a=1&&b=2', { a: '1' }],
    ['?&a=1', {}],
    ['?a=%E0%A4%A', {}],
  ];
  for (const [search, expected] of cases) {
    it(JSON.stringify(search), () => {
      assert.deepEqual({ ...getQueryParameters(search) }, expected);
    });
  }
});

describe('apiUrl', () => {
  const page = (search) => ({ protocol: 'http:', host: 'localhost:7501', search });
  const cases = [
    ['', 'http://localhost:7501'],
    ['?api_url=', 'http://localhost:7501'],
    ['?api_url=http://localhost:9000/', 'http://localhost:9000/'],
  ];
  for (const [search, expected] of cases) {
    it(JSON.stringify(search), () => assert.equal(apiUrl(page(search)), expected));
  }
});
