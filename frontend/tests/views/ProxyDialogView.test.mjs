// Unit tests of ProxyDialogView: paragraphs and bar by state, error blocks, escaping, developer list, information box.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { $, ProxyDialogApp, ProxyDialogView } from '../support/dialog_dom.mjs';

const SERVER_INFO = { product: 'selvano-gkt-proxy', version: '1.0.3', release_date: '2016-09-08' };

// Renders the dialog for the given attributes; returns the view and its element as jQuery.
function renderDialog(attributes) {
  const el = document.createElement('div');
  const model = new ProxyDialogApp({ api_url: 'http://localhost:7501', popup: true, ...attributes });
  const view = new ProxyDialogView({ el, model }).render();
  return { view, model, $el: $(el) };
}

const paragraphs = ($el) => $el.find('.modal-body > p').map((i, p) => $(p).text()).get();

describe('paragraphs and progress bar by state', () => {
  const cases = [
    ['Init', {}, ['Anwendung wird vorbereitet...'], 'progress-bar-default'],
    ['WaitXML', {}, ['Warte auf XML Daten von Selvano.'], 'progress-bar-info'],
    ['TestSelvanoProxy', {}, ['Der Selvano Proxy wird getestet...'], 'progress-bar-default'],
    ['TestHRSProxy', {}, ['Der GKT Proxy wird getestet...'], 'progress-bar-default'],
    ['CheckHRSProxyVersion', {}, ['Der GKT Proxy wird getestet...'], 'progress-bar-default'],
    ['SendRequest', {}, ['Einen Moment bitte, die Anfrage wird durchgeführt...'], 'progress-bar-default'],
    ['Done', {}, ['Anfrage erfolgreich!', 'Dieses Fenster schließt sich automatisch.'], 'progress-bar-success'],
    ['Done', { popup: false }, ['Anfrage erfolgreich!'], 'progress-bar-success'],
    ['Done', { closeWhenDone: false }, ['Anfrage erfolgreich!'], 'progress-bar-success'],
    ['ConfirmCard', {}, ['Bitte legen Sie nun die Karte an das Gerät.'], null],
    ['ConfirmCard', { cardType: 'Erwachsener' }, ['Bitte legen Sie nun die Karte an das Gerät.', 'Kartentyp: Erwachsener'], null],
  ];
  for (const [state, extra, expected, colour] of cases) {
    it(`${state} ${JSON.stringify(extra)}`, () => {
      const { $el } = renderDialog({ state, ...extra });
      assert.deepEqual(paragraphs($el), expected);
      const bar = $el.find('.progress .progress-bar');
      if (colour) assert.ok(bar.hasClass(colour), bar.attr('class'));
      else assert.equal(bar.length, 0);
    });
  }

  it('animates and sizes the bar from active and progress', () => {
    const { $el } = renderDialog({ state: 'SendRequest', active: true, progress: 50 });
    const bar = $el.find('.progress-bar');
    assert.equal(bar.attr('class'), 'progress-bar progress-bar-striped progress-bar-default active');
    assert.equal(bar[0].style.width, '50%');
  });

  it('shows the card type in bold, escaped, and the start button with the focus', () => {
    const { view, $el } = renderDialog({ state: 'ConfirmCard', cardType: '<i>Kind</i>' });
    document.body.append(view.el);
    view.render();
    assert.equal($el.find('.modal-body b').text(), 'Kartentyp:');
    assert.equal($el.find('.modal-body i').length, 0);
    const button = $el.find('.modal-footer button.gkt-start.btn.btn-primary');
    assert.equal(button.text(), 'Fortfahren');
    assert.equal(document.activeElement, button[0]);
    view.el.remove();
  });

  it('frames the standalone dialog only', () => {
    assert.equal(renderDialog({ popup: false }).$el.children().first().attr('class'), 'modal-content');
    assert.equal(renderDialog({ popup: true }).$el.children().first().attr('class'), undefined);
  });
});

