// Tests of http::cleanPath.
#include "http/clean_path.h"

#include <gtest/gtest.h>

namespace {

// Runs cleanPath over a table: results start with a slash, repeated slashes shrink to one, and
// ".." cannot climb above the root. A final slash survives, so "/a/b/../" gives "/a/" but
// "/a/b/.." gives "/a".
TEST(CleanPath, Table) {
  struct Case {
    const char* path;
    const char* clean;
  };
  const Case cases[] = {
      {"", "/"},
      {"/", "/"},
      {"//", "/"},
      {"/version", "/version"},
      {"/static/", "/static/"},
      {"//version", "/version"},
      {"/static//app.js", "/static/app.js"},
      {"/a/./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/../../etc/passwd", "/etc/passwd"},
      {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},
      {"/a/.", "/a"},
      {"/..", "/"},
      {"version", "/version"},
      {"/a/..b/c.", "/a/..b/c."},
  };
  for (const Case& c : cases) EXPECT_EQ(http::cleanPath(c.path), c.clean) << "path " << c.path;
}

}  // namespace
