// Figures of the host integration, measured in Chromium against the real service and the
// HRSProxy stand-in:
//   - the client library's gzipped size (both builds);
//   - the time from the click on the demo host page's button to the settled promise, over
//     RUNS requests without a card: median and 95th percentile;
//   - the bytes the dialog page transfers, its files alone and with its two service calls.
//
//   node bench/client/figures.mjs BUILD_DIR [RUNS]
//
// Starts the service and the stand-in from BUILD_DIR on free loopback ports and stops them
// by PID at the end. Other work on the machine changes the times; run it on a quiet one.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

const [buildDir, runsArgument = '20'] = process.argv.slice(2);
if (!buildDir) {
  console.error('usage: node bench/client/figures.mjs BUILD_DIR [RUNS]');
  process.exit(2);
}
// The harness reads the build folder when it loads.
process.env.SELVANO_BIN_DIR = path.resolve(buildDir);
const { freePort, startService, standinPath, waitFor, canConnect } = await import('../../tests/service/lib/harness.mjs');
const { launchBrowser, newDialogContext } = await import('../../tests/browser/lib/browser.mjs');
const { startHostApp, trustLocalhostHosts } = await import('../../tests/browser/lib/host_app.mjs');

const RUNS = Number(runsArgument);

function percentile(sorted, share) {
  return sorted[Math.min(sorted.length - 1, Math.ceil(share * sorted.length) - 1)];
}

async function startStandin() {
  const port = await freePort();
  const child = spawn(standinPath, ['--listen', `127.0.0.1:${port}`], { stdio: 'ignore' });
  await waitFor(() => canConnect(port), { what: `the stand-in on port ${port}` });
  return { address: `127.0.0.1:${port}`, stop: () => child.kill('SIGTERM') };
}

function librarySizes(dist) {
  for (const name of ['gkt-client.js', 'gkt-client.mjs']) {
    const bytes = readFileSync(path.join(dist, name));
    console.log(`${name}: ${bytes.length} bytes, ${gzipSync(bytes, { level: 9 }).length} gzipped`);
  }
}

// One request from the click to the outcome the page shows, timed inside the host page.
async function timeOneRequest(host) {
  await host.evaluate(() => {
    window.clickedAt = null;
    window.settledAt = null;
    document.getElementById('send').addEventListener('click', () => { window.clickedAt = performance.now(); }, { capture: true, once: true });
    new MutationObserver((changes, observer) => { window.settledAt = performance.now(); observer.disconnect(); })
      .observe(document.getElementById('outcomes'), { childList: true });
  });
  const before = await host.locator('#outcomes li').count();
  await host.click('#send');
  await waitFor(async () => (await host.locator('#outcomes li').count()) > before, { timeoutMs: 20000, what: 'the outcome' });
  const { code, ms } = await host.evaluate(() => ({
    code: document.querySelector('#outcomes li:last-child').dataset.code,
    ms: window.settledAt - window.clickedAt,
  }));
  if (code !== 'ok') throw new Error(`a request ended with ${code}`);
  return ms;
}

// The standalone page's transfer, read from the browser's own resource timing.
async function pageTransfer(context, origin) {
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  await waitFor(async () => (await page.locator('.modal-body').innerText()).includes('Anfrage erfolgreich!'), { what: 'the self-test' });
  const entries = await page.evaluate(() => [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')]
    .map((entry) => ({ name: new URL(entry.name).pathname, bytes: entry.transferSize })));
  await page.close();
  const calls = entries.filter((entry) => entry.name === '/version' || entry.name === '/request');
  const files = entries.filter((entry) => !calls.includes(entry));
  const sum = (list) => list.reduce((total, entry) => total + entry.bytes, 0);
  for (const entry of files) console.log(`  ${entry.name}: ${entry.bytes} bytes`);
  console.log(`dialog page: ${sum(files)} bytes for its ${files.length} files, ${sum(files) + sum(calls)} with its ${calls.length} service calls`);
}

const standin = await startStandin();
const service = await startService({ hrsproxy: standin.address });
const hostApp = await startHostApp();
const browser = await launchBrowser({ popupBlocker: true });
try {
  librarySizes(path.resolve('client/dist'));
  const origin = `http://localhost:${service.port}`;
  const { context } = await newDialogContext(browser);
  await trustLocalhostHosts(context, origin);
  await pageTransfer(context, origin);

  const host = await context.newPage();
  await host.goto(`${hostApp.origin}/?${new URLSearchParams({ dialog: `${origin}/` })}`);
  await host.setChecked('#requiresCard', false);
  await timeOneRequest(host); // warms the browser's cache, as a user's second request would find it
  const times = [];
  for (let run = 0; run < RUNS; run++) times.push(await timeOneRequest(host));
  times.sort((a, b) => a - b);
  console.log(`click to settled promise over ${RUNS} runs: median ${percentile(times, 0.5).toFixed(0)} ms, p95 ${percentile(times, 0.95).toFixed(0)} ms`
    + ` (min ${times[0].toFixed(0)}, max ${times.at(-1).toFixed(0)})`);
} finally {
  await browser.close();
  await hostApp.close();
  await service.stop();
  standin.stop();
}
