// Black-box tests of the page and static file handlers: bytes, content types, 404s and log lines.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { binDir, startService, waitFor } from './lib/harness.mjs';

// The files the build embedded, as the front-end build wrote them.
const staticDir = path.join(binDir, 'frontend', 'static');
const builtFile = (name) => readFileSync(path.join(staticDir, name));

// One request with node:http, which keeps the raw headers, so an empty header stays visible.
function request(url, { method = 'GET' } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const headers = [];
        for (let i = 0; i < res.rawHeaders.length; i += 2) headers.push([res.rawHeaders[i].toLowerCase(), res.rawHeaders[i + 1]]);
        const contentTypes = headers.filter(([name]) => name === 'content-type').map(([, value]) => value);
        resolve({ status: res.statusCode, contentTypes, headers, body: Buffer.concat(chunks) });
      });
    });
    req.setTimeout(5000, () => req.destroy(new Error(`no answer from ${url}`)));
    req.once('error', reject);
    req.end();
  });
}

describe('page and static files', () => {
  let service;
  before(async () => { service = await startService(); });
  after(async () => { await service?.stop(); });

  const consoleText = () => { const { stdout, stderr } = service.output(); return stdout + stderr; };

  test('GET / gives the page as text/html and logs it', async () => {
    const res = await request(`${service.url}/`);
    assert.equal(res.status, 200);
    assert.deepEqual(res.contentTypes, ['text/html']);
    assert.deepEqual(res.body, builtFile('index.html'));
    await waitFor(() => /indexHandler ▶ INFO {2}index\.html: 200$/m.test(consoleText()), { what: 'the page log line' });
  });

  test('every path without a route of its own gives the page', async () => {
    const page = builtFile('index.html');
    for (const [method, target] of [['GET', '/favicon.ico'], ['GET', '/version/'], ['POST', '/'], ['GET', '/a/b?c=d'], ['HEAD', '/nothing']]) {
      const res = await request(`${service.url}${target}`, { method });
      assert.equal(res.status, 200, `${method} ${target}`);
      assert.deepEqual(res.contentTypes, ['text/html'], `${method} ${target}`);
      if (method !== 'HEAD') assert.deepEqual(res.body, page, `${method} ${target}`);
    }
  });

  test('each stored file comes with its bytes and the type of its extension', async () => {
    const files = [
      ['gktproxy.js', 'text/js'],
      ['jquery-2.1.1.min.js', 'text/js'],
      ['backbone-min.js', 'text/js'],
      ['underscore.js', 'text/js'],
      ['raven.min.js', 'text/js'],
      ['bootstrap.min.css', 'text/css'],
      ['glyphicons-halflings-regular.woff', 'application/font-woff'],
      ['glyphicons-halflings-regular.ttf', 'font/opentype'],
      ['glyphicons-halflings-regular.eot', ''],
      ['glyphicons-halflings-regular.svg', ''],
      ['index.html', ''],
    ];
    for (const [name, type] of files) {
      const res = await request(`${service.url}/static/${name}`);
      assert.equal(res.status, 200, name);
      assert.deepEqual(res.contentTypes, [type], `${name}: exactly one Content-Type header, "${type}"`);
      assert.ok(res.body.equals(builtFile(name)), `${name}: bytes differ from the build's`);
    }
    await waitFor(() => /staticFileHandl ▶ INFO {2}static\/gktproxy\.js => text\/js$/m.test(consoleText()), { what: 'the static log line' });
  });

  test('the query is not part of the name, and the path is decoded', async () => {
    const eot = await request(`${service.url}/static/glyphicons-halflings-regular.eot?x=1`);
    assert.equal(eot.status, 200);
    assert.ok(eot.body.equals(builtFile('glyphicons-halflings-regular.eot')));
    const css = await request(`${service.url}/static/bootstrap%2Emin.css`);
    assert.equal(css.status, 200);
    assert.deepEqual(css.contentTypes, ['text/css']);
  });

  test('names that are not stored exactly give 404 "Not found" as plain text', async () => {
    for (const target of ['/static/missing.js', '/static/', '/static/BOOTSTRAP.MIN.CSS', '/static/backbone.min.js', '/static/static/index.html']) {
      const res = await request(`${service.url}${target}`);
      assert.equal(res.status, 404, target);
      assert.equal(res.body.toString(), 'Not found', target);
      assert.deepEqual(res.contentTypes, ['text/plain; charset=utf-8'], target);
    }
    await waitFor(() => /staticFileHandl ▶ INFO {2}static\/missing\.js => 404$/m.test(consoleText()), { what: 'the 404 log line' });
  });

  test('the page and each stored file come with the policy that admits exactly the page\'s inline blocks', async () => {
    const page = builtFile('index.html').toString('utf8');
    const hashes = (tag) => [...page.matchAll(new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`, 'g'))]
      .map(([, content]) => `'sha256-${createHash('sha256').update(content).digest('base64')}'`);
    for (const target of ['/', '/static/index.html', '/static/gktproxy.js']) {
      const res = await request(`${service.url}${target}`);
      const header = (name) => res.headers.filter(([n]) => n === name).map(([, value]) => value);
      assert.deepEqual(header('x-frame-options'), ['DENY'], target);
      const [policy] = header('content-security-policy');
      const directives = Object.fromEntries(policy.split('; ').map((d) => { const [name, ...sources] = d.split(' '); return [name, sources]; }));
      assert.deepEqual(directives['script-src'].filter((source) => source.startsWith("'sha256-")), hashes('script'), target);
      assert.deepEqual(directives['style-src'], ["'self'", ...hashes('style')], target);
      assert.deepEqual(directives['frame-ancestors'], ["'none'"], target);
      assert.deepEqual(directives['default-src'], ["'none'"], target);
    }
  });

  test('nothing tells the browser to cache', async () => {
    const res = await request(`${service.url}/static/gktproxy.js`);
    const names = res.headers.map(([name]) => name);
    for (const name of ['last-modified', 'etag', 'cache-control']) assert.ok(!names.includes(name), name);
  });
});
