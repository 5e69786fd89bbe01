// http::transferCodingRefusal: the Transfer-Encoding values the server reads.
#pragma once

#include <boost/beast/http/fields.hpp>

namespace http {

// The status a request's Transfer-Encoding is refused with, or 0 when it can be read: no
// Transfer-Encoding, or exactly "chunked". Any other coding is not implemented (501);
// "chunked" before another coding leaves the body's end unknown (400).
unsigned transferCodingRefusal(const boost::beast::http::fields& headers);

}  // namespace http
