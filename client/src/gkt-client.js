// The host application's side of the GKT dialog: opens the dialog window, hands it one
// request and settles with the dialog's answer or a typed error. No dependencies: host
// applications load this file as it is.
import { DialogSession } from './session.js';

export { GktClientError } from './errors.js';

const DEFAULT_DIALOG_URL = 'http://localhost:7501/';

// Long enough for the service to serve the page on a slow workstation, well below the
// dialog's own 10 s wait for the request, which counts from the page's load.
const DEFAULT_HANDSHAKE_TIMEOUT_MS = 8000;

// A client runs one request at a time; a second call while one runs is answered `busy`
// and brings the running request's window to the front.
export function createClient(options = {}) {
  const settings = {
    dialogUrl: options.dialogUrl || DEFAULT_DIALOG_URL,
    handshakeTimeout: options.handshakeTimeout || DEFAULT_HANDSHAKE_TIMEOUT_MS,
    closeWhenDone: options.closeWhenDone !== false,
    host: options.window || window,
  };
  let running = null;

  // Opens the window now, in the user's click. With `request` the window goes straight to
  // the dialog; without, it opens blank and the handle's `send` takes it there later.
  function start(requestOptions = {}, request) {
    if (running) return running.refuseBusy();
    const session = new DialogSession(settings, requestOptions, (ended) => {
      if (running === ended) running = null;
    }, request);
    if (!session.ended) running = session;
    return session.handle;
  }

  return {
    open: (requestOptions) => start(requestOptions),
    request: (request, requestOptions) => start(requestOptions, request).send(request),
    get busy() { return running !== null; },
    focus: () => running && running.focus(),
  };
}
