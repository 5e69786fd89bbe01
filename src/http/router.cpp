// http::Router: maps a request path to the handler of the longest matching pattern.
#include "http/router.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>

#include "http/clean_path.h"

namespace http {

namespace {

// The path as it goes into a Location header: its bytes percent-encoded where a path
// segment does not allow them, the slashes kept.
std::string encodePath(const std::string& path) {
  constexpr auto pathChars = boost::urls::pchars + '/';
  // A decoded "?" is not in the set and becomes "%3F", so it cannot begin a query; "/a b" becomes
  // "/a%20b".
  return boost::urls::encode(path, pathChars);
}

void redirect(ResponseWriter& w, const Request& r, const std::string& path) {
  std::string location = encodePath(path);
  // The query was never decoded, so it goes in as it came; encoding it again would turn "%20" into
  // "%2520".
  if (!r.rawQuery.empty()) location += "?" + r.rawQuery;
  w.Header().set("Location", location);
  w.WriteHeader(301);
}

void notFound(ResponseWriter& w) {
  w.Header().set("Content-Type", "text/plain; charset=utf-8");
  w.Header().set("X-Content-Type-Options", "nosniff");
  // Comes before Write, which would settle an unset status at 200.
  w.WriteHeader(404);
  w.Write("404 page not found\n");
}

}  // namespace

void Router::Handle(const std::string& pattern, Handler handler) {
  patterns_[pattern] = std::move(handler);
}

void Router::HandleAsync(const std::string& pattern, AsyncHandler handler) {
  patterns_[pattern] = std::move(handler);
}

boost::asio::awaitable<void> Router::Serve(ResponseWriter& w, const Request& r) const {
  if (r.method != "CONNECT") {
    const std::string clean = cleanPath(r.path);
    if (clean != r.path) co_return redirect(w, r, clean);
    // Asked before matching: with "/" and "/static/" registered, match would hand "/static" to "/"
    // and the redirect would never happen.
    if (isSubtreeRoot(r.path)) co_return redirect(w, r, r.path + "/");
  }
  const Route* route = match(r.path);
  if (route == nullptr) co_return notFound(w);
  if (const auto* handler = std::get_if<Handler>(route)) co_return (*handler)(w, r);
  co_await std::get<AsyncHandler>(*route)(w, r);
}

// Goes through all patterns and keeps the longest match: of "/", "/a/" and "/a/b", the path "/a/b"
// takes the last and "/a/c" the second. The result points into patterns_, so it holds only while
// that entry stays.
const Router::Route* Router::match(const std::string& path) const {
  const Route* best = nullptr;
  std::size_t bestLength = 0;
  for (const auto& [pattern, handler] : patterns_) {
    const bool matches = pattern.ends_with('/') ? path.starts_with(pattern) : path == pattern;
    if (matches && (best == nullptr || pattern.size() > bestLength)) {
      best = &handler;
      bestLength = pattern.size();
    }
  }
  return best;
}

bool Router::isSubtreeRoot(const std::string& path) const {
  // A handler registered for the path itself comes first; there is no redirect then.
  return !patterns_.contains(path) && patterns_.contains(path + "/");
}

}  // namespace http
