// A web server for host pages on a loopback origin: the pages it is given, the client
// library's built files, and the opener policy a page asks for with ?coop=.
import { readFile } from 'node:fs/promises';
import http from 'node:http';

const DIST = new URL('../dist/', import.meta.url);
const LIBRARY_FILES = ['gkt-client.js', 'gkt-client.mjs'];

// The values a page may ask for, to show which of them keep the dialog's window reachable.
const OPENER_POLICIES = ['same-origin', 'same-origin-allow-popups', 'unsafe-none'];

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8' };

// The demo's own pages, read from this folder.
export async function demoPages() {
  const read = (name) => readFile(new URL(name, import.meta.url), 'utf8');
  return { '/': await read('index.html'), '/demo.js': await read('demo.js') };
}

async function body(pathname, pages) {
  if (Object.hasOwn(pages, pathname)) return pages[pathname];
  const name = pathname.slice(1);
  return LIBRARY_FILES.includes(name) ? readFile(new URL(name, DIST)) : null;
}

function typeOf(pathname) {
  const dot = pathname.lastIndexOf('.');
  return TYPES[dot > 0 ? pathname.slice(dot) : '.html'];
}

// Listens on 127.0.0.1; a browser reaches it as http://app.localhost:PORT/, a second
// loopback origin beside the service's http://localhost:7501. Returns { port, origin, close }.
export function startHostServer({ port = 0, pages }) {
  const server = http.createServer(async (request, response) => {
    const url = new URL(request.url, 'http://host');
    try {
      const content = await body(url.pathname, pages);
      if (content === null) {
        response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
        return;
      }
      const headers = { 'Content-Type': typeOf(url.pathname), 'Cache-Control': 'no-store' };
      const coop = url.searchParams.get('coop');
      if (OPENER_POLICIES.includes(coop)) headers['Cross-Origin-Opener-Policy'] = coop;
      response.writeHead(200, headers).end(content);
    } catch (err) {
      response.writeHead(500, { 'Content-Type': 'text/plain' }).end(`${err.message}; run node client/build.mjs`);
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      const actual = server.address().port;
      resolve({
        port: actual,
        origin: `http://app.localhost:${actual}`,
        close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
      });
    });
  });
}
