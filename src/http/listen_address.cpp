// http::resolveListenAddress: the endpoint a "host:port" text names, for listening.
#include "http/listen_address.h"

#include <boost/asio/io_context.hpp>

#include <optional>

#include "base/port.h"

namespace http {

namespace {

namespace ip = boost::asio::ip;

// Turns a listen address text into a TCP endpoint: the text is split into host and port, then the
// port is resolved, then the host. The first step that fails ends the work with its error, and the
// endpoint itself is written only after all have succeeded. Name lookups block the calling thread,
// each on a short-lived io_context of its own. The describe functions go the other way, from
// endpoint to text.
constexpr std::string_view defaultPort = "80";

base::Error addressError(std::string_view address, std::string_view reason) {
  return base::Error("listen tcp: address " + std::string(address) + ": " + std::string(reason));
}

base::Error resolvePort(std::string_view port, unsigned short& out) {
  if (const std::optional<std::uint16_t> number = base::parsePort(port)) {
    out = *number;
    return {};
  }
  // Digits that parsePort refused, such as 70000, must not go on to the lookup of service names.
  if (base::isDigits(port)) return addressError(port, "invalid port");
  boost::asio::io_context context;
  ip::tcp::resolver resolver(context);
  boost::system::error_code error;
  auto results = resolver.resolve(ip::tcp::v4(), "", std::string(port), ip::resolver_base::passive, error);
  if (error || results.empty()) return base::Error("listen tcp: lookup tcp/" + std::string(port) + ": unknown port");
  out = results.begin()->endpoint().port();
  return {};
}

base::Error resolveHost(const std::string& host, ip::address& out) {
  boost::system::error_code error;
  // A literal address is taken as it stands, without a lookup.
  out = ip::make_address(host, error);
  if (!error) return {};
  boost::asio::io_context context;
  ip::tcp::resolver resolver(context);
  auto results = resolver.resolve(host, "", error);
  if (error || results.empty()) {
    return base::Error("listen tcp: lookup " + host + ": no such host");
  }
  out = results.begin()->endpoint().address();
  for (const auto& entry : results) {
    if (entry.endpoint().address().is_v4()) {
      out = entry.endpoint().address();
      break;
    }
  }
  return {};
}

}  // namespace

base::Error splitHostPort(std::string_view address, HostPort& out) {
  const std::size_t lastColon = address.rfind(':');
  if (lastColon == std::string_view::npos) return addressError(address, "missing port in address");
  std::string_view host;
  if (address.starts_with('[')) {
    const std::size_t close = address.find(']');
    if (close == std::string_view::npos) return addressError(address, "missing ']' in address");
    // Also guarantees that a character follows the bracket, which the check below reads.
    if (close + 1 == address.size()) return addressError(address, "missing port in address");
    // The last colon must come right after the bracket: "[::1]:80" passes, "[::1]:80:90" has too
    // many colons, "[::1]x:80" counts as lacking a port.
    if (close + 1 != lastColon) {
      return addressError(address, address[close + 1] == ':' ? "too many colons in address"
                                                               : "missing port in address");
    }
    host = address.substr(1, close - 1);
    if (host.find_first_of("[]") != std::string_view::npos) {
      return addressError(address, "unexpected bracket in address");
    }
  } else {
    host = address.substr(0, lastColon);
    // An IPv6 literal without brackets ends here, since its last colon could not be told from the
    // one before a port.
    if (host.find(':') != std::string_view::npos) return addressError(address, "too many colons in address");
    if (host.find_first_of("[]") != std::string_view::npos) {
      return addressError(address, "unexpected bracket in address");
    }
  }
  out.host = host;
  out.port = address.substr(lastColon + 1);
  return {};
}

base::Error resolveListenAddress(std::string_view address, ListenEndpoint& out) {
  HostPort parts;
  if (!address.empty()) {
    if (base::Error error = splitHostPort(address, parts)) return error;
  }
  if (parts.port.empty()) parts.port = defaultPort;

  unsigned short port = 0;
  if (base::Error error = resolvePort(parts.port, port)) return error;
  // Kept apart from the endpoint, because "[::]:80" yields the same endpoint as ":80" although it
  // names a host.
  out.allInterfaces = parts.host.empty();
  ip::address host = ip::address_v6::any();
  if (!out.allInterfaces) {
    if (base::Error error = resolveHost(parts.host, host)) return error;
  }
  out.endpoint = ip::tcp::endpoint(host, port);
  return {};
}

std::optional<ip::tcp::endpoint> loopbackTwin(const ListenEndpoint& listen) {
  const ip::address host = listen.endpoint.address();
  if (listen.allInterfaces || !host.is_loopback()) return std::nullopt;
  const ip::address twin = host.is_v4() ? ip::address(ip::address_v6::loopback()) : ip::address(ip::address_v4::loopback());
  return ip::tcp::endpoint(twin, listen.endpoint.port());
}

bool reachesBeyondLoopback(const ListenEndpoint& listen) {
  return listen.allInterfaces || !listen.endpoint.address().is_loopback();
}

std::string describeEndpoint(const ListenEndpoint& listen) {
  if (listen.allInterfaces) return ":" + std::to_string(listen.endpoint.port());
  return describeAddress(listen.endpoint);
}

std::string describeAddress(const ip::tcp::endpoint& endpoint) {
  const std::string port = std::to_string(endpoint.port());
  const ip::address host = endpoint.address();
  return host.is_v6() ? "[" + host.to_string() + "]:" + port : host.to_string() + ":" + port;
}

}  // namespace http
