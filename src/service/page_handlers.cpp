// The dialog page and the static files, served from the embedded asset store.
#include "service/page_handlers.h"

#include <boost/beast/http/field.hpp>

#include <string>
#include <utility>

#include "logging/single_line.h"
#include "page_policy.h"
#include "service/service_log.h"

namespace service {

namespace {

using boost::beast::http::field;

constexpr std::string_view kPageAsset = "static/index.html";
constexpr std::string_view kNotFound = "Not found";

// Content types by file name extension, compared exactly; every other extension gets "".
constexpr std::pair<std::string_view, std::string_view> filemap[] = {
    {"png", "image/png"},
    {"css", "text/css"},
    {"js", "text/js"},
    {"woff", "application/font-woff"},
    {"ttf", "font/opentype"},
};

// The text after the last point, or the whole name when it has none.
std::string_view extensionOf(std::string_view filename) {
  auto point = filename.rfind('.');
  return point == std::string_view::npos ? filename : filename.substr(point + 1);
}

std::string_view contentTypeOf(std::string_view extension) {
  for (const auto& [known, type] : filemap) {
    if (known == extension) return type;
  }
  return {};
}

// No Content-Type is set, so the server labels the text itself.
void writeNotFound(http::ResponseWriter& w) {
  w.WriteHeader(404);
  w.Write(kNotFound);
}

// The page may run only its own scripts and may not be shown inside another site's page.
// Sent with every stored file, not only with "/": the page is also served as
// /static/index.html, whose empty type lets the browser take it for a page as well.
void setPageProtection(http::ResponseWriter& w) {
  w.Header().set("Content-Security-Policy", kPagePolicy);
  w.Header().set(field::x_frame_options, "DENY");
}

void writeAsset(http::ResponseWriter& w, http::SharedBytes data) {
  setPageProtection(w);
  w.WriteHeader(200);
  w.WriteShared(std::move(data));
}

// The embedded store, each file decompressed at its first request after a rest.
AssetCache& embeddedStore() {
  struct Dropping : AssetCache {
    Dropping() : AssetCache(resources::Asset) { DropUnusedInBackground(); }
  };
  static Dropping store;
  return store;
}

}  // namespace

namespace with_store {

void indexHandler(AssetCache& store, http::ResponseWriter& w, const http::Request&) {
  auto [data, err] = store.Get(kPageAsset);
  if (err) {
    writeNotFound(w);
    log.Info("index.html: 404\n");
    log.Fatal("Static Lookup error", err);
  }
  w.Header().set(field::content_type, "text/html");
  writeAsset(w, std::move(data));
  log.Info("index.html: 200\n");
}

void staticFileHandler(AssetCache& store, http::ResponseWriter& w, const http::Request& r) {
  std::string filename = r.path.empty() ? std::string() : r.path.substr(1);
  auto [data, err] = store.Get(filename);
  if (err) {
    writeNotFound(w);
    log.Info("%s => 404\n", logging::SingleLine(filename));
    return;
  }
  std::string_view content_type = contentTypeOf(extensionOf(filename));
  // Sent also when empty: the browser must not be given a type guessed by the server.
  w.Header().set(field::content_type, content_type);
  writeAsset(w, std::move(data));
  log.Info("%s => %s\n", logging::SingleLine(filename), content_type);
}

}  // namespace with_store

void indexHandler(http::ResponseWriter& w, const http::Request& r) { with_store::indexHandler(embeddedStore(), w, r); }

void staticFileHandler(http::ResponseWriter& w, const http::Request& r) {
  with_store::staticFileHandler(embeddedStore(), w, r);
}

}  // namespace service
