// The dialog page and the static files: the handlers of "/" and "/static/".
#pragma once

#include "http/request.h"
#include "http/response_writer.h"
#include "service/asset_cache.h"

namespace service {

// The page for every path without a route of its own.
void indexHandler(http::ResponseWriter& w, const http::Request& r);

// The asset named by the path below "/static/", typed by its extension.
void staticFileHandler(http::ResponseWriter& w, const http::Request& r);

// The same handlers over another store, so that tests can serve from one without the page.
// A namespace of their own keeps the plain handlers free of overloads (routes take them by
// name) and the log lines' routine names as they are.
namespace with_store {
void indexHandler(AssetCache& store, http::ResponseWriter& w, const http::Request& r);
void staticFileHandler(AssetCache& store, http::ResponseWriter& w, const http::Request& r);
}  // namespace with_store

}  // namespace service
