// GktClientError: every failure of a request, as a code a host application can switch on.

const COOP_HINT = 'send Cross-Origin-Opener-Policy: same-origin-allow-popups or unsafe-none with the page that opens the dialog';

// The library's own codes; every other code is the dialog's, passed on unchanged.
const MESSAGES = {
  popup_blocked: 'The browser blocked the dialog window; open it directly in the click handler, before any await',
  popup_closed: 'The dialog window was closed before the dialog came up',
  popup_closed_answered: 'The dialog window was closed while the dialog was working',
  opener_severed: 'The dialog window lost its link to this page at once, most likely through Cross-Origin-Opener-Policy: same-origin; ' + COOP_HINT,
  dialog_unreachable: 'The dialog did not answer in time; is the GKT service running?',
  timeout: 'The request took longer than its time limit',
  aborted: 'The request was aborted',
  busy: 'A request is already running; its window was brought to the front',
};

export function isLibraryCode(code) {
  return Object.prototype.hasOwnProperty.call(MESSAGES, code);
}

export class GktClientError extends Error {
  // `details` adds fields such as `answered` (popup_closed: whether the dialog had come up).
  constructor(code, details) {
    const key = details && details.answered ? code + '_answered' : code;
    super(isLibraryCode(code) ? MESSAGES[key] : 'The dialog answered with the error ' + code);
    this.name = 'GktClientError';
    this.code = code;
    Object.assign(this, details);
  }
}
