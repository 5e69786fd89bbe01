// Which service addresses the dialog may call besides its own origin: an http origin with a port on a loopback name.

// The loopback names the page's Content-Security-Policy admits for calls. A policy cannot
// name an address range, and Chromium refuses a bracketed IPv6 address in it as an invalid
// source, so the dialog accepts just the names the policy lets it reach.
export const LOOPBACK_HOSTS = ['localhost', '127.0.0.1'];

// The policy's sources for those names, at any port.
export const LOOPBACK_CONNECT_SOURCES = LOOPBACK_HOSTS.map((host) => `http://${host}:*`);

// Scheme http, a host without user part, an explicit port, at most a slash after it: an
// origin and nothing else, so no path or query can change what is called.
const BARE_HTTP_ORIGIN = /^http:\/\/[^/?#@\\]+:\d+\/?$/i;

// The origin that `address` names when it is an http origin with a port on a loopback
// name, else null. The host is compared as the browser reads it (so 127.1 is 127.0.0.1).
export function loopbackOrigin(address) {
  if (!BARE_HTTP_ORIGIN.test(address)) return null;
  let url;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  return LOOPBACK_HOSTS.includes(url.hostname) ? url.origin : null;
}
