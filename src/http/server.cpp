// http::ListenAndServe: the HTTP/1.1 server on a small pool of I/O threads.
//
// A listener coroutine accepts and hands each connection, in turn, to one of the I/O
// threads (http/io_pool.h), where a session coroutine serves it from start to close
// (http/session.cpp); a connection waiting for its client or for the HRSProxy holds no
// thread. A stop coroutine beside the listener waits for the stop request and carries the
// stop out from start to end. Both run on the first thread; what the open connections
// are doing, and how they are ended early, is http/open_connections.h.
#include "http/server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include "base/exception_text.h"
#include "http/descriptor_budget.h"
#include "http/io_pool.h"
#include "http/listen_address.h"
#include "http/open_connections.h"
#include "http/session.h"
#include "http/socket_records.h"
#include "http/wakeup.h"
#include "platform/os.h"

namespace http {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

constexpr auto asResult = asio::as_tuple(asio::use_awaitable);

// ---------------------------------------------------------------------------------------
// Listen

base::Error listenError(const ListenEndpoint& listen, std::string_view step, const error_code& error) {
  std::string reason = error.message();
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return base::Error("listen tcp " + describeEndpoint(listen) + ": " + std::string(step) + ": " + reason,
                     std::error_code(error.value(), std::system_category()));
}

base::Error openAcceptor(tcp::acceptor& acceptor, ListenEndpoint& listen) {
  error_code error;
  acceptor.open(listen.endpoint.protocol(), error);
  if (error && listen.allInterfaces) {
    // No IPv6 on this machine: all IPv4 interfaces then.
    listen.endpoint = tcp::endpoint(tcp::v4(), listen.endpoint.port());
    acceptor.open(listen.endpoint.protocol(), error);
  }
  if (error) return listenError(listen, "socket", error);
  if (listen.endpoint.address().is_v6()) {
    // Every interface takes IPv4 too; ::1 alone stays IPv6, its twin holds 127.0.0.1.
    acceptor.set_option(asio::ip::v6_only(!listen.allInterfaces), error);
  }
  if (base::Error prepared = platform::PrepareListeningSocket(acceptor.native_handle())) {
    return base::Error("listen tcp " + describeEndpoint(listen) + ": " + prepared.Text());
  }
  acceptor.bind(listen.endpoint, error);
  if (error) return listenError(listen, "bind", error);
  acceptor.listen(tcp::acceptor::max_listen_connections, error);
  if (error) return listenError(listen, "listen", error);
  return {};
}

// The machine has no IPv6 (or no IPv4) loopback: the other address is all there is.
bool familyMissing(const base::Error& error) {
  const error_code cause(error.Cause().value(), boost::system::system_category());
  return cause == asio::error::address_family_not_supported || cause == boost::system::errc::address_not_available;
}

// The listening sockets: the address asked for and, for loopback, its twin of the other
// family on the same port, each held exclusively, so that no other account listens there.
base::Error openAcceptors(IoPool& pool, ListenEndpoint listen, std::vector<tcp::acceptor>& acceptors,
                          const ServerLifecycle& lifecycle) {
  acceptors.emplace_back(pool.First());
  if (base::Error error = openAcceptor(acceptors.back(), listen)) return error;
  if (reachesBeyondLoopback(listen) && lifecycle.notice) {
    lifecycle.notice("http_bind " + describeEndpoint(listen) +
                     " reaches beyond this computer: every computer that reaches this address can send requests to "
                     "the HRSProxy");
  }
  const std::optional<tcp::endpoint> twin = loopbackTwin(listen);
  if (!twin) return {};
  ListenEndpoint second{tcp::endpoint(twin->address(), acceptors.front().local_endpoint().port()), false};
  tcp::acceptor acceptor(pool.First());
  if (base::Error error = openAcceptor(acceptor, second)) {
    if (!familyMissing(error)) return error;
    if (lifecycle.notice) {
      lifecycle.notice("No " + std::string(second.endpoint.address().is_v6() ? "IPv6" : "IPv4") +
                       " loopback on this computer (" + error.Text() + "): listening on " + describeEndpoint(listen) +
                       " alone");
    }
    return {};
  }
  acceptors.push_back(std::move(acceptor));
  return {};
}

// What every connection's session shares, all of it living as long as the server.
struct Serving {
  const Router* router;
  const TimeLimits* limits;
  ServerEvents* events;
  const platform::SessionLookup* sessions;
};

// The completion of a coroutine that the server runs detached: an exception that ended it
// is told, with what it ended.
auto reportFailure(const ServerLifecycle& lifecycle, std::string part) {
  return [&lifecycle, part = std::move(part)](const std::exception_ptr& thrown) {
    if (thrown && lifecycle.failed) lifecycle.failed(part + " ended by an exception: " + base::exceptionText(thrown), false);
  };
}

// ---------------------------------------------------------------------------------------
// Accept

// Starts the session of one accepted connection on the connection's own thread; a
// connection beyond the bound, or one that cannot even be started, is closed when the
// socket goes out of scope. The connection stays registered until its coroutine has
// finished: the coroutine's completion holds the registration.
void startSession(tcp::socket socket, const tcp::endpoint& client, OpenConnections& open, const Serving& serving) {
  if (open.Full()) {
    serving.events->Report(ServerEvent::ConnectionCap, describeAddress(client),
                           std::to_string(maxOpenConnections) + " connections are open");
    return;
  }
  try {
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const auto executor = socket.get_executor();
    auto registration = std::make_shared<OpenConnections::Connection>(open, executor);
    asio::co_spawn(executor,
                   serveSession(std::move(socket), client, serving.router, serving.limits, serving.events, *registration,
                                serving.sessions),
                   asio::bind_cancellation_slot(registration->CancellationSlot(), [registration](std::exception_ptr) {}));
  } catch (...) {
  }
}

// A failed accept (too many open files, for example) is reported and retried after a
// pause that grows while the failures go on, so that the loop does not spin. The stop
// closes the acceptor; a connection accepted just before is closed with it.
asio::awaitable<void> acceptUntilStop(IoPool& pool, tcp::acceptor& acceptor, OpenConnections& open,
                                      SocketRecords& records, const Serving& serving) {
  using namespace std::chrono_literals;
  asio::steady_timer pause(pool.First());
  std::chrono::milliseconds wait = 0ms;
  tcp::endpoint client;
  for (;;) {
    if (co_await open.WaitForRoom()) {
      serving.events->Report(ServerEvent::CeilingReached, "",
                             "the descriptors allow " + std::to_string(open.Ceiling()) +
                                 " open connections; idle ones and the slowest headers make way");
    }
    auto [error, socket] = co_await acceptor.async_accept(pool.Next(), client, asResult);
    if (open.Stopping()) co_return;
    if (error) {
      serving.events->Report(ServerEvent::AcceptFailed, "", error.message());
      wait = std::clamp(wait * 2, 5ms, 1000ms);
      pause.expires_after(wait);
      co_await pause.async_wait(asResult);
      continue;
    }
    wait = 0ms;
    records.Cover(open.Count() + 1);
    startSession(std::move(socket), client, open, serving);
  }
}

// ---------------------------------------------------------------------------------------
// Stop

// The stop, from its request to the end of the threads: no new connection, the idle ones
// end, and the requests in progress get the grace to finish with their reply, unless a
// second request cuts it short; what is left then is cut. The threads stop once every
// connection has ended.
asio::awaitable<void> stopWhenRequested(StopRequests stop, std::vector<tcp::acceptor>& acceptors, OpenConnections& open,
                                        IoPool& pool, const TimeLimits& limits, const ServerLifecycle& lifecycle) {
  const Wakeup wakeup(co_await asio::this_coro::executor);
  const std::stop_callback wakeOnStop(stop.stop, [&wakeup] { wakeup.Wake(); });
  const std::stop_callback wakeOnCutNow(stop.cutNow, [&wakeup] { wakeup.Wake(); });
  while (!stop.stop.stop_requested()) co_await wakeup.Wait();

  error_code ignored;
  for (tcp::acceptor& acceptor : acceptors) acceptor.close(ignored);
  const std::size_t requests = open.BeginStop(wakeup);
  if (lifecycle.stopping) lifecycle.stopping(requests);
  const Clock::time_point graceOver = Clock::now() + limits.stopGrace;
  while (open.Count() != 0 && !stop.cutNow.stop_requested() && Clock::now() < graceOver) {
    co_await wakeup.WaitUntil(graceOver);
  }

  if (open.Count() != 0) {
    // Said before it is done, so that the log shows the cut before the requests it ends.
    const auto& report = stop.cutNow.stop_requested() ? lifecycle.cutOnRequest : lifecycle.cut;
    if (const std::size_t cut = open.InRequest(); cut != 0 && report) report(cut);
    open.Cut();
    while (open.Count() != 0) co_await wakeup.Wait();
  }
  pool.Stop();
}

}  // namespace

