// http::resolveListenAddress: the endpoint a "host:port" text names, for listening.
#pragma once

#include <boost/asio/ip/tcp.hpp>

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

// The endpoint as the listen errors name it: "127.0.0.1:7501", "[::1]:7501", ":80".
std::string describeEndpoint(const ListenEndpoint& listen);

// An address with its port: "127.0.0.1:50312", "[::1]:50312".
std::string describeAddress(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace http
