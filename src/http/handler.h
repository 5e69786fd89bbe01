// http::Handler: the signature every route's handler has.
#pragma once

#include <functional>

#include "http/request.h"
#include "http/response_writer.h"

namespace http {

using Handler = std::function<void(ResponseWriter& w, const Request& r)>;

}  // namespace http
