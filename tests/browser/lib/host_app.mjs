// The demo host application on a second loopback origin (http://app.localhost:PORT), and a
// dialog that trusts it.
import { execFile } from 'node:child_process';
import { mkdtemp } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { buildClient } from '../../../client/build.mjs';
import { demoPages, startHostServer } from '../../../client/demo/server.mjs';

const FRONTEND = new URL('../../../frontend/', import.meta.url);

// A host page that asks for the dialog while it loads, outside any user gesture.
const OPEN_ON_LOAD_PAGE = `<!DOCTYPE html><html lang="en"><meta charset="utf-8"><title>Open on load</title>
<ol id="outcomes"></ol><script src="/gkt-client.js"></script><script>
  var params = new URLSearchParams(location.search);
  SelvanoGkt.createClient({ dialogUrl: params.get('dialog') }).request({ xml: '<r/>' }).then(null, function (error) {
    var item = document.createElement('li');
    item.dataset.code = error.code;
    document.getElementById('outcomes').appendChild(item);
  });
</script></html>`;

// Builds the client library and serves the demo (at /) and the page above (at /on-load).
export async function startHostApp() {
  await buildClient();
  return startHostServer({ pages: { ...(await demoPages()), '/on-load': OPEN_ON_LOAD_PAGE } });
}

// The dialog's script built from the same sources for TRUSTED_DOMAIN=localhost, as the run
// command's service has it, so that the service under test (built for the tests' domain)
// takes messages from the loopback host page. Built once per test process.
let localhostScript;
export function dialogScriptForLocalhost() {
  localhostScript ??= (async () => {
    const outDir = await mkdtemp(path.join(os.tmpdir(), 'selvano-localhost-dialog-'));
    await promisify(execFile)(process.execPath, ['build.mjs', outDir, '--trusted-domain=localhost'], { cwd: FRONTEND });
    return path.join(outDir, 'gktproxy.js');
  })();
  return localhostScript;
}

// Serves that script in place of the service's own, in every page of the context.
export async function trustLocalhostHosts(context, serviceOrigin) {
  const script = await dialogScriptForLocalhost();
  await context.route(`${serviceOrigin}/static/gktproxy.js`, (route) => route.fulfill({ path: script, contentType: 'application/javascript' }));
}
