// Tests of http::splitHostPort and http::resolveListenAddress.
#include "http/listen_address.h"

#include <gtest/gtest.h>

namespace {

// Tests the two stages of reading a listen address. Splitting cuts the text into host and port
// without judging either, so both may be empty and a service name passes as a port; brackets
// around an IPv6 host are removed. Resolving then turns the text into an endpoint, where defaults
// apply and a bad port is refused. The error texts are compared in full, so changing their wording
// breaks these tests.
TEST(ListenAddress, SplitsHostAndPort) {
  struct Case {
    const char* address;
    const char* host;
    const char* port;
  };
  const Case cases[] = {
      {"127.0.0.1:7501", "127.0.0.1", "7501"},
      {"0.0.0.0:80", "0.0.0.0", "80"},
      {":7501", "", "7501"},
      {"localhost:", "localhost", ""},
      {"[::1]:7501", "::1", "7501"},
      {"[fe80::1%lo]:http", "fe80::1%lo", "http"},
  };
  for (const Case& c : cases) {
    http::HostPort parts;
    ASSERT_FALSE(http::splitHostPort(c.address, parts)) << c.address;
    EXPECT_EQ(parts.host, c.host) << c.address;
    EXPECT_EQ(parts.port, c.port) << c.address;
  }
}

TEST(ListenAddress, NamesWhatIsWrongWithTheText) {
  struct Case {
    const char* address;
    const char* error;
  };
  // An IPv6 host needs brackets, because in "::1:80" the colon before the port cannot be told from
  // those of the address. After the closing bracket a colon must follow directly, so "[::1]x:80"
  // counts as having no port.
  const Case cases[] = {
      {"foo", "listen tcp: address foo: missing port in address"},
      {"::1:80", "listen tcp: address ::1:80: too many colons in address"},
      {"[::1]", "listen tcp: address [::1]: missing port in address"},
      {"[::1:80", "listen tcp: address [::1:80: missing ']' in address"},
      {"[::1]x:80", "listen tcp: address [::1]x:80: missing port in address"},
      {"[::1]:80:1", "listen tcp: address [::1]:80:1: too many colons in address"},
      {"a]:80", "listen tcp: address a]:80: unexpected bracket in address"},
  };
  for (const Case& c : cases) {
    http::HostPort parts;
    EXPECT_EQ(http::splitHostPort(c.address, parts).Text(), c.error) << c.address;
  }
}

TEST(ListenAddress, ResolvesToAnEndpoint) {
  struct Case {
    const char* address;
    const char* endpoint;
  };
  // A missing port becomes 80, also for an empty address, and "http" is looked up as 80. An empty
  // host stays empty in the description, as in ":7501".
  const Case cases[] = {
      {"127.0.0.1:7501", "127.0.0.1:7501"},
      {"[::1]:8080", "[::1]:8080"},
      {"localhost:9000", "127.0.0.1:9000"},
      {":7501", ":7501"},
      {"", ":80"},
      {"127.0.0.1:", "127.0.0.1:80"},
      {"127.0.0.1:http", "127.0.0.1:80"},
  };
  for (const Case& c : cases) {
    http::ListenEndpoint listen;
    ASSERT_FALSE(http::resolveListenAddress(c.address, listen)) << c.address;
    EXPECT_EQ(http::describeEndpoint(listen), c.endpoint) << c.address;
  }
}

// 65536 is one more than a 16-bit port can hold. Both messages quote the port and leave out the
// host.
TEST(ListenAddress, RejectsPortsThatDoNotExist) {
  http::ListenEndpoint listen;
  EXPECT_EQ(http::resolveListenAddress("127.0.0.1:65536", listen).Text(),
            "listen tcp: address 65536: invalid port");
  EXPECT_EQ(http::resolveListenAddress("127.0.0.1:no-such-service", listen).Text(),
            "listen tcp: lookup tcp/no-such-service: unknown port");
}

}  // namespace
