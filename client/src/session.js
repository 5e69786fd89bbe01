// DialogSession: one request's dialog window, from the open in the user's click to its
// answer, with every way it can end leading through one clean-up.
import { GktClientError, isLibraryCode } from './errors.js';

// How often the window is checked and pinged: no event tells an opener that its popup
// closed, and pings sent before the dialog listens are lost.
const POLL_MS = 200;

// How long after the window first showed another origin its closing still counts as the
// opener policy's cut: the browser closes our view of it a moment after the dialog's page
// arrives (0.4 s measured, longer on a busy machine), and nobody sees, finds and closes a
// window that fast.
const SEVER_MS = 1500;

const WINDOW_NAME = 'selvano-gkt-dialog';
const WINDOW_FEATURES = 'popup,width=620,height=600';

// The message data as an object, or null when it is not the JSON text of an object.
function parseMessage(data) {
  try {
    const parsed = typeof data === 'string' && JSON.parse(data);
    return parsed && typeof parsed === 'object' ? parsed : null;
  } catch (notJson) {
    return null;
  }
}

// True once the window shows a page of another origin: reading its address then throws.
function showsOtherOrigin(win) {
  try {
    return typeof win.location.href !== 'string';
  } catch (crossOrigin) {
    return true;
  }
}

export class DialogSession {
  // Opens the window at once, blank when the request is to follow (`send` navigates it).
  constructor({ dialogUrl, handshakeTimeout, closeWhenDone, host }, { signal, timeout }, onEnd, request) {
    const url = new URL(dialogUrl, host.location.href);
    url.searchParams.set('popup', '1');
    this.dialogUrl = url.href;
    this.dialogOrigin = url.origin;
    this.handshakeTimeout = handshakeTimeout;
    this.closeWhenDone = closeWhenDone;
    this.host = host;
    this.signal = signal;
    this.onEnd = onEnd;
    this.promise = new Promise((resolve, reject) => { this.resolve = resolve; this.reject = reject; });
    // A host that opens and never sends must not see an unhandled rejection.
    this.promise.catch(() => {});
    this.handle = { send: (data) => this.send(data), cancel: () => this.end('aborted') };
    this.onMessage = (event) => this.receive(event);
    this.onLeave = () => this.end('aborted');

    if (signal && signal.aborted) {
      this.end('aborted');
      return;
    }
    this.win = host.open(request ? this.dialogUrl : '', WINDOW_NAME, WINDOW_FEATURES);
    if (!this.win) {
      this.end('popup_blocked');
      return;
    }
    host.addEventListener('message', this.onMessage);
    host.addEventListener('pagehide', this.onLeave);
    if (signal) signal.addEventListener('abort', this.onLeave);
    if (timeout) this.deadline = setTimeout(() => this.end('timeout'), timeout);
    this.poll = setInterval(() => this.check(), POLL_MS);
    if (request) this.send(request, true);
  }

  // ---------------------------------------------------------------------------------------
  // The conversation

  // Sends the request once; a window opened blank goes to the dialog only now, since the
  // dialog's wait for its request starts when its page loads.
  send(request, alreadyThere) {
    if (this.ended || this.message) return this.promise;
    if (!request || !request.xml) {
      this.end(new TypeError('request.xml must be a non-empty text'));
      return this.promise;
    }
    this.message = JSON.stringify({ xml: request.xml, requiresCard: !!request.requiresCard, cardType: request.cardType });
    if (!alreadyThere) this.win.location.replace(this.dialogUrl);
    this.handshake = setTimeout(() => this.end('dialog_unreachable'), this.handshakeTimeout);
    this.ping();
    return this.promise;
  }

  // Only the opened window, with the dialog's origin, is listened to.
  receive(event) {
    const data = event.source === this.win && event.origin === this.dialogOrigin && parseMessage(event.data);
    if (!data || !this.message) return;
    if (data.pong) {
      this.onPong();
      return;
    }
    // Before our request went out, a reply answers someone else's.
    if (!this.answered) return;
    if ('error' in data) this.end(String(data.error));
    else if ('status' in data) this.end(null, data);
  }

  // The dialog listens: the request goes out, once, however many pongs follow.
  onPong() {
    if (this.answered) return;
    this.answered = true;
    clearTimeout(this.handshake);
    this.post(this.message);
  }

  ping() {
    if (!this.answered) this.post('{"ping":true}');
  }

  // Delivered only while the window shows the dialog's origin.
  post(text) {
    this.win.postMessage(text, this.dialogOrigin);
  }

  // Notices a closed window, and pings until the dialog answers. A window that closes
  // before it showed another origin's page, or within moments of it, was cut off by the
  // host page's opener policy as the dialog's page arrived; a person closes a window they
  // have seen, and by then it shows the dialog, or the browser's error page when nothing
  // answers.
  check() {
    if (!this.win.closed) {
      if (this.seenElsewhereAt === undefined && showsOtherOrigin(this.win)) this.seenElsewhereAt = Date.now();
      if (this.message) this.ping();
    } else if (this.answered) {
      this.end('popup_closed', null, { answered: true });
    } else if (this.message && this.closedAtOnce()) {
      this.end('opener_severed');
    } else {
      this.end('popup_closed', null, { answered: false });
    }
  }

  closedAtOnce() {
    return this.seenElsewhereAt === undefined || Date.now() - this.seenElsewhereAt < SEVER_MS;
  }

  focus() {
    if (this.win && !this.win.closed) this.win.focus();
  }

  // The handle a second request gets while this one runs.
  refuseBusy() {
    this.focus();
    const busy = Promise.reject(new GktClientError('busy'));
    busy.catch(() => {});
    return { send: () => busy, cancel: () => {} };
  }

  // ---------------------------------------------------------------------------------------
  // The one way out, safe to run twice: `failure` is a code, an Error, or null with the
  // dialog's record. The window stays open only after the dialog's own answer, when asked.
  end(failure, record, details) {
    if (this.ended) return;
    this.ended = true;
    clearInterval(this.poll);
    clearTimeout(this.handshake);
    clearTimeout(this.deadline);
    this.host.removeEventListener('message', this.onMessage);
    this.host.removeEventListener('pagehide', this.onLeave);
    if (this.signal) this.signal.removeEventListener('abort', this.onLeave);
    const dialogAnswered = record || (typeof failure === 'string' && !isLibraryCode(failure));
    if (this.win && !this.win.closed && (this.closeWhenDone || !dialogAnswered)) this.win.close();
    this.onEnd(this);
    if (record) this.resolve(record);
    else this.reject(typeof failure === 'string' ? new GktClientError(failure, details) : failure);
  }
}
