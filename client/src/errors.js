// GktClientError and the one table of every code a request can end with: what it means to
// the developer, what a host may show its user, and whether trying again can help.

const SUPPORT_LINE = 'Dieser Fehler sollte normalerweise nie aufgetreten. Bitte wenden Sie sich an den Selvano-Support.';
const INTERNAL_ERROR_LINE = 'Dies ist ein interner Fehler von Selvano, bitte wenden Sie sich an unseren Support.';
const PROXY_RUNNING = 'Bitte stellen Sie sicher, dass der Selvano-Client installiert ist und der Proxy läuft.';
const TRY_AGAIN = 'Bitte versuchen Sie es erneut.';

// Per code: `message` (English, for the developer; a function of the error's fields where
// they belong in it), `userMessage` (German, shown as it is; the dialog's own text where it
// has one), `retryable`, and `dialog` for the codes the dialog sends itself.
export const ERRORS = {
  // The library's own.
  invalid_request: {
    message: ({ reason }) => 'The request was refused before any window opened: ' + reason,
    userMessage: 'Die Anfrage an die GKT Schnittstelle ist ungültig. ' + INTERNAL_ERROR_LINE,
    retryable: false,
  },
  popup_blocked: {
    message: 'The browser blocked the dialog window; open it directly in the click handler, before any await',
    userMessage: 'Der Browser hat das Fenster der GKT Schnittstelle blockiert. Bitte erlauben Sie Pop-up-Fenster für diese Seite und versuchen Sie es erneut.',
    retryable: true,
  },
  popup_closed: {
    message: ({ answered }) => (answered
      ? 'The dialog window was closed while the dialog was working'
      : 'The dialog window was closed before the dialog came up'),
    userMessage: 'Das Fenster der GKT Schnittstelle wurde geschlossen, bevor die Anfrage abgeschlossen war. ' + TRY_AGAIN,
    retryable: true,
  },
  opener_severed: {
    message: 'The dialog window was gone at once: either the user closed it at once, or this page\'s '
      + 'Cross-Origin-Opener-Policy: same-origin cut it off as the dialog loaded, which cannot be told apart from here. '
      + 'If this page is sent with that policy, send same-origin-allow-popups or unsafe-none with it instead; '
      + 'the response headers of this page show which it is',
    userMessage: 'Das Fenster der GKT Schnittstelle wurde sofort wieder geschlossen. ' + TRY_AGAIN
      + ' Tritt der Fehler wieder auf, wenden Sie sich bitte an den Selvano-Support.',
    retryable: true,
  },
  dialog_unreachable: {
    message: 'The dialog did not answer within the handshake limit: is the GKT service running, and does its '
      + 'TRUSTED_DOMAIN cover this page\'s host?',
    userMessage: 'Die GKT Schnittstelle antwortet nicht. ' + PROXY_RUNNING,
    retryable: true,
  },
  timeout: {
    message: 'The request took longer than its time limit',
    userMessage: 'Die Anfrage an die GKT Schnittstelle hat zu lange gedauert. ' + TRY_AGAIN,
    retryable: true,
  },
  aborted: {
    message: 'The request was aborted',
    userMessage: 'Die Anfrage an die GKT Schnittstelle wurde abgebrochen.',
    retryable: true,
  },
  busy: {
    message: 'A request is already running; its window was brought to the front',
    userMessage: 'Es läuft bereits eine Anfrage an die GKT Schnittstelle. Bitte schließen Sie diese zuerst ab.',
    retryable: true,
  },
  request_not_sent: {
    message: 'open() was not followed by send() within the handshake limit, so its window was closed',
    userMessage: 'Die Anfrage an die GKT Schnittstelle wurde nicht rechtzeitig übergeben. ' + TRY_AGAIN,
    retryable: true,
  },

  // The dialog's codes, passed on unchanged, with the dialog's own texts.
  versionCheckFailReason: {
    dialog: true,
    message: 'The dialog could not read the service\'s version: the service does not answer at its api_url',
    userMessage: 'Es konnte nicht die Version des Selvano-Clients ermittelt werden. Bitte installieren Sie diesen und stellen Sie sicher, dass der Proxy läuft.',
    retryable: true,
  },
  terminalCheckFailReason: {
    dialog: true,
    message: 'The HRSProxy\'s answer to the version query was not XML',
    userMessage: 'Es konnte nicht die Version des HRSProxy ermittelt werden. Läuft dieser und ist mit dem Terminal verbunden?',
    retryable: true,
  },
  status400: {
    dialog: true,
    message: 'The service received no XML: the request\'s xml was empty once trimmed',
    userMessage: 'Entwicklerfehler: selvano-gkt-proxy: Das Feld xml wurde nicht übergeben oder ist leer. ' + INTERNAL_ERROR_LINE,
    retryable: false,
  },
  status405: {
    dialog: true,
    message: 'The service refused the HTTP method of the dialog\'s call',
    userMessage: 'Entwicklerfehler: Falsche HTTP-Methode. ' + INTERNAL_ERROR_LINE,
    retryable: false,
  },
  status520: {
    dialog: true,
    message: 'The service could not connect to the HRSProxy: is the UVRA Client running?',
    userMessage: 'Verbindung zum HRSProxy fehlgeschlagen. Läuft der UVRA Client und ist das Terminal mit Ihrem PC verbunden?',
    retryable: true,
  },
  status521: {
    dialog: true,
    message: 'The service could not send the request to the HRSProxy',
    userMessage: 'Konnte die Anfragen nicht zum HRSProxy senden. Ist dieser abgestürzt? ' + SUPPORT_LINE,
    retryable: true,
  },
  status522: {
    dialog: true,
    message: 'The service could not read the length of the HRSProxy\'s answer',
    userMessage: 'Konnte die Antwort-Länge nicht vom HRSProxy lesen. Ist dieser abgestürzt? ' + SUPPORT_LINE,
    retryable: true,
  },
  status523: {
    dialog: true,
    message: 'The HRSProxy\'s answer began with an invalid length',
    userMessage: 'Ungültige Länge vom Proxy erhalten. ' + SUPPORT_LINE,
    retryable: false,
  },
  status524: {
    dialog: true,
    message: 'The service could not read the HRSProxy\'s whole answer',
    userMessage: 'Konnte die Antwort nicht vom HRSProxy lesen. Ist dieser abgestürzt? ' + SUPPORT_LINE,
    retryable: true,
  },
  status525: {
    dialog: true,
    message: 'The request\'s XML holds characters that ISO-8859-15 cannot carry',
    userMessage: 'Der Zeichensatz der Anfrage konnte nicht umgewandelt werden. Wahrscheinlich haben Sie Personen mit nicht-deutsche Sonderzeichen (Umlaute etc.) übertragen.',
    retryable: false,
  },
  statusNoXml: {
    dialog: true,
    message: 'The dialog had waited 10 s for the request before it arrived',
    userMessage: 'Keine XML-Daten erhalten. Die GKT Schnittstelle hat keine XML-Daten von Selvano erhalten. Höchstwahrscheinlich wurde dieser Fehler durch ihren Browser ausgelöst.',
    retryable: true,
  },

  // The dialog's free texts, under codes of their own; the text stays in `dialogText`.
  service_timeout: {
    message: ({ dialogText }) => 'The service did not answer the dialog\'s version query within 3 s (dialog: "' + dialogText + '")',
    userMessage: 'Der Selvano Proxy hat nicht rechtzeitig geantwortet. ' + PROXY_RUNNING,
    retryable: true,
  },
  service_call_failed: {
    message: ({ dialogText }) => 'The dialog\'s call of the service failed: no connection, or an answer that is not JSON (dialog: "' + dialogText + '")',
    userMessage: 'HTTP-Fehler bei der Anfrage. ' + PROXY_RUNNING,
    retryable: true,
  },
  hrsproxy_version_missing: {
    message: ({ dialogText }) => 'The HRSProxy\'s answer to the version query held no version (dialog: "' + dialogText + '")',
    userMessage: 'Versionsnummer fehlt: Der HRSProxy hat seine Version nicht gemeldet. ' + SUPPORT_LINE,
    retryable: false,
  },
  unknown_status: {
    message: ({ dialogText }) => 'The service answered with a status the dialog does not know (dialog: "' + dialogText + '")',
    userMessage: 'Unbekannter Fehler. ' + SUPPORT_LINE,
    retryable: false,
  },
  // Sent bare by the dialog to a page it refuses; older dialogs send only their text.
  untrusted_origin: {
    dialog: true,
    message: ({ dialogText }) => 'The dialog refused a message from outside its TRUSTED_DOMAIN: the service was built for '
      + 'another domain than this page\'s host' + (dialogText ? ' (dialog: "' + dialogText + '")' : ''),
    userMessage: 'Diese Anwendung darf die GKT Schnittstelle nicht verwenden. ' + INTERNAL_ERROR_LINE,
    retryable: false,
  },
  browser_unsupported: {
    message: ({ dialogText }) => 'The browser lacks what the dialog needs (dialog: "' + dialogText + '")',
    userMessage: 'Ihr Browser wird von der GKT Schnittstelle nicht unterstützt. Bitte verwenden Sie einen aktuellen Browser.',
    retryable: false,
  },
  dialog_error: {
    message: ({ dialogText }) => 'The dialog ended with an error of its own: "' + dialogText + '"',
    userMessage: 'Die GKT Schnittstelle hat einen Fehler gemeldet. ' + SUPPORT_LINE,
    retryable: false,
  },
};

