// The page address: its query parameters and the service's base address derived from them.
import { LOOPBACK_HOSTS, loopbackOrigin } from './service_address.js';

// The query as name/value pairs. The query is split at "&" and each part at its first "="
// before anything is decoded, so an encoded "&" or "=" inside a value stays in that value
// and cannot make a parameter of its own. Reading stops at the first empty part.
export function getQueryParameters(search) {
  const parameters = Object.create(null);
  for (const part of search.replace(/^\?/, '').split('&')) {
    if (part === '') break;
    const separator = part.indexOf('=');
    try {
      const name = decodeURIComponent(separator === -1 ? part : part.slice(0, separator));
      parameters[name] = separator === -1 ? undefined : decodeURIComponent(part.slice(separator + 1));
    } catch {
      // A broken parameter must not keep the dialog from starting: it is left out.
      console.warn('Ignored a query parameter that is not valid percent-encoding:', part);
    }
  }
  return parameters;
}

// The port the page was served from, which the firewall hint names: the address's own, or
// its scheme's default.
export function pagePort(location) {
  return location.port || (location.protocol === 'https:' ? '443' : '80');
}

// The base address of the service: the parameter api_url when it names the service on
// this machine, else the page's own origin. Any other address is ignored, since the
// dialog would send the host's request and its patient data there.
export function apiUrl(location) {
  const own = location.protocol + '//' + location.host;
  const { api_url: named } = getQueryParameters(location.search);
  if (!named) return own;
  const origin = loopbackOrigin(named);
  if (origin) return origin;
  console.warn(`Ignored api_url ${JSON.stringify(named)}: the dialog calls only an http address with a port on `
    + `${LOOPBACK_HOSTS.join(' or ')}; calling ${own} instead`);
  return own;
}
