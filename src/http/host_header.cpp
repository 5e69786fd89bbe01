// http::checkHost: the Host header as HTTP/1.1 demands it (RFC 9112, section 3.2).
#include "http/host_header.h"

#include <boost/asio/ip/address_v6.hpp>
#include <boost/url/parse.hpp>

#include <iterator>
#include <string>

#include "base/ascii.h"
#include "base/port.h"

namespace http {

namespace {

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// RFC 3986's reg-name: unreserved characters, sub-delims and percent escapes. An IPv4
// literal is written in the same characters, so this takes both.
bool isRegName(std::string_view host) {
  constexpr std::string_view marks = "-._~!$&'()*+,;=";
  for (std::size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (c == '%') {
      if (i + 2 >= host.size() || !isHexDigit(host[i + 1]) || !isHexDigit(host[i + 2])) return false;
      i += 2;
    } else if (!base::ascii::isAlphanumeric(c) && marks.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return !host.empty();
}

bool isIpv6Literal(std::string_view bracketed) {
  const std::string_view inside = bracketed.substr(1, bracketed.size() - 2);
  // Only what an address is written in: the parser stops at a NUL byte, so "[::1\0@x]"
  // would pass as ::1, and it takes a zone ("%eth0"), which a Host value never carries.
  if (inside.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return false;
  boost::system::error_code error;
  boost::asio::ip::make_address_v6(std::string(inside), error);
  return !error;
}

// "host[:port]": the port is digits only, or nothing after the colon (RFC 3986 allows it).
bool isHostAndPort(std::string_view value) {
  const std::size_t hostEnd = value.starts_with('[') ? value.find(']') + 1 : value.find(':');
  if (hostEnd == 0) return false;  // '[' without ']'
  const std::string_view host = value.substr(0, hostEnd);
  if (hostEnd < value.size()) {
    if (value[hostEnd] != ':') return false;
    const std::string_view port = value.substr(hostEnd + 1);
    if (!port.empty() && !base::parsePort(port)) return false;
  }
  return host.starts_with('[') ? isIpv6Literal(host) : isRegName(host);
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
