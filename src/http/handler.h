// http::Handler, http::AsyncHandler: the signatures of the routes' handlers.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>

#include "http/request.h"
#include "http/response_writer.h"

namespace http {

// A handler that answers from what it has at hand.
using Handler = std::function<void(ResponseWriter& w, const Request& r)>;

// A handler that waits for another service on the way: it runs as a coroutine on the
// connection's executor, so that the wait holds no thread.
using AsyncHandler = std::function<boost::asio::awaitable<void>(ResponseWriter& w, const Request& r)>;

}  // namespace http
