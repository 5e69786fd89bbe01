// http::serveSession: one client connection, from its first request to its close.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http/open_connections.h"
#include "http/router.h"
#include "http/server_events.h"
#include "http/time_limits.h"
#include "platform/session_lookup.h"

namespace http {

// Reads requests, hands each to `router` and writes its reply, until the peer closes, a
// step fails or runs out of time, or a reply closes the connection. Nothing thrown inside
// leaves it: a failure ends this connection only, with a plain 500 while a reply is still
// possible. Refusals, expired limits and exceptions go to `events`, naming `client`, the
// peer's address. `router`, `limits` and `events` must outlive the session. The socket's
// io_context must be run by one thread. Through `registration` the session tells the server
// what it is doing, so that its wait for a request can be ended (to make room, or by the
// stop); once the server stops, it takes no further request, and its last reply says so.
// With `sessions`, the login session behind the connection is looked up once, before its
// first request, and each request carries it.
boost::asio::awaitable<void> serveSession(boost::asio::ip::tcp::socket socket, boost::asio::ip::tcp::endpoint client,
                                          const Router* router, const TimeLimits* limits, ServerEvents* events,
                                          OpenConnections::Connection& registration,
                                          const platform::SessionLookup* sessions = nullptr);

}  // namespace http
