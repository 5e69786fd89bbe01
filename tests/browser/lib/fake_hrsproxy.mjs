// WCS answers for the browser tests, played by the shared scriptable HRSProxy.
import { WCS_NAMESPACE } from '../../../frontend/src/apiversion_request.js';
import { frame, startFakeHrsProxy as startScriptedPeer } from '../../service/lib/fake_hrsproxy.mjs';

export { frame };

// A WCS-like answer whose responsevalue elements hold the given texts.
export function wcsAnswer(...values) {
  const inner = values.map((value) => `<responsevalue>${value}</responsevalue>`).join('');
  return `<?xml version="1.0" encoding="ISO-8859-15"?><p:wcsresponse xmlns:p="${WCS_NAMESPACE}">${inner}</p:wcsresponse>`;
}

export const VERSION_ANSWER = wcsAnswer('2.1.0');
export const REQUEST_ANSWER = wcsAnswer('OK');

// The default script: the version query gets a version, every other request a plain answer.
function answerEveryRequest(payload) {
  return frame(payload.includes('req_apiversion') ? VERSION_ANSWER : REQUEST_ANSWER);
}

// The payload of a whole request frame, as latin-1 text.
const payloadOf = (received) => received.subarray(8).toString('latin1');

// Starts a peer on a free loopback port. `answer(payload)` returns the bytes to send back.
// Returns { address, requests, close() }; `requests` holds each payload as latin-1 text.
export async function startFakeHrsProxy({ answer = answerEveryRequest } = {}) {
  const peer = await startScriptedPeer((received) => [{ send: answer(payloadOf(received)) }]);
  return {
    address: peer.address,
    get requests() {
      return peer.connections.filter((c) => c.received.length >= 8).map((c) => payloadOf(c.received));
    },
    close: peer.stop,
  };
}