// The dialog's free texts, known by their start; any other text is a `dialog_error`.
const DIALOG_TEXTS = [
  ['timeoutInterval called', 'service_timeout'],
  ['HTTP-Fehler bei der Anfrage', 'service_call_failed'],
  ['Versionsnummer fehlt', 'hrsproxy_version_missing'],
  ['Unbekannter Fehler', 'unknown_status'],
  ['Received message from invalid origin: ', 'untrusted_origin'],
  ['Ihr Browser wird aufgrund folgender Probleme nicht unterstützt:', 'browser_unsupported'],
];

// Every code a request can end with, in the table's order.
export const ERROR_CODES = Object.freeze(Object.keys(ERRORS));

const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

function isErrorCode(code) {
  return hasOwn(ERRORS, code);
}

export class GktClientError extends Error {
  // `fields` adds `answered` (popup_closed), `dialogText` (the dialog's free texts),
  // `diagnosis` (the dialog's errors) or `reason` (invalid_request); a code outside the
  // table is a programming error.
  constructor(code, fields) {
    if (!isErrorCode(code)) throw new TypeError('unknown GktClientError code: ' + code);
    const entry = ERRORS[code];
    const details = fields || {};
    super(typeof entry.message === 'function' ? entry.message(details) : entry.message);
    this.name = 'GktClientError';
    this.code = code;
    this.userMessage = entry.userMessage;
    this.retryable = entry.retryable;
    Object.assign(this, details);
  }
}

// The error for the dialog's error reply: its own code as it is, a known free text under
// its code, anything else as dialog_error. A dialog that sends its diagnosis (the text of
// its information box, for support) adds it as `diagnosis`.
export function dialogError(reply, diagnosis) {
  const text = String(reply);
  const withDiagnosis = typeof diagnosis === 'string' ? { diagnosis } : {};
  if (isErrorCode(text) && ERRORS[text].dialog) return new GktClientError(text, withDiagnosis);
  const known = DIALOG_TEXTS.find(([start]) => text.indexOf(start) === 0);
  return new GktClientError(known ? known[1] : 'dialog_error', { dialogText: text, ...withDiagnosis });
}
