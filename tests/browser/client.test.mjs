// Browser tests of the client library as a host application uses it: the demo host page on
// a second loopback origin, Chromium's popup blocker on, the real service and a scripted
// HRSProxy behind the dialog. Each case clicks as a user would and reads how the request ended.
import assert from 'node:assert/strict';
import { after, before, it } from 'node:test';

import { freePort, loggedFilePath, waitFor } from '../service/lib/harness.mjs';
import { newDialogContext, screenshot } from './lib/browser.mjs';
import { infoBoxLines, waitForBody } from './lib/dialog_checks.mjs';
import { startDialogStack } from './lib/dialog_stack.mjs';
import { ERROR_CASES, HOST_XML } from './lib/error_cases.mjs';
import { REQUEST_ANSWER, VERSION_ANSWER } from './lib/fake_hrsproxy.mjs';
import { dialogScriptForLocalhost, startHostApp, trustLocalhostHosts } from './lib/host_app.mjs';
import { describeInEachEngine } from './lib/shared_fixture.mjs';

const RECORD = { status: 200, message: 'OK', xml: REQUEST_ANSWER };
const CONFIRM_CARD = 'Bitte legen Sie nun die Karte an das Gerät.';
const RULE = '-----------------';
// Short, for the case that waits it out; every other case keeps the library's default.
const HANDSHAKE_MS = 1500;

let hostApp;
before(async () => {
  [hostApp] = await Promise.all([startHostApp(), dialogScriptForLocalhost()]);
});
after(async () => {
  await hostApp?.close();
});

// The outcomes the demo page lists, as { code, text }.
function outcomes(host) {
  return host.evaluate(() => [...document.querySelectorAll('#outcomes li')].map((item) => ({ code: item.dataset.code, text: item.textContent })));
}

async function waitForOutcomes(host, count) {
  return waitFor(async () => {
    const seen = await outcomes(host);
    return seen.length >= count ? seen : null;
  }, { timeoutMs: 15000, what: `${count} outcomes at the host` });
}

const waitForClose = (page) => waitFor(() => page.isClosed(), { timeoutMs: 15000, what: 'the dialog window to close' });

// Clicks the host's button and returns the dialog's window as soon as it opens.
async function clickSend(host) {
  const [popup] = await Promise.all([host.waitForEvent('popup'), host.click('#send')]);
  return popup;
}

// The user clicks, and the dialog runs to its end on its own.
const clickAndWait = async ({ host }) => waitForClose(await clickSend(host));

const successCases = [
  {
    name: 'success with a card, "Fortfahren" pressed with the keyboard',
    form: { requiresCard: true },
    act: async ({ host }) => {
      const dialog = await clickSend(host);
      await waitForBody(dialog, CONFIRM_CARD);
      await screenshot(dialog, 'client-confirmcard');
      await dialog.keyboard.press('Enter');
      await waitForClose(dialog);
    },
    expect: ['ok'],
  },
  {
    name: 'success without a card',
    act: clickAndWait,
    expect: ['ok'],
  },
  {
    name: 'success with the XML sent a second after the open',
    form: { fetchFirst: true },
    act: async ({ host }) => {
      const dialog = await clickSend(host);
      assert.equal(dialog.url(), 'about:blank', 'blank until the XML is there');
      await waitForClose(dialog);
    },
    expect: ['ok'],
  },
  {
    name: 'success under Cross-Origin-Opener-Policy: same-origin-allow-popups',
    query: { coop: 'same-origin-allow-popups' },
    act: clickAndWait,
    expect: ['ok'],
  },
  {
    name: 'a message posted in the dialog\'s own window, after which the request still completes',
    form: { requiresCard: true },
    act: async ({ host }) => {
      const dialog = await clickSend(host);
      await waitForBody(dialog, CONFIRM_CARD);
      await dialog.evaluate((xml) => window.postMessage(JSON.stringify({ ping: true, xml }), '*'), '<fremd/>');
      await dialog.click('.gkt-start');
      await waitForClose(dialog);
    },
    expect: ['ok'],
  },
  {
    // In headless Chromium a double click's second click brought no second submit, so the
    // two clicks come one after the other, as an impatient user's.
    name: 'a second click while the request runs: busy for it, the first completes',
    form: { requiresCard: true },
    act: async ({ host }) => {
      const dialog = await clickSend(host);
      await host.click('#send');
      await waitForBody(dialog, CONFIRM_CARD);
      await dialog.click('.gkt-start');
      await waitForClose(dialog);
    },
    expect: ['busy', 'ok'],
  },
  {
    name: 'success with closeWhenDone: false, the window left open without the closing sentence',
    query: { keepWindow: '' },
    act: async ({ host }) => {
      const dialog = await clickSend(host);
      await waitForOutcomes(host, 1);
      assert.equal(await waitForBody(dialog, 'Anfrage erfolgreich!'), 'Anfrage erfolgreich!');
      assert.equal(dialog.isClosed(), false);
      await screenshot(dialog, 'client-kept-window');
    },
    expect: ['ok'],
  },
  {
    name: 'the version query, as the demo puts it in',
    act: async ({ host }) => {
      await host.click('#versionQuery');
      await clickAndWait({ host });
    },
    expect: ['ok'],
    answer: VERSION_ANSWER,
  },
];

