// The checks a request and its options pass before any window opens: each returns the first
// thing wrong, as a text for the developer, or null.

const absent = (value) => value === undefined || value === null;

// The service refuses a request body above this size; the dialog sends the XML, trimmed, as
// the form field xml, so the same body is measured here.
const SERVICE_BODY_LIMIT = 10 * 1024 * 1024;

// The size of the dialog's form body for `xml`, as the service receives it: UTF-8,
// percent-encoded, with the blank as "+" (one byte, as "%20" is not). Null for a text that
// no form can carry (a lone surrogate).
function formBodySize(xml) {
  try {
    return 'xml='.length + encodeURIComponent(xml.trim()).replace(/%20/g, '+').length;
  } catch (notEncodable) {
    return null;
  }
}

export function requestProblem(request) {
  if (!request || typeof request !== 'object') return 'the request must be an object with xml';
  // The service trims the XML, so white space alone would come back as status400.
  if (typeof request.xml !== 'string' || !request.xml.trim()) return 'request.xml must be a text with content';
  const size = formBodySize(request.xml);
  if (size === null) return 'request.xml holds a lone surrogate, which has no UTF-8 form';
  if (size > SERVICE_BODY_LIMIT) return `request.xml is too large: the service takes at most 10 MiB, and this request makes ${size} bytes`;
  // The dialog tests it for truth: the text "false" would ask for a card.
  if (!absent(request.requiresCard) && typeof request.requiresCard !== 'boolean') return 'request.requiresCard must be true or false';
  if (!absent(request.cardType) && typeof request.cardType !== 'string') return 'request.cardType must be a text';
  return null;
}

export function optionsProblem(options) {
  if (options === undefined) return null;
  if (!options || typeof options !== 'object') return 'the options must be an object';
  const { signal, timeout } = options;
  if (!absent(signal) && !(typeof signal.aborted === 'boolean' && typeof signal.addEventListener === 'function')) {
    return 'options.signal must be an AbortSignal';
  }
  if (!absent(timeout) && !(typeof timeout === 'number' && timeout > 0 && timeout < Infinity)) {
    return 'options.timeout must be a positive number of milliseconds';
  }
  return null;
}
