// Unit tests of ProxyDialogApp: error code ranking, Error as a final state, the version check and its timer race.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { ProxyDialogApp, captureConsole, fakeAjax, fakeReporter } from '../support/dialog_dom.mjs';
import { fakeTimeouts } from '../support/fake_timeouts.mjs';

const API_URL = 'http://localhost:7501';

function makeModel(attributes = {}, { callerPresent } = {}) {
  const reporter = fakeReporter();
  const model = new ProxyDialogApp({ api_url: API_URL, popup: true, ...attributes }, { reporter, callerPresent });
  return { model, reporter };
}

describe('error code', () => {
  const cases = [
    [{}, 'Unbekannter Fehler'],
    [{ errorText: 'Versionsnummer fehlt' }, 'Versionsnummer fehlt'],
    [{ errorText: 'timeoutInterval called', versionCheckFailReason: true }, 'versionCheckFailReason'],
    [{ versionCheckFailReason: true, terminalCheckFailReason: true }, 'terminalCheckFailReason'],
    [{ terminalCheckFailReason: true, status400: true }, 'status400'],
    [{ status520: true, status400: true }, 'status520'],
    [{ status520: true, status525: true }, 'status525'],
    [{ status525: true, status405: true }, 'status405'],
    [{ status405: true, statusNoXml: true, versionCheckFailReason: true }, 'statusNoXml'],
    [{ errorText: 'x', status200: true }, 'x'],
  ];
  for (const [flags, expected] of cases) {
    it(`${JSON.stringify(flags)} gives ${expected}`, () => {
      const { model } = makeModel(flags);
      assert.equal(model.errorCode(), expected);
    });
  }
});

describe('setState', () => {
  it('reports each entry into Error once, with its fields, and refuses every later transition', async () => {
    const { model, reporter } = makeModel({ requiresCard: true, cardType: 'Erwachsener' });
    model.set({ state: 'SendRequest' });
    const lines = await captureConsole(() => {
      model.setState('Error', { status523: true });
      model.setState('Done');
      model.error('second');
    });
    assert.equal(model.get('state'), 'Error');
    assert.equal(model.get('errorText'), null);
    assert.deepEqual(reporter.reports, [{
      message: 'Error: status523',
      extra: { old_state: 'SendRequest', requiresCard: true, cardType: 'Erwachsener', api_url: API_URL },
    }]);
    assert.deepEqual(lines, [
      '[ProxyDialogApp] SendRequest => Error',
      'Ignored setState to Done because current state is Error',
      'Ignored setState to Error because current state is Error',
    ]);
  });

  it('names the error text in the report when the transition carries one', () => {
    const { model, reporter } = makeModel();
    model.set({ state: 'WaitXML' });
    model.refuseOrigin('https://evil.example');
    assert.equal(reporter.reports[0].message, 'Error: Received message from invalid origin: https://evil.example');
    assert.equal(reporter.reports[0].extra.old_state, 'WaitXML');
    assert.equal(model.get('untrustedOrigin'), 'https://evil.example');
    assert.equal(model.errorCode(), 'Received message from invalid origin: https://evil.example');
  });

  it('sets the state and its attributes in one change', () => {
    const { model } = makeModel();
    model.set({ state: 'CheckHRSProxyVersion' });
    const seen = [];
    model.on('change', () => seen.push([model.get('state'), model.get('progress')]));
    model.setState('WaitXML', { progress: 40 });
    assert.deepEqual(seen, [['WaitXML', 40]]);
  });

  it('raises for a state without an entry operation', () => {
    const { model } = makeModel();
    assert.throws(() => model.setState('Init'), /^Error: No callback for state: Init$/);
  });
});

