// http::sniffContentType: a Content-Type for a body that was written without one.
#pragma once

#include <string_view>

namespace http {

// Looks at the first 512 bytes only: markup that opens like an HTML document gives
// "text/html; charset=utf-8", bytes that occur in text (and an empty body) give
// "text/plain; charset=utf-8", anything else "application/octet-stream".
std::string_view sniffContentType(std::string_view body);

}  // namespace http
