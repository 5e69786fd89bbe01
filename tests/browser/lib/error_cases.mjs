// The dialog's error codes that the real service and a scripted HRSProxy can bring about,
// with the text the dialog shows and the error report it sends for each.
import { frame, wcsAnswer } from './fake_hrsproxy.mjs';

export const HOST_XML = '<p:wcsrequest><req_karte/></p:wcsrequest>';

// Answers the version query with `versionAnswer` (bytes) and every other request normally.
const answeringVersionWith = (versionAnswer) => (payload) => (
  payload.includes('req_apiversion') ? versionAnswer : frame(wcsAnswer('OK')));

// How each of the dialog's error codes comes about with the real service: the fake HRSProxy's
// answer, the request's XML, or a service address where nothing listens (`deadApi`). `text` is
// the dialog's text, or makes it from the origin the dialog was served from.
export const ERROR_CASES = [
  {
    code: 'status520',
    stack: { hrsproxyDown: true },
    text: 'Verbindung zum HRSProxy fehlgeschlagen. Läuft der UVRA Client und ist das Terminal mit Ihrem PC verbunden?',
    report: 'Error: status520',
    oldState: 'TestHRSProxy',
  },
  {
    code: 'status523',
    stack: { answer: answeringVersionWith(Buffer.from('abcdefgh')) },
    text: 'Ungültige Länge vom Proxy erhalten. Dieser Fehler sollte normalerweise nie aufgetreten. Bitte wenden Sie sich an den Selvano-Support.',
    report: 'Error: status523',
    oldState: 'TestHRSProxy',
  },
  {
    code: 'status522',
    stack: { answer: answeringVersionWith(Buffer.alloc(0)) },
    text: 'Konnte die Antwort-Länge nicht vom HRSProxy lesen. Ist dieser abgestürzt? Dieser Fehler sollte normalerweise nie aufgetreten. Bitte wenden Sie sich an den Selvano-Support.',
    report: 'Error: status522',
    oldState: 'TestHRSProxy',
  },
  {
    code: 'status524',
    stack: { answer: answeringVersionWith(Buffer.from('00000100<kurz')) },
    text: 'Konnte die Antwort nicht vom HRSProxy lesen. Ist dieser abgestürzt? Dieser Fehler sollte normalerweise nie aufgetreten. Bitte wenden Sie sich an den Selvano-Support.',
    report: 'Error: status524',
    oldState: 'TestHRSProxy',
  },
  {
    code: 'status400',
    xml: ' \n ',
    text: 'Entwicklerfehler: selvano-gkt-proxy: Das Feld xml wurde nicht übergeben oder ist leer. Dies ist ein interner Fehler von Selvano, bitte wenden Sie sich an unseren Support.',
    report: 'Error: status400',
    oldState: 'SendRequest',
  },
  {
    code: 'status525',
    xml: '<p:wcsrequest><name>Ωmega</name></p:wcsrequest>',
    text: 'Der Zeichensatz der Anfrage konnte nicht umgewandelt werden. Wahrscheinlich haben Sie Personen mit nicht-deutsche Sonderzeichen (Umlaute etc.) übertragen.',
    report: 'Error: status525',
    oldState: 'SendRequest',
  },
  {
    code: 'versionCheckFailReason',
    deadApi: true,
    // The port the page came from, not the one api_url names.
    text: (origin) => 'Es konnte nicht die Version des Selvano-Clients ermittelt werden. Bitte installieren Sie diesen und stellen Sie sicher, dass der Proxy läuft. '
      + 'Troubleshooting Stellen Sie sicher, dass die Windows Firewall oder ein anderes Sicherheitsprodukt nicht den Proxy blockiert. '
      + `Dieser benötigt lokal den Port ${new URL(origin).port}.`,
    report: 'Error: versionCheckFailReason',
    oldState: 'TestSelvanoProxy',
  },
  {
    code: 'terminalCheckFailReason',
    stack: { answer: answeringVersionWith(frame('HRSProxy <kaputt')) },
    text: 'Konnte Antwort nicht verarbeiten: Invalid XML: HRSProxy <kaputt '
      + 'Es konnte nicht die Version des HRSProxy ermittelt werden. Läuft dieser und ist mit dem Terminal verbunden? UVRA Client starten',
    report: 'Error: Konnte Antwort nicht verarbeiten: Invalid XML: HRSProxy <kaputt',
    oldState: 'CheckHRSProxyVersion',
  },
  {
    code: 'Versionsnummer fehlt',
    stack: { answer: answeringVersionWith(frame(wcsAnswer())) },
    text: 'Versionsnummer fehlt Entwickler-Info',
    report: 'Error: Versionsnummer fehlt',
    oldState: 'CheckHRSProxyVersion',
  },
];