describe('sendRequest', () => {
  it('refuses a request without xml and returns nothing', () => {
    const { model } = makeModel();
    model.set({ state: 'WaitXML' });
    assert.equal(model.sendRequest({ xml: '' }), undefined);
    assert.equal(model.get('state'), 'Error');
    assert.equal(model.get('errorText'), 'sendRequest ohne');
  });

  it('only stores the data outside WaitXML, and the flow takes it when it passes WaitXML', () => {
    const { model } = makeModel();
    model.set({ state: 'CheckHRSProxyVersion' });
    const calls = fakeAjax();
    model.sendRequest({ xml: '<a/>', requiresCard: true, cardType: 'Kind' });
    assert.equal(model.get('state'), 'CheckHRSProxyVersion');
    assert.equal(calls.length, 0);
    model.setState('WaitXML');
    assert.equal(model.get('state'), 'ConfirmCard');
    assert.equal(model.get('cardType'), 'Kind');
  });

  it('rejects with the error code and resolves at most once', async () => {
    const { model } = makeModel();
    model.set({ state: 'WaitXML' });
    const calls = fakeAjax();
    const settled = model.sendRequest({ xml: ' <req/>\n' });
    calls[0].answer({ product: 'selvano-gkt-proxy', version: '1.0.3', release_date: '2016-09-08' });
    calls[1].answer({ status: 520, message: 'Connection failed', xml: '' });
    await assert.rejects(settled, (reason) => reason === 'status520');
    assert.equal(model.get('state'), 'Error');
    assert.equal(model.get('progress'), 20);
  });

  it('in Error, rejects at once with the code the state holds and runs nothing', async () => {
    const cases = [
      [{ statusNoXml: true }, 'statusNoXml'],
      [{ errorText: 'Received message from invalid origin: https://evil.example' }, 'Received message from invalid origin: https://evil.example'],
      [{ errorText: 'timeoutInterval called', versionCheckFailReason: true }, 'versionCheckFailReason'],
    ];
    for (const [attributes, code] of cases) {
      const { model, reporter } = makeModel();
      model.set({ state: 'WaitXML' });
      await captureConsole(() => model.setState('Error', attributes));
      const calls = fakeAjax();
      await assert.rejects(model.sendRequest({ xml: '<req/>', requiresCard: true }), (reason) => reason === code);
      assert.equal(calls.length, 0);
      assert.equal(model.get('xml'), null);
      assert.equal(reporter.reports.length, 1, 'no second report');
    }
  });

  it('counts the status as the text "200" as a failure', async () => {
    const { model } = makeModel();
    model.set({ state: 'WaitXML' });
    const calls = fakeAjax();
    const settled = model.sendRequest({ xml: '<req/>' });
    calls[0].answer({ product: 'p', version: 'v', release_date: 'd' });
    calls[1].answer({ status: '200', message: 'OK', xml: '' });
    await assert.rejects(settled, (reason) => reason === 'Unbekannter Fehler');
  });

  it('posts the trimmed XML as the form field xml', () => {
    const { model } = makeModel({ state: 'SendRequest', xml: '  <req>ä</req>\n' });
    const calls = fakeAjax();
    model.state_SendRequest();
    assert.deepEqual(calls[0].options, {
      url: `${API_URL}/request`, method: 'POST', data: { xml: '<req>ä</req>' }, dataType: 'json', jsonp: false,
    });
  });
});

describe('CheckHRSProxyVersion', () => {
  const WCS = 'xmlns:p="http://www.wilken.de/wcs/WcsRequestResponse"';
  const cases = [
    ['one responsevalue', `<p:wcsresponse ${WCS}><responsevalue>2.1.0</responsevalue></p:wcsresponse>`,
      { state: 'WaitXML', hrsproxy_version: '2.1.0', progress: 40 }],
    ['several joined in document order', '<r><responsevalue>1.</responsevalue><x><responsevalue>7</responsevalue></x></r>',
      { state: 'WaitXML', hrsproxy_version: '1.7' }],
    ['"0" is a version', '<r><responsevalue>0</responsevalue></r>', { state: 'WaitXML', hrsproxy_version: '0' }],
    ['no responsevalue', '<r><other>1</other></r>', { state: 'Error', errorText: 'Versionsnummer fehlt' }],
    ['empty answer', '', { state: 'Error', errorText: 'Versionsnummer fehlt', terminalCheckFailReason: false }],
    ['not XML', 'HRSProxy <kaputt', {
      state: 'Error', terminalCheckFailReason: true,
      errorText: 'Konnte Antwort nicht verarbeiten: Invalid XML: HRSProxy <kaputt',
    }],
  ];
  for (const [name, answer, expected] of cases) {
    it(name, () => {
      const { model } = makeModel({ state: 'TestHRSProxy', response: { status: 200, message: 'OK', xml: answer } });
      model.setState('CheckHRSProxyVersion');
      for (const [attribute, value] of Object.entries(expected)) assert.equal(model.get(attribute), value, attribute);
    });
  }
});

