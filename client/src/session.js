// DialogSession: one request's dialog window, from the open in the user's click to its
// answer, and how a window that went away is told: closed by the user, or cut off by the
// host page's opener policy.
import { dialogError } from './errors.js';
import { RequestRun } from './request_run.js';

// How often the window is checked and pinged: no event tells an opener that its popup
// closed, and pings sent before the dialog listens are lost.
const POLL_MS = 200;

// How long the looks may have seen a window open on another origin's page for it still to
// count as cut off by the opener policy. The cut closes the window from this page's view as
// the dialog's page commits: Chromium showed it open on that page for 60 ms at most (looks
// every 5 to 20 ms), so one look of ours glimpses it at most, however late the looks come.
// A person who closes a window after seeing it has seen it longer, in several looks.
const SEVER_SPAN_MS = 500;

// The dialog's answer to a page outside its trusted domain, sent for each of its messages,
// before the handshake as after it.
const UNTRUSTED_ORIGIN = 'untrusted_origin';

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

// The dialog's address with the popup marker, or null when it is not an http(s) address.
function dialogAddress(dialogUrl, host) {
  try {
    const url = new URL(dialogUrl, host.location.href);
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
    url.searchParams.set('popup', '1');
    return url;
  } catch (notAnAddress) {
    return null;
  }
}

export class DialogSession extends RequestRun {
  constructor({ dialogUrl, handshakeTimeout, closeWhenDone, host }, requestOptions, onEnd) {
    super(requestOptions, onEnd);
    this.dialogUrl = dialogUrl;
    this.handshakeTimeout = handshakeTimeout;
    this.closeWhenDone = closeWhenDone;
    this.host = host;
    this.onMessage = (event) => this.receive(event);
    this.onLeave = () => this.fail('aborted');
  }

  // Opens the window at once, straight to the dialog, or blank when the request is to
  // follow: the dialog's wait for its request starts when its page loads.
  open(request) {
    const url = this.host && dialogAddress(this.dialogUrl, this.host);
    if (!url) {
      const reason = this.host ? 'dialogUrl must be an http or https address: ' + this.dialogUrl
        : 'there is no window to open the dialog from: pass createClient({ window })';
      this.fail('invalid_request', { reason });
      return false;
    }
    this.address = url.href;
    this.dialogOrigin = url.origin;
    this.win = this.host.open(request ? this.address : '', WINDOW_NAME, WINDOW_FEATURES);
    if (!this.win) {
      this.fail('popup_blocked');
      return false;
    }
    this.host.addEventListener('message', this.onMessage);
    this.host.addEventListener('pagehide', this.onLeave);
    this.poll = setInterval(() => this.check(), POLL_MS);
    this.openedWithRequest = !!request;
    // A blank window whose request never follows must not stay open for good.
    if (!request) this.handshake = setTimeout(() => this.fail('request_not_sent'), this.handshakeTimeout);
    return true;
  }

  // ---------------------------------------------------------------------------------------
  // The conversation

  // The dialog is told when the window stays after its answer, so that it does not say it
  // closes itself; a dialog of an older service ignores the member.
  deliver(request) {
    this.message = JSON.stringify(this.closeWhenDone ? request : Object.assign({}, request, { closeWhenDone: false }));
    if (!this.openedWithRequest) this.win.location.replace(this.address);
    clearTimeout(this.handshake);
    this.handshake = setTimeout(() => this.fail('dialog_unreachable'), this.handshakeTimeout);
    this.ping();
  }

  // Only the opened window, with the dialog's origin, is listened to.
  receive(event) {
    const data = event.source === this.win && event.origin === this.dialogOrigin && parseMessage(event.data);
    if (!data || !this.message) return;
    if (data.pong) {
      this.onPong();
      return;
    }
    // Only this page's origin receives the refusal, which answers the pings too.
    if (data.error === UNTRUSTED_ORIGIN) {
      this.endWithDialogAnswer(dialogError(data.error));
      return;
    }
    // Before our request went out, a reply answers someone else's.
    if (!this.answered) return;
    if ('error' in data) this.endWithDialogAnswer(dialogError(data.error, data.diagnosis));
    else if ('status' in data) this.endWithDialogAnswer(null, data);
  }

  endWithDialogAnswer(error, record) {
    this.dialogAnswered = true;
    this.end(error, record);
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

  // ---------------------------------------------------------------------------------------
  // The looks at the window

  // Notices a closed window, and pings until the dialog answers.
  check() {
    if (!this.win.closed) {
      this.noteOpen();
      if (this.message) this.ping();
    } else if (this.answered) {
      this.fail('popup_closed', { answered: true });
    } else if (this.message && this.seenOpenElsewhereMs() < SEVER_SPAN_MS) {
      this.fail('opener_severed');
    } else {
      this.fail('popup_closed', { answered: false });
    }
  }

  // Remembers the first and the last look that saw the window open on another origin's
  // page, by the monotonic clock, which neither a late timer nor a changed system clock moves.
  noteOpen() {
    if (!showsOtherOrigin(this.win)) return;
    const now = performance.now();
    if (this.firstSeenElsewhere === undefined) this.firstSeenElsewhere = now;
    this.lastSeenElsewhere = now;
  }

  // How long the looks saw the window open on another origin's page: 0 when at most one did.
  seenOpenElsewhereMs() {
    return this.firstSeenElsewhere === undefined ? 0 : this.lastSeenElsewhere - this.firstSeenElsewhere;
  }

  focus() {
    if (this.win && !this.win.closed) this.win.focus();
  }

  // The window stays open only after the dialog's own answer, when asked.
  release() {
    clearInterval(this.poll);
    clearTimeout(this.handshake);
    if (!this.win) return;
    this.host.removeEventListener('message', this.onMessage);
    this.host.removeEventListener('pagehide', this.onLeave);
    if (!this.win.closed && (this.closeWhenDone || !this.dialogAnswered)) this.win.close();
  }
}
