// endpointOf: the TCP endpoint of a benchmark program's "HOST:PORT" argument, where HOST is
// an IP address.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstdlib>
#include <string>
#include <string_view>

inline boost::asio::ip::tcp::endpoint endpointOf(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  return {boost::asio::ip::make_address(address.substr(0, colon)),
          static_cast<unsigned short>(std::atoi(std::string(address.substr(colon + 1)).c_str()))};
}
