// http::ListenAndServe: the HTTP/1.1 server on a small pool of I/O threads.
#pragma once

#include <string>

#include "base/error.h"
#include "http/router.h"
#include "http/server_events.h"
#include "http/time_limits.h"

namespace http {

// Listens on `bind` ("host:port", see resolveListenAddress) and serves every connection
// as a coroutine of its own with `router`, which must outlive the server, on one I/O
// thread per processor core (the calling thread among them). What the server ends by
// itself (refusals, time limits, the connection bound, failed accepts, exceptions) goes
// to `events`, which must outlive the server too. Returns only when listening fails, with
// an error such as "listen tcp 127.0.0.1:7501: bind: address already in use".
base::Error ListenAndServe(const std::string& bind, const Router* router, const TimeLimits& limits,
                          ServerEvents* events);

}  // namespace http
