// http::resolveListenAddress: the endpoint a "host:port" text names, for listening.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace http {

struct HostPort {
  std::string host;  // without the brackets of an IPv6 literal
  std::string port;
};

// Splits "host:port", "[v6]:port" or ":port"; the error names what is missing or extra.
base::Error splitHostPort(std::string_view address, HostPort& out);

struct ListenEndpoint {
  boost::asio::ip::tcp::endpoint endpoint;
  // The host was empty: every interface, IPv6 and IPv4 together where the system allows.
  bool allInterfaces = false;
};

// The empty text means port 80 of all interfaces, and so does an empty host with an empty
// port. The host may be empty, an IP literal or a name (resolved, IPv4 preferred); the
// port a number or a service name. Errors read "listen tcp: address ...: ...".
base::Error resolveListenAddress(std::string_view address, ListenEndpoint& out);

// For a loopback endpoint, the other family's loopback address on the same port: browsers
// try ::1 first for "localhost", so whoever holds that one would serve the service's origin.
// Nothing for any other endpoint.
std::optional<boost::asio::ip::tcp::endpoint> loopbackTwin(const ListenEndpoint& listen);

// Whether the address reaches beyond this computer: every interface, or one that is not loopback.
bool reachesBeyondLoopback(const ListenEndpoint& listen);

// The endpoint as the listen errors name it: "127.0.0.1:7501", "[::1]:7501", ":80".
std::string describeEndpoint(const ListenEndpoint& listen);

// An address with its port: "127.0.0.1:50312", "[::1]:50312".
std::string describeAddress(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace http
