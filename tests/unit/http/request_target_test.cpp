// Tests of http::parseRequestTarget.
#include "http/request_target.h"

#include <gtest/gtest.h>

namespace {

// Feeds raw request targets to parseRequestTarget, whose result converts to true on failure. On
// success the path comes out percent-decoded, while the query keeps its escapes.
TEST(RequestTarget, DecodesThePathAndKeepsTheQuery) {
  struct Case {
    const char* target;
    const char* path;
    const char* query;
  };
  // Decoding does not clean the path: "/static%2F..%2Fx" becomes "/static/../x", and a double
  // slash stays. A plus sign is not turned into a space, and an absolute URL without a path gives
  // "/".
  const Case cases[] = {
      {"/", "/", ""},
      {"/version", "/version", ""},
      {"/?popup=1&api_url=http%3A%2F%2Fx", "/", "popup=1&api_url=http%3A%2F%2Fx"},
      {"/static/a%20b.js", "/static/a b.js", ""},
      {"/static%2F..%2Fx", "/static/../x", ""},
      {"/a+b?c+d", "/a+b", "c+d"},
      {"/%C3%A4", "/\xC3\xA4", ""},
      {"//version", "//version", ""},
      {"http://localhost:7501/request?x=1", "/request", "x=1"},
      {"http://localhost:7501", "/", ""},
  };
  for (const Case& c : cases) {
    http::RequestTarget target;
    ASSERT_FALSE(http::parseRequestTarget(c.target, target)) << c.target;
    EXPECT_EQ(target.path, c.path) << c.target;
    EXPECT_EQ(target.rawQuery, c.query) << c.target;
  }
}

TEST(RequestTarget, RejectsMalformedTargets) {
  for (const char* bad : {"", "version", "/a%zz", "/a%4", "/a b", "*", "/a\x01", "http://[::1/"}) {
    http::RequestTarget target;
    EXPECT_TRUE(http::parseRequestTarget(bad, target)) << bad;
  }
}

}  // namespace
