// http::Router: maps a request path to the handler of the longest matching pattern.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <map>
#include <string>
#include <variant>

#include "http/handler.h"
#include "http/request.h"
#include "http/response_writer.h"

namespace http {

// The rules, which the handlers rely on:
//  1. A pattern ending in "/" matches every path below it; any other pattern only its own
//     path. Of several matching patterns the longest wins.
//  2. A path that names a subtree pattern without its trailing slash ("/static") is
//     redirected (301) to the pattern.
//  3. A path not in clean form (doubled slashes, "." or "..") is redirected (301) to its
//     clean form, query kept, for every method but CONNECT.
//  4. The method is not looked at.
// Patterns are registered during start-up; Serve is then called from many threads at once.
class Router {
 public:
  void Handle(const std::string& pattern, Handler handler);
  void HandleAsync(const std::string& pattern, AsyncHandler handler);
  boost::asio::awaitable<void> Serve(ResponseWriter& w, const Request& r) const;

 private:
  using Route = std::variant<Handler, AsyncHandler>;

  const Route* match(const std::string& path) const;
  bool isSubtreeRoot(const std::string& path) const;

  std::map<std::string, Route> patterns_;
};

}  // namespace http
