// http::ListenAndServe: the HTTP/1.1 server, one thread per connection.
#pragma once

#include <string>

#include "base/error.h"
#include "http/router.h"

namespace http {

// Listens on `bind` ("host:port", see resolveListenAddress) and serves every connection
// on a thread of its own with `router`, which must outlive the server. Returns only when
// listening fails, with an error such as
// "listen tcp 127.0.0.1:7501: bind: address already in use".
base::Error ListenAndServe(const std::string& bind, const Router* router);

}  // namespace http