describe('error section', () => {
  it('shows every set block in the fixed order, then the developer info', () => {
    const { $el } = renderDialog({
      state: 'Error', errorText: 'timeoutInterval called', statusNoXml: true, status523: true,
      versionCheckFailReason: true, status400: true,
    });
    assert.deepEqual(paragraphs($el), [
      'timeoutInterval called',
      'Es konnte nicht die Version des Selvano-Clients ermittelt werden. Bitte installieren Sie diesen und stellen Sie sicher, dass der Proxy läuft.',
      'Entwicklerfehler: selvano-gkt-proxy: Das Feld xml wurde nicht übergeben oder ist leer.',
      'Dies ist ein interner Fehler von Selvano, bitte wenden Sie sich an unseren Support.',
      'Ungültige Länge vom Proxy erhalten.',
      'Dieser Fehler sollte normalerweise nie aufgetreten. Bitte wenden Sie sich an den Selvano-Support.',
      'Keine XML-Daten erhalten.',
      'Die GKT Schnittstelle hat keine XML-Daten von Selvano erhalten. Höchstwahrscheinlich wurde dieser Fehler durch ihren Browser ausgelöst.',
    ]);
    assert.deepEqual($el.find('.modal-body h4').map((i, h) => $(h).text()).get(), ['Troubleshooting', 'Entwickler-Info']);
    assert.ok($el.find('.modal-body hr').next().is('h4'));
  });

  it('says in German why a foreign origin was refused, in place of the English error text', () => {
    const { $el } = renderDialog({
      state: 'Error', errorText: 'Received message from invalid origin: https://<b>x</b>.example', untrustedOrigin: 'https://<b>x</b>.example',
    });
    assert.deepEqual(paragraphs($el), [
      'Diese Anwendung darf die GKT Schnittstelle nicht verwenden: Nachrichten von https://<b>x</b>.example werden nicht angenommen.',
      'Dies ist ein interner Fehler von Selvano, bitte wenden Sie sich an unseren Support.',
    ]);
    assert.equal($el.find('.modal-body > p b').length, 0);
  });

  it('says that the caller is gone', () => {
    const { $el } = renderDialog({ state: 'Error', callerGone: true });
    assert.deepEqual(paragraphs($el), [
      'Keine Verbindung zu Selvano.',
      'Die aufrufende Anwendung hat die Verbindung zu diesem Fenster verloren.',
      'Bitte Fenster schließen und neu öffnen.',
    ]);
    assert.equal($el.find('.modal-body > p:first-child > b').text(), 'Keine Verbindung zu Selvano.');
  });

  it('names the port the page was served from in the firewall hint', () => {
    const { $el } = renderDialog({ state: 'Error', versionCheckFailReason: true, page_port: '17601' });
    const items = $el.find('.modal-body h4:contains("Troubleshooting") + ul li').map((i, li) => $(li).text()).get();
    assert.equal(items[0], 'Stellen Sie sicher, dass die Windows Firewall oder ein anderes Sicherheitsprodukt nicht den Proxy '
      + 'blockiert. Dieser benötigt lokal den Port 17601.');
  });

  it('lists the four steps to start the terminal client, with the quoted shortcut name', () => {
    const { $el } = renderDialog({ state: 'Error', terminalCheckFailReason: true });
    const items = $el.find('.modal-body h4:contains("UVRA Client starten") + ul li').map((i, li) => $(li).text()).get();
    assert.equal(items.length, 4);
    assert.equal(items[0], 'Auf ihrem Desktop sollte sich eine Verknüpfung "UVRA Client" (nicht zu verwechseln mit der '
      + 'Gabeltal-Gästekarte-Software) befinden. Ist dies nicht der Fall, installieren oder aktualisieren Sie bitte den Selvano-Client.');
  });

  it('renders the line breaks of the error text and escapes every other markup', () => {
    const { $el } = renderDialog({
      state: 'Error',
      errorText: 'Ihr Browser wird aufgrund folgender Probleme nicht unterstützt:<br>- Kein Support für native Promises<br><img src=x>',
    });
    const text = $el.find('.gkt-error-text');
    assert.equal(text.find('br').length, 2);
    assert.equal(text.find('img').length, 0);
    assert.equal(text.text(), 'Ihr Browser wird aufgrund folgender Probleme nicht unterstützt:- Kein Support für native Promises<img src=x>');
  });

  it('adds the flag of the stored reply to the copy only', () => {
    const { model, $el } = renderDialog({ state: 'Error', response: { status: 522, message: 'Error reading length', xml: '' } });
    assert.equal(model.get('status522'), false);
    assert.ok(paragraphs($el).includes('Konnte die Antwort-Länge nicht vom HRSProxy lesen. Ist dieser abgestürzt?'));
  });

  it('reads "Keine Verbindung" for both proxies before any version is known', () => {
    const { $el } = renderDialog({ state: 'Error', statusNoXml: true, requiresCard: true, cardType: 'Kind' });
    assert.deepEqual($el.find('.gkt-developer-info li').map((i, li) => $(li).text()).get(), [
      'Proxy: Keine Verbindung', 'HRSProxy: Keine Verbindung', 'Zustand: Error',
      'requiresCard: true', 'cardType: Kind', 'api_url: http://localhost:7501',
    ]);
  });

  it('names both proxies once they answered', () => {
    const { $el } = renderDialog({ state: 'Error', server_info: SERVER_INFO, hrsproxy_version: '<2.1>' });
    const items = $el.find('.gkt-developer-info li').map((i, li) => $(li).text()).get();
    assert.deepEqual(items.slice(0, 2), ['Proxy: selvano-gkt-proxy (1.0.3) (2016-09-08)', 'HRSProxy: <2.1>']);
    assert.equal($el.find('.gkt-developer-info b').length, 6);
  });
});

