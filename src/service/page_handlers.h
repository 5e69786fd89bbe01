// The dialog page and the static files: the handlers of "/" and "/static/".
#pragma once

#include <functional>
#include <string_view>

#include "http/request.h"
#include "http/response_writer.h"
#include "resources/resources.h"

namespace service {

// The page for every path without a route of its own.
void indexHandler(http::ResponseWriter& w, const http::Request& r);

// The asset named by the path below "/static/", typed by its extension.
void staticFileHandler(http::ResponseWriter& w, const http::Request& r);

using AssetLookup = std::function<resources::ReadResult(std::string_view name)>;

// The same handlers over another store, so that tests can serve from one without the page.
// A namespace of their own keeps the plain handlers free of overloads (routes take them by
// name) and the log lines' routine names as they are.
namespace with_store {
void indexHandler(const AssetLookup& lookup, http::ResponseWriter& w, const http::Request& r);
void staticFileHandler(const AssetLookup& lookup, http::ResponseWriter& w, const http::Request& r);
}  // namespace with_store

}  // namespace service
