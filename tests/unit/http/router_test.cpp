// Tests of http::Router: which handler a path reaches, and the redirects.
#include "http/router.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace {

// Runs the router's coroutine to its end, on a context of its own.
http::ResponseWriter serveOn(const http::Router& router, const http::Request& r) {
  http::ResponseWriter w;
  boost::asio::io_context context;
  // Rethrowing here lets an exception from a handler leave run() and fail the test instead of
  // being lost.
  boost::asio::co_spawn(context, router.Serve(w, r), [](std::exception_ptr failure) {
    if (failure) std::rethrow_exception(failure);
  });
  // The coroutine is only queued until this call; run() returns once no work is left, so the
  // writer is complete when it is returned.
  context.run();
  return w;
}

// The routes of the service, each handler answering with its own name.
class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    for (const char* pattern : {"/", "/version", "/request", "/static/"}) {
      router_.Handle(pattern, [name = std::string(pattern)](http::ResponseWriter& w, const http::Request&) {
        w.Write(name);
      });
    }
  }

  // Sets the path directly, without parsing a target, so it stands for an already decoded path and
  // may hold a plain space, as in "/static//a b".
  http::ResponseWriter serve(const std::string& method, const std::string& path,
                             const std::string& query = "") const {
    http::Request r;
    r.method = method;
    r.path = path;
    r.rawQuery = query;
    return serveOn(router_, r);
  }

  http::Router router_;
};

TEST_F(RouterTest, LongestMatchingPatternWins) {
  struct Case {
    const char* path;
    const char* pattern;
  };
  // A pattern that ends in a slash covers everything below it, the others match the exact path
  // only. So "/version/" does not reach "/version" and falls to "/", which takes whatever no
  // longer pattern matches. Upper and lower case differ.
  const Case cases[] = {
      {"/", "/"},
      {"/version", "/version"},
      {"/request", "/request"},
      {"/static/", "/static/"},
      {"/static/gktproxy.js", "/static/"},
      {"/static/fonts/x.woff", "/static/"},
      {"/favicon.ico", "/"},
      {"/version/", "/"},
      {"/request/x", "/"},
      {"/STATIC/x", "/"},
      {"/Version", "/"},
      {"/nothing/here", "/"},
  };
  for (const Case& c : cases) {
    const http::ResponseWriter w = serve("GET", c.path);
    EXPECT_EQ(w.Status(), 200) << c.path;
    EXPECT_EQ(w.Body(), c.pattern) << c.path;
  }
}

TEST_F(RouterTest, MethodIsNotLookedAt) {
  for (const char* method : {"GET", "POST", "DELETE", "PROPFIND", "get"}) {
    EXPECT_EQ(serve(method, "/version").Body(), "/version") << method;
  }
}

TEST_F(RouterTest, RedirectsToTheCleanPathOrTheSubtree) {
  struct Case {
    const char* path;
    const char* query;
    const char* location;
  };
  // A path that is not clean is sent to its clean form, and "/static" to the subtree registered as
  // "/static/". The query is carried over unchanged, but the path is escaped again: "/static//a b"
  // gives "/static/a%20b". A trailing slash survives the cleaning, as in "/a/b/".
  const Case cases[] = {
      {"/static", "", "/static/"},
      {"/static", "a=1", "/static/?a=1"},
      {"//version", "", "/version"},
      {"/static/../version", "x=%20", "/version?x=%20"},
      {"/static/./app.js", "", "/static/app.js"},
      {"/a//b/", "", "/a/b/"},
      {"/static//a b", "", "/static/a%20b"},
  };
  for (const Case& c : cases) {
    for (const char* method : {"GET", "POST"}) {
      const http::ResponseWriter w = serve(method, c.path, c.query);
      EXPECT_EQ(w.Status(), 301) << method << " " << c.path;
      EXPECT_EQ(w.Header()["Location"], c.location) << method << " " << c.path;
    }
  }
}

TEST(Router, AnAsyncHandlerIsAwaited) {
  http::Router router;
  // An awaitable does nothing until it is awaited, so the text can only appear if Serve awaits the
  // handler.
  router.HandleAsync("/request", [](http::ResponseWriter& w, const http::Request&) -> boost::asio::awaitable<void> {
    w.Write("awaited");
    co_return;
  });
  http::Request r;
  r.method = "POST";
  r.path = "/request";
  EXPECT_EQ(serveOn(router, r).Body(), "awaited");
}

// For CONNECT the path is matched as it stands: "//version" and "/static" would be redirected for
// GET, but here both fall to the "/" handler.
TEST_F(RouterTest, ConnectIsRoutedWithoutCleaning) {
  EXPECT_EQ(serve("CONNECT", "//version").Body(), "/");
  EXPECT_EQ(serve("CONNECT", "/static").Body(), "/");
}

TEST(Router, WithoutARootPatternAnUnknownPathIsNotFound) {
  http::Router router;
  router.Handle("/version", [](http::ResponseWriter& w, const http::Request&) { w.Write("v"); });
  http::Request r;
  r.method = "GET";
  r.path = "/other";
  // With no "/" pattern to catch the rest, the router sets the 404 itself; the only handler never
  // runs.
  EXPECT_EQ(serveOn(router, r).Status(), 404);
}

}  // namespace
