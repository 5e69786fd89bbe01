// The dialog's diagnosis: the information box's lines, which a host also receives with an error, for support.

// ---------------------------------------------------------------------------------------
// Fixed values

const INFO_RULE = '-----------------';

// How an absent value reads.
const MISSING_VALUE = '-';

// An HRSProxy's answer may carry anything in responsevalue (a large answer once carried
// 10,240 characters there); the box shows the beginning.
const SHOWN_VERSION_LENGTH = 40;

// The header of GET /version with the facts that only the service knows.
export const DIAGNOSIS_HEADER = 'X-Selvano-Diagnosis';

// ---------------------------------------------------------------------------------------
// Helpers

// The facts of the header (a URL-encoded form, %20 for a blank); null when the service
// sent none (an older version, or a request it did not take for its own page's).
export function serviceFacts(header) {
  if (!header) return null;
  const facts = {};
  header.split('&').forEach((field) => {
    const equals = field.indexOf('=');
    if (equals < 0) return;
    try {
      facts[decodeURIComponent(field.slice(0, equals))] = decodeURIComponent(field.slice(equals + 1));
    } catch (malformed) {
      // A field that does not decode is left out; the others still help.
    }
  });
  return facts;
}

// The HRSProxy's version as the box shows it.
export function shownVersion(version) {
  const text = String(version);
  return text.length > SHOWN_VERSION_LENGTH ? text.slice(0, SHOWN_VERSION_LENGTH) + '…' : text;
}

function twoDigits(number) {
  return (number < 10 ? '0' : '') + number;
}

// Local time with its offset from UTC, as the log file's date lines write it, so that
// support finds the moment in the log: 2027-01-03T07:01:02+01:00.
function localTimestamp(date) {
  const offset = -date.getTimezoneOffset();
  const sign = offset < 0 ? '-' : '+';
  const zone = offset === 0 ? 'Z'
    : sign + twoDigits(Math.floor(Math.abs(offset) / 60)) + ':' + twoDigits(Math.abs(offset) % 60);
  return date.getFullYear() + '-' + twoDigits(date.getMonth() + 1) + '-' + twoDigits(date.getDate())
    + 'T' + twoDigits(date.getHours()) + ':' + twoDigits(date.getMinutes()) + ':' + twoDigits(date.getSeconds()) + zone;
}

// ---------------------------------------------------------------------------------------
// The lines

// The information box's eleven lines, then the diagnosis: the error code the host
// receives (`errorCode`, null before an error), the time of the error (or `now`), the
// service's address and version, and what the service reported of the HRSProxy, the
// session's user and the log file. No request's XML and no patient data.
export function diagnosisLines(attributes, errorCode, now) {
  const info = attributes.server_info;
  const facts = attributes.service_facts || {};
  const lines = [
    'selvano-gkt-proxy',
    INFO_RULE,
    attributes.hrsproxy_version ? 'HRSProxy ' + shownVersion(attributes.hrsproxy_version) : 'HRSProxy nicht gefunden',
    info ? info.product + ' ' + info.version + ' (' + info.release_date + ')' : 'Nicht mit Proxy verbunden',
    INFO_RULE,
    'state: ' + attributes.state,
    'requiresCard: ' + (attributes.requiresCard ? 'true' : 'false'),
    'cardType: ' + (attributes.cardType || MISSING_VALUE),
    'api_url: ' + attributes.api_url,
    INFO_RULE,
    'errorText: ' + (attributes.errorText || MISSING_VALUE),
    INFO_RULE,
    'errorCode: ' + (errorCode || MISSING_VALUE),
    'time: ' + localTimestamp(attributes.error_time || now),
    'service: ' + attributes.api_url + ' ' + (info ? info.product + ' ' + info.version : MISSING_VALUE),
    'hrsproxyAddress: ' + (facts.hrsproxy || MISSING_VALUE),
  ];
  if (facts.user !== undefined) lines.push('user: ' + (facts.user || MISSING_VALUE));
  lines.push('logfile: ' + (facts.logfile || MISSING_VALUE));
  return lines;
}
