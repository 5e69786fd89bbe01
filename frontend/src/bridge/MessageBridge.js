// MessageBridge: the cross-window conversation with the host application that opened the dialog.

// The bare code a page outside the trusted domain gets for each of its messages: it tells
// the integrator the cause and carries nothing that page does not know already.
export const UNTRUSTED_ORIGIN = 'untrusted_origin';

// ---------------------------------------------------------------------------------------
// Origin check

// True for an origin of the trusted domain or one of its sub-domains. Only https counts,
// since a plain-http page of the domain can be forged on the way; a development build for
// localhost has no certificate, so it accepts any scheme.
export function isTrustedOrigin(origin, trustedDomain) {
  let url;
  try {
    url = new URL(origin);
  } catch (notAnAddress) {
    return false;
  }
  const host = url.hostname;
  const inDomain = host === trustedDomain || host.endsWith('.' + trustedDomain);
  return inDomain && (url.protocol === 'https:' || trustedDomain === 'localhost');
}

// The message data as an object, or null when it is not the JSON text of an object.
function parseMessage(data) {
  if (typeof data !== 'string') return null;
  try {
    const parsed = JSON.parse(data);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : null;
  } catch (notJson) {
    return null;
  }
}

// ---------------------------------------------------------------------------------------
// The bridge

export default class MessageBridge {
  // `window` is the dialog's own window; replies go to its opener.
  constructor({ model, window, trustedDomain }) {
    this.model = model;
    this.window = window;
    this.trustedDomain = trustedDomain;
    // One request per page load: set by the first XML taken or by the self-test, never reset.
    this.hasGotXML = false;
  }

  // Takes the one request slot; false when it is already taken.
  claimRequest() {
    if (this.hasGotXML) return false;
    this.hasGotXML = true;
    return true;
  }

  // Handles one message event from any window. Only the opener may talk to the dialog:
  // extensions and developer tools post into the dialog's own window, and such a message
  // must neither take the request nor end the dialog for the host that waits on it.
  handleMessage(event) {
    console.log('window Message', event);
    if (!this.window.opener || event.source !== this.window.opener) {
      console.log('Ignored message from a window other than the opener');
      return;
    }
    if (!isTrustedOrigin(event.origin, this.trustedDomain)) {
      this.model.refuseOrigin(event.origin);
      this.reply({ error: UNTRUSTED_ORIGIN }, event.origin);
      return;
    }
    const message = parseMessage(event.data);
    if (!message) return;
    if (message.ping) {
      console.log('Received ping, sending pong back');
      this.reply({ pong: true }, event.origin);
    }
    if (message.xml) this.takeRequest(message, event.origin);
  }

  // Runs the host's request and answers it once, with the record or the error code.
  takeRequest(message, origin) {
    if (!this.claimRequest()) {
      console.log('Warning: Duplicate XML received');
      return;
    }
    console.log('Received XML!');
    // Only an explicit false keeps the dialog from saying that its window closes itself.
    const request = {
      xml: message.xml, requiresCard: message.requiresCard, cardType: message.cardType, closeWhenDone: message.closeWhenDone !== false,
    };
    this.model.sendRequest(request).then(
      (response) => this.reply(response, origin),
      // The diagnosis goes with the code, so that a host that closes the dialog on errors
      // (the default) can still offer it for support.
      (reason) => this.reply({ error: reason, diagnosis: this.model.diagnosis() }, origin),
    );
  }

  // Posts a reply as JSON text to the opener, only while it still has the asking origin.
  reply(data, targetOrigin) {
    console.log('REPLY', data, targetOrigin);
    if (!this.window.opener) return;
    this.window.opener.postMessage(JSON.stringify(data), targetOrigin);
  }
}
