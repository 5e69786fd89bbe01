// service::checkRequestSource: refuses requests to "/request" that a foreign web page made.
#include "service/request_guard.h"

#include <boost/asio/ip/address.hpp>

#include <string>

#include "base/ascii.h"

#include "http/listen_address.h"

namespace service {

namespace {

namespace ip = boost::asio::ip;
using boost::beast::http::field;

// The host part of a Host header value: "name", "name:port", "[v6]" or "[v6]:port".
// bracketed tells whether it stood in brackets.
std::string_view hostOf(std::string_view hostHeader, bool& bracketed) {
  bracketed = hostHeader.starts_with('[');
  if (bracketed) {
    const std::size_t close = hostHeader.find(']');
    return close == std::string_view::npos ? std::string_view() : hostHeader.substr(1, close - 1);
  }
  return hostHeader.substr(0, hostHeader.find(':'));
}

bool isOwnHost(std::string_view hostHeader, std::string_view bindAddress) {
  bool bracketed = false;
  const std::string host(hostOf(hostHeader, bracketed));
  boost::system::error_code error;
  if (bracketed) {
    ip::make_address_v6(host, error);
    return !host.empty() && !error;
  }
  ip::make_address_v4(host, error);
  if (!error || base::ascii::equalsIgnoringCase(host, "localhost")) return true;
  http::HostPort bind;
  return !http::splitHostPort(bindAddress, bind) && !bind.host.empty() &&
         base::ascii::equalsIgnoringCase(host, bind.host);
}

// The browser's own word on who made the request: absent (older browsers, other clients),
// "same-origin", or "none" for what the user typed; every other value names another page.
base::Error checkFetchSite(const http::Request& r) {
  const auto [first, last] = r.headers.equal_range(field::sec_fetch_site);
  for (auto site = first; site != last; ++site) {
    if (site->value() != "same-origin" && site->value() != "none") {
      return base::Error("another site (Sec-Fetch-Site: " + std::string(site->value()) + ")");
    }
  }
  return {};
}

}  // namespace

base::Error checkRequestSource(const http::Request& r, std::string_view bindAddress) {
  const std::string_view host = r.headers[field::host];
  // A second field could carry the foreign origin past a check of the first one.
  if (r.headers.count(field::origin) > 1) return base::Error("more than one origin");
  const auto origin = r.headers.find(field::origin);
  if (origin != r.headers.end() && origin->value() != "http://" + std::string(host)) {
    return base::Error("foreign origin " + std::string(origin->value()));
  }
  if (base::Error foreign = checkFetchSite(r)) return foreign;
  if (!host.empty() && !isOwnHost(host, bindAddress)) {
    return base::Error("foreign host " + std::string(host));
  }
  return {};
}

}  // namespace service
