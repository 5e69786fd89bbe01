// http::ListenAndServe: the HTTP/1.1 server on a small pool of I/O threads.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "http/router.h"
#include "http/server_events.h"
#include "http/time_limits.h"
#include "platform/session_lookup.h"

namespace http {

// How the server is asked to stop, from any thread and at any time, also before it runs.
struct StopRequests {
  std::stop_token stop;    // begins the stop
  std::stop_token cutNow;  // during the stop's grace: what is left is cut at once
};

// What the server tells its caller about its own course; each may be left empty.
struct ServerLifecycle {
  // The port is bound: connections are taken from now on. Runs on the calling thread.
  std::function<void()> listening;
  // Before that, what the operator should know of the addresses bound, one line each: that
  // the address reaches beyond this computer, or that IPv6 loopback is missing. Runs on the
  // calling thread.
  std::function<void(const std::string& line)> notice;
  // A stop has begun, with this many requests in progress. Runs on a server thread.
  std::function<void(std::size_t requests)> stopping;
  // The stop's grace is over, and this many requests, still in progress, are cut.
  std::function<void(std::size_t requests)> cut;
  // A second request cut the grace short, and with it this many requests in progress.
  std::function<void(std::size_t requests)> cutOnRequest;
  // An exception ended part of the server; `what` names the part and the exception. With
  // `canGoOn` false it was a listener or the stop, and the server serves no longer. From
  // any thread.
  std::function<void(const std::string& what, bool canGoOn)> failed;
};

// Listens on `bind` ("host:port", see resolveListenAddress), and for a loopback address on
// the same port of the other loopback address too (see loopbackTwin), and serves every connection
// as a coroutine of its own with `router`, which must outlive the server, on one I/O
// thread per core that the process may run on (the calling thread among them). What the
// server ends by itself (refusals, time limits, the connection bound, failed accepts,
// exceptions) goes to `events`, which must outlive the server too. Returns an error such as
// "listen tcp 127.0.0.1:7501: bind: address already in use" when listening fails (on
// either loopback address; a machine without IPv6 loopback listens on IPv4 alone), and no
// error once the stop was requested and every connection has ended: the listening socket
// closes at once, so do connections that wait for a request, each request in progress
// gets its reply within limits.stopGrace, and what is left then is cut. With `sessions`
// (which must outlive the server too), every connection's requests carry the login session
// it comes from.
base::Error ListenAndServe(const std::string& bind, const Router* router, const TimeLimits& limits,
                           ServerEvents* events, const StopRequests& stop, const ServerLifecycle& lifecycle,
                           const platform::SessionLookup* sessions = nullptr);

}  // namespace http
