// The interface both clients share: request, open, busy and focus, with one request at a
// time and every input checked before a run starts.
import { GktClientError } from './errors.js';
import { optionsProblem, requestProblem } from './validate.js';

// A handle whose send rejects at once with `error`, for a run that never started.
function refusedHandle(error) {
  const refused = Promise.reject(error);
  refused.catch(() => {});
  return { send: () => refused, cancel: () => {} };
}

// `createRun(requestOptions, onEnd)` makes a RequestRun; a second call while one runs is
// answered `busy` and brings the running request's window to the front.
export function oneAtATime(createRun) {
  let running = null;

  function start(requestOptions, request) {
    const problem = optionsProblem(requestOptions) || (request === undefined ? null : requestProblem(request));
    if (problem) return refusedHandle(new GktClientError('invalid_request', { reason: problem }));
    if (running) {
      running.focus();
      return refusedHandle(new GktClientError('busy'));
    }
    const run = createRun(requestOptions, (ended) => {
      if (running === ended) running = null;
    });
    running = run;
    run.start(request);
    return run.handle;
  }

  return {
    open: (requestOptions) => start(requestOptions),
    // An absent request is refused as one, not taken for open().
    request: (request, requestOptions) => start(requestOptions, request === undefined ? null : request).send(request),
    get busy() { return running !== null; },
    focus: () => running && running.focus(),
  };
}