// The library's code for each dialog error: the dialog's free texts have codes of their own.
const LIBRARY_CODES = { 'Versionsnummer fehlt': 'hrsproxy_version_missing' };

const failureCases = [
  // The XML of white space that brings the dialog's status400 is refused before any window opens.
  ...ERROR_CASES.filter(({ code }) => code !== 'status400').map(({ code, stack, xml = HOST_XML, deadApi }) => ({
    name: `the dialog's ${code}`,
    stack,
    deadApi,
    form: { xml },
    act: clickAndWait,
    expect: [LIBRARY_CODES[code] ?? code],
  })),
  {
    name: 'an XML of white space, refused before any window opens',
    form: { xml: ' \n ' },
    act: async ({ host, context }) => {
      await host.click('#send');
      await waitForOutcomes(host, 1);
      assert.equal(context.pages().length, 1, 'no window opened');
    },
    expect: ['invalid_request'],
    text: /request.xml must be a text with content/,
  },
  {
    name: 'the window closed by the user before the pong',
    noService: true,
    act: async ({ host, engine }) => {
      const dialog = await clickSend(host);
      // The user reads the browser's error page for a while before closing the window; a
      // window gone within moments of its page arriving counts as the opener policy's cut.
      await waitFor(() => engine.errorPage.test(dialog.url()), { what: 'the error page' });
      await host.waitForTimeout(2500);
      await dialog.close();
    },
    expect: ['popup_closed'],
    text: /closed before the dialog came up/,
  },
  {
    // The dialog's script is an empty one, so the dialog shows its placeholder and never
    // answers: only the time the window was seen open on it tells the close from a cut.
    name: 'the window closed by the user a second after the dialog appeared, on a page without COOP',
    prepare: ({ context, stack }) => context.route(`${stack.origin}/static/gktproxy.js`, (route) => route.fulfill({ body: '', contentType: 'text/javascript' })),
    act: async ({ host }) => {
      const dialog = await clickSend(host);
      await waitForBody(dialog, 'Lade Dialog...');
      const appeared = Date.now();
      await screenshot(dialog, 'client-closed-after-a-second');
      await host.waitForTimeout(Math.max(0, 1000 - (Date.now() - appeared)));
      await dialog.close();
    },
    expect: ['popup_closed'],
    text: /closed before the dialog came up/,
  },
  {
    name: 'the window closed by the user after the pong',
    form: { requiresCard: true },
    act: async ({ host }) => {
      const dialog = await clickSend(host);
      await waitForBody(dialog, CONFIRM_CARD);
      await dialog.close();
    },
    expect: ['popup_closed'],
    text: /closed while the dialog was working/,
  },
  {
    name: 'the service not running',
    noService: true,
    query: { handshake: String(HANDSHAKE_MS) },
    act: async ({ host }) => {
      const started = Date.now();
      const dialog = await clickSend(host);
      await waitForClose(dialog);
      const waited = Date.now() - started;
      assert.ok(waited >= HANDSHAKE_MS - 100, `gave up after ${waited} ms, before the handshake limit`);
    },
    expect: ['dialog_unreachable'],
  },
  {
    name: 'an abort while the dialog waits for the card',
    form: { requiresCard: true },
    act: async ({ host }) => {
      const dialog = await clickSend(host);
      await waitForBody(dialog, CONFIRM_CARD);
      await host.click('#abort');
      await waitForClose(dialog);
    },
    expect: ['aborted'],
  },
  {
    name: 'a host page sent with Cross-Origin-Opener-Policy: same-origin',
    query: { coop: 'same-origin' },
    act: async ({ host }) => host.click('#send'),
    expect: ['opener_severed'],
    text: /same-origin-allow-popups or unsafe-none/,
  },
  {
    // The host page's origin, app.localhost, lies outside the domain the service's dialog
    // trusts: the first ping is answered with the code, long before the handshake limit.
    name: 'a host page outside the dialog\'s TRUSTED_DOMAIN',
    untrusted: true,
    query: { handshake: '600000' },
    act: clickAndWait,
    expect: ['untrusted_origin'],
    text: /outside its TRUSTED_DOMAIN/,
  },
  {
    name: 'an open outside a user gesture',
    page: '/on-load',
    act: async ({ context }) => assert.equal(context.pages().length, 1, 'no window opened'),
    expect: ['popup_blocked'],
  },
];

