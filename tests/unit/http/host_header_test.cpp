// Tests of http::checkHost on values that the HTTP parser never lets through, such as NUL
// bytes; what a client can send is covered by the black-box tests.
#include "http/host_header.h"

#include <boost/beast/http/fields.hpp>
#include <gtest/gtest.h>

#include <string>

namespace {

base::Error checkHostValue(const std::string& value) {
  boost::beast::http::fields headers;
  headers.insert(boost::beast::http::field::host, value);
  return http::checkHost(headers, 11, "/");
}

TEST(HostHeader, TakesAnIpv6LiteralOnlyWhenAllOfItIsTheAddress) {
  using namespace std::string_literals;
  EXPECT_FALSE(checkHostValue("[::1]:7501"));
  EXPECT_FALSE(checkHostValue("[2001:db8::ffff:127.0.0.1]"));
  EXPECT_TRUE(checkHostValue("[::f\0\0@evil]"s)) << "a NUL byte must not end the address";
  EXPECT_TRUE(checkHostValue("[fe80::1%25lo]"));
  EXPECT_TRUE(checkHostValue("[fe80::1%lo]"));
  EXPECT_TRUE(checkHostValue("[::1 ]"));
}

}  // namespace
