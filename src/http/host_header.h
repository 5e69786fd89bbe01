// http::checkHost: the Host header as HTTP/1.1 demands it (RFC 9112, section 3.2).
#pragma once

#include <boost/beast/http/fields.hpp>

#include <string_view>

#include "base/error.h"

namespace http {

// An HTTP/1.1 request has exactly one Host field; a request of any version has at most one.
// Its value is empty or "host[:port]": a name, an IPv4 literal or a bracketed IPv6 literal,
// the port in digits only (at most 65535, or none after the colon). An absolute-form
// target must name the same authority as Host. The error says which rule was broken.
base::Error checkHost(const boost::beast::http::fields& headers, unsigned version, std::string_view target);

}  // namespace http
