// Tests of http::toTcpEndpoint: the endpoint the session lookup is asked about.
#include "http/tcp_endpoint.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

namespace ip = boost::asio::ip;

TEST(TcpEndpoint, KeepsTheFamilyTheConnectingSocketHas) {
  struct Case {
    const char* address;
    bool v6;
    std::array<std::uint8_t, 16> bytes;
  };
  const Case cases[] = {
      {"127.0.0.1", false, {127, 0, 0, 1}},
      {"::1", true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      // A dual-stack listener sees an IPv4 client in IPv6 form; its socket is IPv4.
      {"::ffff:127.0.0.2", false, {127, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    const platform::TcpEndpoint converted = http::toTcpEndpoint(ip::tcp::endpoint(ip::make_address(c.address), 7501));
    EXPECT_EQ(converted.v6, c.v6) << c.address;
    EXPECT_EQ(converted.address, c.bytes) << c.address;
    EXPECT_EQ(converted.port, 7501) << c.address;
  }
}

}  // namespace
