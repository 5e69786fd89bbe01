// http::ListenAndServe: the HTTP/1.1 server on a small pool of I/O threads.
//
// One I/O thread per core, each running an io_context of its own. A listener coroutine
// accepts and hands each connection, in turn, to one of them, where a session coroutine
// serves it from start to close (http/session.cpp). A connection waiting for its client
// or for the HRSProxy holds no thread; and as a connection never changes threads, neither
// its socket nor its timer needs a lock or a strand, and no completion wakes another thread.
#include "http/server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "http/descriptor_budget.h"
#include "http/graceful_stop.h"
#include "http/listen_address.h"
#include "http/session.h"
#include "platform/os.h"

namespace http {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Connections open at once; beyond it a new one is closed at once, so that one client
// cannot use up the descriptors of everybody else on the machine.
constexpr std::size_t maxOpenConnections = 10'000;
// Memory that a burst of connections left in the allocator goes back to the system this
// long after the last connection ended, unless a new one came.
constexpr std::chrono::seconds memoryReturnDelay{1};
// Sockets whose reactor records are made at start (see reserveSocketRecords), shared out
// among the I/O threads: one for every connection that may be open, and a burst of 1,000
// requests to the HRSProxy, two sockets each, with some room. Fewer, and a burst of idle
// connections leaves about 2 KB per connection behind after they have closed. With
// completion ports (Windows) sockets are not registered with a reactor at all, and 12,048
// of them took ten seconds to open under Wine: there the former 2,048 stay.
#if defined(BOOST_ASIO_HAS_IOCP)
constexpr std::size_t reservedSocketRecords = 2'048;
#else
constexpr std::size_t reservedSocketRecords = maxOpenConnections + 2'048;
#endif

// ---------------------------------------------------------------------------------------
// I/O threads

unsigned poolSize() { return std::max(1u, std::thread::hardware_concurrency()); }

// An exception that escapes an operation (an allocation failing inside the parser, say)
// ends that operation; its connection's coroutine is then destroyed, which closes the
// socket, and the thread goes back to serving the others.
void runThread(asio::io_context& context) {
  for (;;) {
    try {
      context.run();
      return;
    } catch (...) {
    }
  }
}

class IoPool {
 public:
  IoPool() {
    for (unsigned i = 0; i < poolSize(); ++i) {
      contexts_.push_back(std::make_unique<asio::io_context>(1));
      keepRunning_.push_back(asio::make_work_guard(*contexts_.back()));
    }
  }

  // The context of the listener and of the server's own timers.
  asio::io_context& First() { return *contexts_.front(); }
  // The context of the next connection; called from the listener only.
  asio::io_context& Next() { return *contexts_[next_++ % contexts_.size()]; }

  std::vector<asio::any_io_executor> Executors() const {
    std::vector<asio::any_io_executor> executors;
    for (const auto& context : contexts_) executors.push_back(context->get_executor());
    return executors;
  }

  // Runs every context, the first on the calling thread, until Stop.
  void Run() {
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < contexts_.size(); ++i) {
      threads.emplace_back([context = contexts_[i].get()] { runThread(*context); });
    }
    runThread(First());
  }

  // Safe from any thread.
  void Stop() {
    for (const auto& context : contexts_) context->stop();
  }

 private:
  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning_;
  std::size_t next_ = 0;
};

// ---------------------------------------------------------------------------------------
// Open connections

// Counts the open connections and, when the last one has ended and none came after it for
// a moment, hands the allocator's free memory back to the system. Connections end on every
// I/O thread; the timers belong to the listener's.
//
// When descriptors are short, the listener waits at `ceiling` connections (below the bound)
// until one ends, leaving new clients in the listen queue: accepted, they would take the
// descriptors that the open connections' exchanges with the HRSProxy and the log file need.
// At the bound itself a new connection is closed at once, as before.
class OpenConnections {
 public:
  OpenConnections(asio::io_context& context, std::size_t ceiling)
      : context_(context), timer_(context), room_(context), ceiling_(ceiling) {}

  bool TryOpen() {
    if (open_.fetch_add(1) < maxOpenConnections) return true;
    --open_;
    return false;
  }

  void Close() {
    const std::size_t before = open_--;
    if (before == 1) asio::post(context_, [this] { returnMemoryLater(); });
    if (before >= ceiling_) asio::post(context_, [this] { room_.cancel(); });
  }