// A few at a time: each case runs a service, a peer and two windows on a machine of two cores.
// The popup blocker is on.
describeInEachEngine('the client library in a host page', { concurrency: 2, popupBlocker: true }, (shared) => {
  for (const testCase of [...successCases, ...failureCases]) {
    const { name, stack: stackOptions, noService, deadApi, untrusted, prepare, query = {}, page = '/', form = {}, act, expect, text, answer = REQUEST_ANSWER } = testCase;
    it(name, async () => {
      const stack = noService ? null : await startDialogStack(stackOptions);
      const { context, reports } = await newDialogContext(shared.browser);
      try {
        const deadOrigin = `http://localhost:${await freePort()}`;
        let dialogUrl = `${noService ? deadOrigin : stack.origin}/`;
        if (deadApi) dialogUrl += `?api_url=${deadOrigin}`;
        if (stack && !untrusted) await trustLocalhostHosts(context, stack.origin);
        await prepare?.({ context, stack });
        const host = await context.newPage();
        const search = new URLSearchParams({ dialog: dialogUrl, ...query });
        await host.goto(`${hostApp.origin}${page}?${search}`);
        if (page === '/') {
          await host.fill('#xml', form.xml ?? HOST_XML);
          await host.setChecked('#requiresCard', !!form.requiresCard);
          await host.setChecked('#fetchFirst', !!form.fetchFirst);
        }
        await act({ host, context, engine: shared.engine });

        const seen = await waitForOutcomes(host, expect.length);
        assert.deepEqual(seen.map((outcome) => outcome.code), expect, JSON.stringify(seen));
        if (expect.at(-1) === 'ok') assert.deepEqual(JSON.parse(seen.at(-1).text.split('\n').slice(1).join('\n')), { ...RECORD, xml: answer });
        if (text) assert.match(seen[0].text, text);
        await screenshot(host, `client-${name.replace(/\W+/g, '-').slice(0, 60)}`);
        if (expect.includes('ok')) assert.deepEqual(reports, []);
      } finally {
        await context.close();
        await stack?.stop();
      }
    });
  }

  // The dialog closes itself on the error, as hosts have it by default; the host still has
  // what support needs, and the dialog's information box shows the same lines.
  it('gives the host the dialog\'s diagnosis with a status520, as the information box shows it', async () => {
    const stack = await startDialogStack({ hrsproxyDown: true });
    const { context } = await newDialogContext(shared.browser);
    try {
      await trustLocalhostHosts(context, stack.origin);
      const host = await context.newPage();
      await host.goto(`${hostApp.origin}/?${new URLSearchParams({ dialog: `${stack.origin}/` })}`);
      await host.fill('#xml', HOST_XML);
      await host.setChecked('#requiresCard', true);
      await clickAndWait({ host });
      const [outcome] = await waitForOutcomes(host, 1);
      assert.equal(outcome.code, 'status520');
      const diagnosis = (await host.evaluate(() => document.querySelector('#outcomes li pre.diagnosis').textContent)).split('\n');
      await host.click('#outcomes li summary');
      await screenshot(host, 'client-diagnosis-status520');

      // The host's request needs a card of the demo page's type; the self-test's needs none.
      const expected = (requiresCard, cardType) => [
        'selvano-gkt-proxy', RULE, 'HRSProxy nicht gefunden', 'selvano-gkt-proxy 1.0.3 (2016-09-08)', RULE,
        'state: Error', `requiresCard: ${requiresCard}`, `cardType: ${cardType}`, `api_url: ${stack.origin}`, RULE, 'errorText: -',
        RULE, 'errorCode: status520', 'TIME', `service: ${stack.origin} selvano-gkt-proxy 1.0.3`, `hrsproxyAddress: ${stack.hrsproxy}`,
        `logfile: ${loggedFilePath(stack.service.home)}`,
      ];
      const timeless = (lines) => lines.map((line) => (/^time: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)$/.test(line) ? 'TIME' : line));
      assert.deepEqual(timeless(diagnosis), expected(true, 'Erwachsener'));

      // The standalone page's self-test meets the same HRSProxy, and stays open on its error.
      const page = await context.newPage();
      await page.goto(`${stack.origin}/`);
      await waitForBody(page, 'Verbindung zum HRSProxy fehlgeschlagen.');
      const box = await infoBoxLines(page);
      await screenshot(page, 'dialog-status520-standalone');
      assert.deepEqual(timeless(box), expected(false, '-'));
    } finally {
      await context.close();
      await stack.stop();
    }
  });

  // The host page goes away while the dialog waits for the card. The library closes the
  // dialog on the page's pagehide; where the window outlives it, the dialog refuses to go on
  // at "Fortfahren" and closes itself.
  const leaving = [
    { name: 'navigates elsewhere', leave: (host) => host.goto(`${hostApp.origin}/gkt-client.js`) },
    { name: 'is closed with its tab', leave: (host) => host.close() },
  ];
  for (const { name, leave } of leaving) {
    it(`sends nothing more once the host page ${name}`, async (t) => {
      const stack = await startDialogStack();
      const { context } = await newDialogContext(shared.browser);
      try {
        await trustLocalhostHosts(context, stack.origin);
        const host = await context.newPage();
        await host.goto(`${hostApp.origin}/?${new URLSearchParams({ dialog: `${stack.origin}/` })}`);
        await host.setChecked('#requiresCard', true);
        const dialog = await clickSend(host);
        await waitForBody(dialog, CONFIRM_CARD);
        await leave(host);
        const clicked = await dialog.click('.gkt-start').then(() => true, () => false);
        t.diagnostic(clicked ? 'the window outlived the page; "Fortfahren" clicked' : 'the library closed the window');
        await waitForClose(dialog);
        assert.equal(stack.peer.requests.length, 1, 'only the version query went out');
      } finally {
        await context.close();
        await stack.stop();
      }
    });
  }
});
