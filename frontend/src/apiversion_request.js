// The HRSProxy's version query: one line of WCS XML, also embedded in the page by the build.
export const WCS_NAMESPACE = 'http://www.wilken.de/wcs/WcsRequestResponse';

export const APIVERSION_REQUEST =
  '<?xml version="1.0" encoding="UTF-8"?>' +
  `<p:wcsrequest version="1.0.0" xmlns:p="${WCS_NAMESPACE}" ` +
  'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" ' +
  `xsi:schemaLocation="${WCS_NAMESPACE} request_schema.xsd">` +
  '<req_apiversion/>' +
  '</p:wcsrequest>';