base::Error ListenAndServe(const std::string& bind, const Router* router, const TimeLimits& limits,
                          ServerEvents* events, const StopRequests& stop, const ServerLifecycle& lifecycle,
                          const platform::SessionLookup* sessions) {
  ListenEndpoint listen;
  if (base::Error error = resolveListenAddress(bind, listen)) return error;
  const std::optional<std::uint64_t> descriptorLimit = raiseDescriptorLimit(maxOpenConnections);
  IoPool pool;
  std::vector<tcp::acceptor> acceptors;
  if (base::Error error = openAcceptors(pool, listen, acceptors, lifecycle)) return error;
  if (lifecycle.listening) lifecycle.listening();
  const std::size_t ceiling = ceilingUnder(maxOpenConnections, descriptorLimit);
  // Memory that a burst of connections left in the allocator goes back once they are gone.
  OpenConnections open(pool.Executors(), ceiling, platform::ReleaseFreeMemory);
  SocketRecords records(pool, ceiling);
  const Serving serving{router, &limits, events, sessions};
  for (tcp::acceptor& acceptor : acceptors) {
    error_code ignored;
    asio::co_spawn(pool.First(), acceptUntilStop(pool, acceptor, open, records, serving),
                   reportFailure(lifecycle, "the listener on " + describeAddress(acceptor.local_endpoint(ignored))));
  }
  asio::co_spawn(pool.First(), stopWhenRequested(stop, acceptors, open, pool, limits, lifecycle),
                 reportFailure(lifecycle, "the server's wait for its stop"));
  pool.Run([&lifecycle](const std::string& what) {
    if (lifecycle.failed) lifecycle.failed(what, true);
  });
  return {};
}

}  // namespace http
