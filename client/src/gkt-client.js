// The host application's side of the GKT dialog: opens the dialog window, hands it one
// request and settles with the dialog's answer or a GktClientError. No dependencies: host
// applications load the built file as it is.
import { oneAtATime } from './one_at_a_time.js';
import { DialogSession } from './session.js';

export { ERROR_CODES, GktClientError } from './errors.js';
export { createMockClient } from './mock_client.js';
export { VERSION } from './version.js';

const DEFAULT_DIALOG_URL = 'http://localhost:7501/';

// Long enough for the service to serve the page on a slow workstation, well below the
// dialog's own 10 s wait for the request, which counts from the page's load.
const DEFAULT_HANDSHAKE_TIMEOUT_MS = 8000;

export function createClient(options = {}) {
  const settings = {
    dialogUrl: options.dialogUrl || DEFAULT_DIALOG_URL,
    handshakeTimeout: options.handshakeTimeout || DEFAULT_HANDSHAKE_TIMEOUT_MS,
    closeWhenDone: options.closeWhenDone !== false,
    // Looked up here, not at load, so that the module loads where there is no window.
    host: options.window || (typeof window === 'undefined' ? null : window),
  };
  return oneAtATime((requestOptions, onEnd) => new DialogSession(settings, requestOptions, onEnd));
}
