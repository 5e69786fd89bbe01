// The caller that opened the dialog: whether it is still there, and what the dialog says when it is not.

// Shown in the dialog itself when the host application is gone or was never linked (the host
// page's opener policy cut it off, the page was opened by hand, the host's tab was closed).
export const LOST_CALLER_LINES = [
  'Keine Verbindung zu Selvano.',
  'Die aufrufende Anwendung hat die Verbindung zu diesem Fenster verloren.',
  'Bitte Fenster schließen und neu öffnen.',
];

// True while the window that opened the dialog still exists. A closed host tab leaves its
// popup either without opener or with one that reads closed, depending on the browser.
export function hasOpener(window) {
  const opener = window.opener;
  return Boolean(opener) && !opener.closed;
}
