// Tests of indexHandler and staticFileHandler over a small store of their own.
#include "service/page_handlers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using boost::beast::http::field;

// Runs the page and static file handlers against a small in-memory store and checks status, body
// and content type. A request goes to the handler, which asks the AssetCache, which calls
// FakeStore's reader only for what it does not hold yet. The reader notes the names it is asked
// for, so the tests can tell a read of the store from a reply out of the cache.
const std::map<std::string, std::string, std::less<>> kStore = {
    {"static/index.html", "<!DOCTYPE html>page"},
    {"static/app.js", "script"},
    {"static/site.css", "css"},
    {"static/logo.png", "png"},
    {"static/font.woff", "woff"},
    {"static/font.ttf", "ttf"},
    {"static/font.eot", "eot"},
    {"static/font.svg", "svg"},
    {"static/APP.JS", "upper"},
    {"static/noextension", "plain"},
    {"static/archive.tar.gz", "gz"},
};

// The store above, behind the cache as the handlers see it; it records every name asked for.
struct FakeStore {
  std::vector<std::string> asked;
  bool withPage = true;
  // The reader keeps a pointer to this FakeStore, so the object must stay where it was built: in a
  // copy, the cache would still call into the original.
  service::AssetCache cache{[this](std::string_view name) -> resources::ReadResult {
    // The name is noted before the lookup, so misses are recorded as well.
    asked.emplace_back(name);
    // std::less<> in the map's type lets find take the string_view without building a string
    // first.
    auto found = kStore.find(name);
    if (found == kStore.end() || (!withPage && name == "static/index.html")) {
      return {{}, base::Error("Asset " + std::string(name) + " not found")};
    }
    return {found->second, {}};
  }};
};

// Path and target are the same, as these requests carry no query.
http::Request get(std::string path) {
  http::Request r;
  r.method = "GET";
  r.path = std::move(path);
  r.target = r.path;
  return r;
}

TEST(IndexHandler, AnswersWithThePage) {
  FakeStore store;
  http::ResponseWriter w;
  // The path asked for is not the page's: indexHandler answers with static/index.html all the
  // same.
  service::with_store::indexHandler(store.cache, w, get("/favicon.ico"));
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.Body(), "<!DOCTYPE html>page");
  EXPECT_EQ(w.Header()[field::content_type], "text/html");
  EXPECT_EQ(store.asked, std::vector<std::string>{"static/index.html"});
}

TEST(IndexHandlerDeathTest, AStoreWithoutThePageEndsTheProcess) {
  FakeStore store;
  store.withPage = false;
  http::ResponseWriter w;
  // EXPECT_EXIT runs the call in a child process, so the exit ends only that one. The text is a
  // pattern looked for in the child's stderr.
  EXPECT_EXIT(service::with_store::indexHandler(store.cache, w, get("/")), testing::ExitedWithCode(1),
              "Static Lookup errorAsset static/index.html not found");
}

struct TypeCase {
  std::string path;
  std::string contentType;
};

TEST(StaticFileHandler, TypesTheAssetByItsExtension) {
  // Only the last extension counts, and its case matters: "archive.tar.gz" is looked up as gz and
  // "APP.JS" is not js. An unlisted extension still gives 200, with an empty type.
  const TypeCase cases[] = {
      {"/static/app.js", "text/js"},
      {"/static/site.css", "text/css"},
      {"/static/logo.png", "image/png"},
      {"/static/font.woff", "application/font-woff"},
      {"/static/font.ttf", "font/opentype"},
      {"/static/font.eot", ""},
      {"/static/font.svg", ""},
      {"/static/index.html", ""},
      {"/static/APP.JS", ""},
      {"/static/noextension", ""},
      {"/static/archive.tar.gz", ""},
  };
  for (const auto& c : cases) {
    // A store for each case keeps the record of names down to the one request.
    FakeStore store;
    http::ResponseWriter w;
    service::with_store::staticFileHandler(store.cache, w, get(c.path));
    EXPECT_EQ(store.asked, std::vector<std::string>{c.path.substr(1)});
    EXPECT_EQ(w.Status(), 200) << c.path;
    EXPECT_EQ(w.Body(), kStore.at(c.path.substr(1))) << c.path;
    // find tells an absent header from an empty one; operator[] gives an empty string for both.
    auto header = w.Header().find(field::content_type);
    ASSERT_NE(header, w.Header().end()) << c.path << ": the header must be sent, also when empty";
    EXPECT_EQ(header->value(), c.contentType) << c.path;
  }
}

// A file is read from the store once for all the replies under way, which share that one
// copy, while a name that is not there is asked for again each time.
TEST(StaticFileHandler, RepliesShareTheFirstReadOfAFile) {
  FakeStore store;
  http::ResponseWriter first, second, missing, again;
  service::with_store::staticFileHandler(store.cache, first, get("/static/app.js"));
  service::with_store::staticFileHandler(store.cache, second, get("/static/app.js"));
  service::with_store::staticFileHandler(store.cache, missing, get("/static/gone.js"));
  service::with_store::staticFileHandler(store.cache, again, get("/static/gone.js"));
  // app.js is read once for two replies, gone.js twice for two: a miss is not kept in the cache.
  EXPECT_EQ(store.asked, (std::vector<std::string>{"static/app.js", "static/gone.js", "static/gone.js"}));
  EXPECT_EQ(second.Body(), "script");
  // Equal text would not show sharing, so the addresses of the two bodies are compared.
  EXPECT_EQ(first.Body().data(), second.Body().data()) << "the second reply must not hold a copy of its own";
  EXPECT_EQ(again.Status(), 404);
}

TEST(StaticFileHandler, AnUnknownNameIsNotFound) {
  // The three names miss in different ways: no such file, nothing after the directory, and a name
  // that differs from site.css only in case.
  for (const std::string path : {"/static/missing.js", "/static/", "/static/SITE.CSS"}) {
    FakeStore store;
    http::ResponseWriter w;
    service::with_store::staticFileHandler(store.cache, w, get(path));
    EXPECT_EQ(w.Status(), 404) << path;
    EXPECT_EQ(w.Body(), "Not found") << path;
    // A 404 carries no content type at all, unlike a found file of unknown type, whose header is
    // there but empty.
    EXPECT_EQ(w.Header().find(field::content_type), w.Header().end()) << path;
  }
}

}  // namespace