describe('information box', () => {
  const RULE = '-----------------';
  // The box's text, as the information button shows it.
  function boxLines($el) {
    const shown = [];
    window.alert = (text) => shown.push(text);
    $el.find('.info-btn .glyphicon-info-sign').trigger('click');
    assert.equal(shown.length, 1);
    return shown[0].split('\n');
  }

  it('names both proxies and the request, then the diagnosis', () => {
    const { $el } = renderDialog({
      state: 'Done', server_info: SERVER_INFO, hrsproxy_version: '2.1.0', requiresCard: true,
      cardType: 'Erwachsener', errorText: 'x',
    });
    const lines = boxLines($el);
    assert.deepEqual(lines.slice(0, 12), [
      'selvano-gkt-proxy', RULE, 'HRSProxy 2.1.0', 'selvano-gkt-proxy 1.0.3 (2016-09-08)', RULE,
      'state: Done', 'requiresCard: true', 'cardType: Erwachsener', 'api_url: http://localhost:7501', RULE, 'errorText: x',
      RULE,
    ]);
    assert.equal(lines[12], 'errorCode: -');
  });

  it('says what is missing while the page waits', () => {
    const { $el } = renderDialog({ state: 'WaitXML' });
    assert.deepEqual(boxLines($el).slice(0, 11), [
      'selvano-gkt-proxy', RULE, 'HRSProxy nicht gefunden', 'Nicht mit Proxy verbunden', RULE,
      'state: WaitXML', 'requiresCard: false', 'cardType: -', 'api_url: http://localhost:7501', RULE, 'errorText: -',
    ]);
  });
});

describe('for assistive technology', () => {
  // A live region that counts how often its text is written.
  function countingStatus() {
    const status = { writes: [], text: '' };
    Object.defineProperty(status, 'textContent', {
      get: () => status.text,
      set: (value) => { status.text = value; status.writes.push(value); },
    });
    return status;
  }

  it('announces a summary of each new state once, and nothing for a change of progress alone', () => {
    const status = countingStatus();
    const el = document.createElement('div');
    const model = new ProxyDialogApp({ api_url: 'http://localhost:7501', popup: true, state: 'WaitXML' });
    new ProxyDialogView({ el, model, status }).render();
    model.set({ progress: 10 });
    model.set({ state: 'TestSelvanoProxy', progress: 20 });
    model.set({ state: 'Done' });
    model.set({ state: 'Error', status520: true });
    model.set({ status521: true });
    assert.deepEqual(status.writes, [
      'Warte auf XML Daten von Selvano.',
      'Der Selvano Proxy wird getestet...',
      'Anfrage erfolgreich!',
      'Die Anfrage ist fehlgeschlagen.',
    ]);
  });

  // A dialog drawn into the document, where focus exists, in `state` with the focus on
  // its information button.
  function focusableDialog(t, state) {
    const el = document.createElement('div');
    document.body.appendChild(el);
    t.after(() => el.remove());
    const model = new ProxyDialogApp({ api_url: 'http://localhost:7501', popup: true, state });
    new ProxyDialogView({ el, model }).render();
    el.querySelector('.info-btn').focus();
    return { el, model };
  }

  it('moves the focus to the error\'s first text on entering Error, and leaves it there', (t) => {
    const { el, model } = focusableDialog(t, 'TestHRSProxy');
    model.set({ state: 'Error', status520: true });
    const first = el.querySelector('.modal-body').firstElementChild;
    assert.equal(document.activeElement, first);
    assert.equal(first.textContent, 'Verbindung zum HRSProxy fehlgeschlagen. Läuft der UVRA Client und ist das Terminal mit Ihrem PC verbunden?');
    // Drawn anew (the model's entry into Error sets more attributes), the text keeps it.
    model.set({ active: false, progress: 30 });
    assert.equal(document.activeElement, el.querySelector('.modal-body').firstElementChild);
    // A late answer drawn in Error does not take the focus from where the user moved it.
    el.querySelector('.info-btn').focus();
    model.set({ server_info: SERVER_INFO });
    assert.equal(document.activeElement, el.querySelector('.info-btn'));
  });

  it('gives the bar its value and a name', () => {
    const { model, $el } = renderDialog({ state: 'SendRequest', progress: 50 });
    const bar = () => $el.find('.progress-bar');
    assert.deepEqual([bar().attr('role'), bar().attr('aria-label'), bar().attr('aria-valuenow')], ['progressbar', 'Fortschritt', '50']);
    model.set({ progress: 100, state: 'Done' });
    assert.equal(bar().attr('aria-valuenow'), '100');
  });

  it('keeps the keyboard focus on the information button while the dialog is drawn anew', (t) => {
    const { el, model } = focusableDialog(t, 'TestSelvanoProxy');
    model.set({ state: 'TestHRSProxy' });
    assert.equal(document.activeElement, el.querySelector('.info-btn'));
    // ConfirmCard takes the focus to its start button all the same.
    model.set({ state: 'ConfirmCard' });
    assert.equal(document.activeElement, el.querySelector('.gkt-start'));
  });
});
