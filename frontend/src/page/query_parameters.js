// The page address: its query parameters and the service's base address derived from them.

// The query as key/value pairs. The whole query is decoded before it is split, so an
// encoded "&" or "=" still splits it; reading stops at the first empty part.
export function getQueryParameters(search) {
  const parameters = Object.create(null);
  let query;
  try {
    query = decodeURIComponent(search.replace(/^\?/, ''));
  } catch (decodeError) {
    // A broken query must not keep the dialog from starting: it then has no parameters.
    console.warn('Ignored the page query, it is not valid percent-encoding:', search);
    return parameters;
  }
  for (const part of query.split('&')) {
    if (part === '') break;
    const [key, value] = part.split('=');
    parameters[key] = value;
  }
  return parameters;
}

// The base address of the service: the parameter api_url, else the page's own origin.
export function apiUrl(location) {
  const { api_url } = getQueryParameters(location.search);
  return api_url || location.protocol + '//' + location.host;
}