  // Returns once the descriptors leave room for one more connection. Runs on the listener's
  // thread, like the wake-up that Close posts, so none falls between the test and the wait.
  asio::awaitable<void> WaitForRoom() {
    while (ceiling_ < maxOpenConnections && open_ >= ceiling_) {
      room_.expires_at(asio::steady_timer::time_point::max());
      co_await room_.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }

 private:
  void returnMemoryLater() {
    if (timerArmed_) return;
    timerArmed_ = true;
    timer_.expires_after(memoryReturnDelay);
    timer_.async_wait([this](const error_code&) {
      timerArmed_ = false;
      if (open_ == 0) platform::ReleaseFreeMemory();
    });
  }

  std::atomic<std::size_t> open_{0};
  asio::io_context& context_;
  asio::steady_timer timer_;
  asio::steady_timer room_;
  const std::size_t ceiling_;
  bool timerArmed_ = false;
};

// Asio's reactor keeps a small record for every socket it has registered and reuses it
// for later sockets, but never frees it. Made during a burst, these records lie scattered
// among the burst's short-lived allocations and keep most of their pages from going back
// to the system afterwards; made here in one run, they lie together (about 170 bytes each). Each
// I/O thread's reactor has records of its own; connections come to them in turn.
void reserveSocketRecords(IoPool& pool) {
  std::vector<tcp::socket> sockets;
  sockets.reserve(reservedSocketRecords);
  for (std::size_t i = 0; i < reservedSocketRecords; ++i) {
    error_code error;
    sockets.emplace_back(pool.Next()).open(tcp::v4(), error);
    if (error) break;  // a low descriptor limit: fewer records, nothing else changes
  }
}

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
  if (listen.allInterfaces && listen.endpoint.address().is_v6()) {
    acceptor.set_option(asio::ip::v6_only(false), error);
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

// What every connection's session shares, all of it living as long as the server.
struct Serving {
  const Router* router;
  const TimeLimits* limits;
  ServerEvents* events;
  GracefulStop* graceful;
  const platform::SessionLookup* sessions;
};

// The session of one counted connection. The count drops when the coroutine's frame goes,
// also when an exception from inside an operation destroyed it (see runThread).
asio::awaitable<void> serveCounted(tcp::socket socket, tcp::endpoint client, OpenConnections& open,
                                   GracefulStop::Connection& stoppable, const Serving& serving) {
  const struct Counted {
    OpenConnections& open;
    ~Counted() { open.Close(); }
  } counted{open};
  co_await serveSession(std::move(socket), client, serving.router, serving.limits, serving.events, stoppable,
                        serving.sessions);
}

// Starts the session of one accepted connection on the connection's own thread; a
// connection beyond the bound, or one that cannot even be started, is closed when the
// socket goes out of scope. The connection stays registered for the stop until its
// coroutine has finished: the coroutine's completion holds it.
void startSession(tcp::socket socket, const tcp::endpoint& client, OpenConnections& open, const Serving& serving) {
  if (!open.TryOpen()) {
    serving.events->Report(ServerEvent::ConnectionCap, describeAddress(client),
                           std::to_string(maxOpenConnections) + " connections are open");
    return;
  }
  try {
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const auto executor = socket.get_executor();
    auto stoppable = std::make_shared<GracefulStop::Connection>(*serving.graceful, executor);
    asio::co_spawn(executor, serveCounted(std::move(socket), client, open, *stoppable, serving),
                   asio::bind_cancellation_slot(stoppable->CancellationSlot(), [stoppable](std::exception_ptr) {}));
  } catch (...) {
    open.Close();
  }
}

// A failed accept (too many open files, for example) is reported and retried after a
// pause that grows while the failures go on, so that the loop does not spin. The stop
// closes the acceptor; a connection accepted just before is closed with it.
asio::awaitable<void> acceptUntilStop(IoPool& pool, tcp::acceptor& acceptor, OpenConnections& open,
                                      const Serving& serving) {
  using namespace std::chrono_literals;
  asio::steady_timer pause(pool.First());
  std::chrono::milliseconds wait = 0ms;
  tcp::endpoint client;
  for (;;) {
    co_await open.WaitForRoom();
    auto [error, socket] = co_await acceptor.async_accept(pool.Next(), client, asio::as_tuple(asio::use_awaitable));
    if (serving.graceful->Stopping()) co_return;
    if (error) {
      serving.events->Report(ServerEvent::AcceptFailed, "", error.message());
      wait = std::clamp(wait * 2, 5ms, 1000ms);
      pause.expires_after(wait);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    wait = 0ms;
    startSession(std::move(socket), client, open, serving);
  }
}

// ---------------------------------------------------------------------------------------
// Stop

// Runs on the listener's thread: no new connection, the idle ones end, the requests in
// progress get the grace, and the threads stop once every connection has ended.
void beginStop(IoPool& pool, tcp::acceptor& acceptor, GracefulStop& graceful, asio::steady_timer& grace,
               const TimeLimits& limits, const ServerLifecycle& lifecycle) {
  error_code ignored;
  acceptor.close(ignored);
  const std::size_t requests = graceful.Begin([&pool] { pool.Stop(); });
  if (lifecycle.stopping) lifecycle.stopping(requests);
  grace.expires_after(limits.stopGrace);
  grace.async_wait([&graceful, &lifecycle](const error_code& error) {
    if (error) return;
    const std::size_t cut = graceful.Cut();
    if (cut != 0 && lifecycle.cut) lifecycle.cut(cut);
  });
}

}  // namespace

base::Error ListenAndServe(const std::string& bind, const Router* router, const TimeLimits& limits,
                          ServerEvents* events, StopSignal& stop, const ServerLifecycle& lifecycle,
                          const platform::SessionLookup* sessions) {
  ListenEndpoint listen;
  if (base::Error error = resolveListenAddress(bind, listen)) return error;
  const std::optional<std::uint64_t> descriptorLimit = raiseDescriptorLimit(maxOpenConnections);
  IoPool pool;
  tcp::acceptor acceptor(pool.First());
  if (base::Error error = openAcceptor(acceptor, listen)) return error;
  if (lifecycle.listening) lifecycle.listening();
  reserveSocketRecords(pool);
  OpenConnections open(pool.First(), ceilingUnder(maxOpenConnections, descriptorLimit));
  GracefulStop graceful(pool.Executors());
  asio::steady_timer grace(pool.First());
  const Serving serving{router, &limits, events, &graceful, sessions};
  asio::co_spawn(pool.First(), acceptUntilStop(pool, acceptor, open, serving), asio::detached);
  stop.Attach([&] {
    asio::post(pool.First(), [&] { beginStop(pool, acceptor, graceful, grace, limits, lifecycle); });
  });
  pool.Run();
  stop.Detach();
  return {};
}

}  // namespace http
