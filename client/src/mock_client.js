// createMockClient: the client's interface for a host application's own tests, settled by
// the test's `respond` instead of a dialog window and the service.
import { oneAtATime } from './one_at_a_time.js';
import { RequestRun } from './request_run.js';

class MockRun extends RequestRun {
  constructor(respond, requests, requestOptions, onEnd) {
    super(requestOptions, onEnd);
    this.respond = respond;
    this.requests = requests;
  }

  // Asks `respond` after the caller has its promise, as the dialog answers later too; a
  // text is the code to reject with, an error thrown or rejected is passed on as it is.
  deliver(request) {
    this.requests.push(request);
    Promise.resolve()
      .then(() => this.respond(request))
      .then((answer) => {
        if (typeof answer === 'string') this.fail(answer);
        else if (answer && typeof answer === 'object') this.end(null, answer);
        else throw new TypeError('respond must return a Response record or an error code, not ' + answer);
      })
      .catch((error) => this.end(error));
  }
}

// `respond(request)` returns, or resolves to, the Response record or the code to reject
// with; `requests` lists what the host sent, as the dialog would have received it.
export function createMockClient({ respond } = {}) {
  if (typeof respond !== 'function') throw new TypeError('createMockClient needs respond(request)');
  const requests = [];
  const client = oneAtATime((requestOptions, onEnd) => new MockRun(respond, requests, requestOptions, onEnd));
  Object.defineProperty(client, 'requests', { value: requests, enumerable: true });
  return client;
}
