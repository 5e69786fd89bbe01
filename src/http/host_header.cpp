// http::checkHost: the Host header as HTTP/1.1 demands it (RFC 9112, section 3.2).
#include "http/host_header.h"

#include <boost/url/parse.hpp>

#include <iterator>

#include "base/ascii.h"
#include "base/port.h"

namespace http {

namespace {

bool isHostAndPort(std::string_view value) {
  const auto authority = boost::urls::parse_authority(value);
  if (!authority || authority->has_userinfo()) return false;
  switch (authority->host_type()) {
    case boost::urls::host_type::name:
      if (authority->encoded_host().empty()) return false;
      break;
    case boost::urls::host_type::ipv4:
    case boost::urls::host_type::ipv6:
      break;
    default:
      return false;
  }
  // RFC 3986 allows the colon with no digits after it.
  return authority->port().empty() || base::parsePort(authority->port());
}

// The absolute form is the one target form that names an authority of its own.
bool isAbsoluteForm(std::string_view target) { return !target.starts_with('/') && target != "*"; }

}  // namespace

base::Error checkHost(const boost::beast::http::fields& headers, unsigned version, std::string_view target) {
  const auto [first, last] = headers.equal_range(boost::beast::http::field::host);
  if (first == last) return version >= 11 ? base::Error("no Host field") : base::Error();
  if (std::next(first) != last) return base::Error("more than one Host field");
  const std::string_view host = first->value();
  if (!host.empty() && !isHostAndPort(host)) return base::Error("malformed Host");
  if (isAbsoluteForm(target)) {
    const auto url = boost::urls::parse_absolute_uri(target);
    if (!url || !base::ascii::equalsIgnoringCase(url->encoded_authority(), host)) {
      return base::Error("the target's authority differs from Host");
    }
  }
  return {};
}

}  // namespace http
