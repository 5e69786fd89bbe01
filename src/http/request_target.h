// http::parseRequestTarget: the path and query of a request target.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace http {

struct RequestTarget {
  std::string path;      // percent-decoded; "/" when the target has no path
  std::string rawQuery;  // without '?', still encoded
};

// Accepts the origin form ("/a%20b?x=1") and, as every server must, the absolute form
// ("http://host/a?x=1"). Anything else, or an invalid percent escape, is an error.
base::Error parseRequestTarget(std::string_view target, RequestTarget& out);

}  // namespace http
