// http::toTcpEndpoint: a socket's endpoint in the form the session lookup takes.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <algorithm>

#include "platform/session_lookup.h"

namespace http {

// An IPv4 address in IPv6 form (a dual-stack listener's) becomes IPv4 again: the
// connecting socket has it in that family.
inline platform::TcpEndpoint toTcpEndpoint(const boost::asio::ip::tcp::endpoint& endpoint) {
  namespace ip = boost::asio::ip;
  platform::TcpEndpoint converted;
  converted.port = endpoint.port();
  const ip::address address = endpoint.address();
  if (address.is_v6() && !address.to_v6().is_v4_mapped()) {
    converted.v6 = true;
    const auto bytes = address.to_v6().to_bytes();
    std::copy(bytes.begin(), bytes.end(), converted.address.begin());
  } else {
    const auto bytes = address.is_v4() ? address.to_v4().to_bytes()
                                       : ip::make_address_v4(ip::v4_mapped, address.to_v6()).to_bytes();
    std::copy(bytes.begin(), bytes.end(), converted.address.begin());
  }
  return converted;
}

}  // namespace http
