// RequestRun: one request from its start to its end, as the real client and the mock share
// it: the promise, the abort signal, the time limit, the check of the request, and the one
// way out. A subclass opens (`open`), sends (`deliver`) and cleans up (`release`).
import { GktClientError } from './errors.js';
import { requestProblem } from './validate.js';

export class RequestRun {
  // `onEnd` is called once, when the run ends, before its promise settles.
  constructor({ signal, timeout } = {}, onEnd) {
    this.signal = signal;
    this.timeout = timeout;
    this.onEnd = onEnd;
    this.promise = new Promise((resolve, reject) => { this.resolve = resolve; this.reject = reject; });
    // A host that opens and never sends must not see an unhandled rejection.
    this.promise.catch(() => {});
    this.handle = { send: (request) => this.send(request), cancel: () => this.fail('aborted') };
    this.onAbort = () => this.fail('aborted');
  }

  // Starts the run. The request, when it is at hand already, lets the window open on the
  // dialog at once; it is sent through the handle either way.
  start(request) {
    if (this.signal && this.signal.aborted) {
      this.fail('aborted');
      return;
    }
    if (!this.open(request)) return;
    if (this.signal) this.signal.addEventListener('abort', this.onAbort);
    if (this.timeout) this.deadline = setTimeout(() => this.fail('timeout'), this.timeout);
  }

  // Sends the request once; a second call returns the same promise.
  send(request) {
    if (this.ended || this.sent) return this.promise;
    const problem = requestProblem(request);
    if (problem) {
      this.fail('invalid_request', { reason: problem });
      return this.promise;
    }
    this.sent = true;
    this.deliver({ xml: request.xml, requiresCard: !!request.requiresCard, cardType: request.cardType });
    return this.promise;
  }

  fail(code, fields) {
    this.end(new GktClientError(code, fields));
  }

  // The one way out, safe to run twice: an error, or null with the record.
  end(error, record) {
    if (this.ended) return;
    this.ended = true;
    clearTimeout(this.deadline);
    if (this.signal) this.signal.removeEventListener('abort', this.onAbort);
    this.release();
    this.onEnd(this);
    if (error) this.reject(error);
    else this.resolve(record);
  }

  // Hooks of the subclass: `open` returns false when it ended the run.
  open() { return true; }

  release() {}

  focus() {}
}
