// http::cleanPath: the canonical form of a request path, which the router redirects to.
#pragma once

#include <string>
#include <string_view>

namespace http {

// Removes doubled slashes and "." and ".." elements, makes the path absolute, and keeps a
// trailing slash the path had. "" and "/" both give "/"; ".." never climbs above the root.
std::string cleanPath(std::string_view path);

}  // namespace http