describe('TestSelvanoProxy', () => {
  it('asks GET /version with its own 3-second limit', () => {
    const { model } = makeModel({ state: 'WaitXML' });
    const calls = fakeAjax();
    model.setState('TestSelvanoProxy');
    assert.deepEqual(calls[0].options, { url: `${API_URL}/version`, dataType: 'json', jsonp: false, timeout: 3000 });
    assert.deepEqual([model.get('active'), model.get('progress')], [true, 10]);
  });

  it('when its timer fires first, a late failure still adds its flag after Error', async (t) => {
    const clock = fakeTimeouts(t);
    const { model, reporter } = makeModel({ state: 'WaitXML' });
    const calls = fakeAjax();
    const settled = model.sendRequest({ xml: '<req/>' });
    const lines = await captureConsole(() => {
      clock.tick(3000);
      calls[0].fail();
    });
    await assert.rejects(settled, (reason) => reason === 'timeoutInterval called');
    assert.equal(model.get('errorText'), 'timeoutInterval called');
    assert.equal(model.get('versionCheckFailReason'), true);
    assert.equal(reporter.reports.length, 1);
    assert.ok(lines.includes('Failed to query proxy version (timeoutInterval called)'), lines.join('\n'));
    assert.ok(lines.includes('Ignored setState to Error because current state is Error'), lines.join('\n'));
  });

  it('cancels its timer when the answer comes first', (t) => {
    const clock = fakeTimeouts(t);
    const { model } = makeModel({ state: 'WaitXML' });
    const calls = fakeAjax();
    model.setState('TestSelvanoProxy');
    calls[0].answer({ product: 'selvano-gkt-proxy', version: '1.0.3', release_date: '2016-09-08' });
    clock.tick(5000);
    assert.equal(model.get('state'), 'TestHRSProxy');
    assert.equal(model.get('server_info').version, '1.0.3');
    assert.equal(model.get('service_facts'), null, 'a service that sends no facts');
  });

  it('keeps the facts that the service sends beside its version, for the diagnosis', () => {
    const { model } = makeModel({ state: 'WaitXML' });
    const calls = fakeAjax();
    model.setState('TestSelvanoProxy');
    calls[0].answer({ product: 'selvano-gkt-proxy', version: '1.0.3', release_date: '2016-09-08' },
      { 'x-selvano-diagnosis': 'hrsproxy=127.0.0.1%3A7500&logfile=%2Fp%2Fwindows-service.txt' });
    assert.deepEqual(model.get('service_facts'), { hrsproxy: '127.0.0.1:7500', logfile: '/p/windows-service.txt' });
    model.set({ status520: true });
    model.setState('Error');
    const lines = model.diagnosis().split('\n');
    assert.ok(lines.includes('errorCode: status520'), lines.join('\n'));
    assert.ok(lines.includes('hrsproxyAddress: 127.0.0.1:7500'), lines.join('\n'));
    assert.ok(model.get('error_time') instanceof Date);
  });
});

describe('ConfirmCard', () => {
  it('waits for the first click only, then sends', () => {
    const { model } = makeModel({ state: 'WaitXML', xml: '<req/>', requiresCard: true, active: true });
    const calls = fakeAjax();
    model.setState('ConfirmCard');
    assert.equal(model.get('active'), false);
    assert.equal(calls.length, 0);
    model.trigger('clickedStart');
    model.trigger('clickedStart');
    assert.equal(model.get('state'), 'SendRequest');
    assert.equal(calls.length, 1);
  });

  // The host tab closed while the dialog waited for the card, or while it tested the proxies.
  const goneCases = [
    { name: 'at the click on "Fortfahren"', requiresCard: true },
    { name: 'before a request without card', requiresCard: false },
  ];
  for (const { name, requiresCard } of goneCases) {
    it(`sends nothing for a host that is gone ${name}`, async () => {
      let present = requiresCard;
      const { model, reporter } = makeModel({ state: 'WaitXML', xml: '<req/>', requiresCard }, { callerPresent: () => present });
      const calls = fakeAjax();
      await captureConsole(() => {
        model.setState('ConfirmCard');
        present = false;
        model.trigger('clickedStart');
      });
      assert.equal(calls.length, 0);
      assert.deepEqual([model.get('state'), model.get('callerGone')], ['Error', true]);
      assert.equal(reporter.reports[0].message, 'Error: callerGone');
    });
  }

  it('goes straight on when no card is needed', () => {
    const { model } = makeModel({ state: 'WaitXML', xml: '<req/>', requiresCard: '' });
    fakeAjax();
    model.setState('ConfirmCard');
    assert.equal(model.get('state'), 'SendRequest');
  });
});
