// http::ListenAndServe: the HTTP/1.1 server on a small pool of I/O threads.
//
// One io_context, run by one thread per core. A listener coroutine accepts and spawns a
// session coroutine per connection (http/session.cpp), each on a strand of its own, so
// that a connection waiting for its client or for the HRSProxy holds no thread.
#include "http/server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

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
// Sockets whose reactor records are made at start (see reserveSocketRecords): a burst of
// 1,000 requests to the HRSProxy, two sockets each, and some room.
constexpr std::size_t reservedSocketRecords = 2'048;

// ---------------------------------------------------------------------------------------
// Open connections

// Counts the open connections and, when the last one has ended and none came after it for
// a moment, hands the allocator's free memory back to the system.
class OpenConnections {
 public:
  explicit OpenConnections(asio::io_context& context) : timer_(context) {}

  bool TryOpen() {
    if (open_.fetch_add(1) < maxOpenConnections) return true;
    --open_;
    return false;
  }

  void Close() {
    if (--open_ == 0 && !timerArmed_.exchange(true)) {
      timer_.expires_after(memoryReturnDelay);
      timer_.async_wait([this](const error_code&) {
        timerArmed_ = false;
        if (open_ == 0) platform::ReleaseFreeMemory();
      });
    }
  }

 private:
  std::atomic<std::size_t> open_{0};
  std::atomic<bool> timerArmed_{false};
  asio::steady_timer timer_;
};

// Asio's reactor keeps a small record for every socket it has registered and reuses it
// for later sockets, but never frees it. Made during a burst, these records lie scattered
// among the burst's short-lived allocations and keep most of their pages from going back
// to the system afterwards; made here in one run, they lie together (about 350 KB).
void reserveSocketRecords(asio::io_context& context) {
  std::vector<tcp::socket> sockets;
  sockets.reserve(reservedSocketRecords);
  for (std::size_t i = 0; i < reservedSocketRecords; ++i) {
    error_code error;
    sockets.emplace_back(context).open(tcp::v4(), error);
    if (error) break;  // a low descriptor limit: fewer records, nothing else changes
  }
}

// ---------------------------------------------------------------------------------------
// Listen

base::Error listenError(const ListenEndpoint& listen, std::string_view step, const error_code& error) {
  std::string reason = error.message();
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return base::Error("listen tcp " + describeEndpoint(listen) + ": " + std::string(step) + ": " + reason);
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
  acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  acceptor.bind(listen.endpoint, error);
  if (error) return listenError(listen, "bind", error);
  acceptor.listen(tcp::acceptor::max_listen_connections, error);
  if (error) return listenError(listen, "listen", error);
  return {};
}

// The session of one counted connection. The count drops when the coroutine's frame goes,
// also when an exception from inside an operation destroyed it (see runThread).
asio::awaitable<void> serveCounted(boost::beast::tcp_stream stream, OpenConnections& open, const Router* router,
                                   const TimeLimits* limits) {
  const struct Counted {
    OpenConnections& open;
    ~Counted() { open.Close(); }
  } counted{open};
  co_await serveSession(std::move(stream), router, limits);
}

// Starts the session of one accepted connection; a connection beyond the bound, or one
// that cannot even be started, is closed when the socket goes out of scope.
void startSession(tcp::socket socket, OpenConnections& open, const Router* router, const TimeLimits* limits) {
  if (!open.TryOpen()) return;
  try {
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const auto executor = socket.get_executor();
    asio::co_spawn(executor, serveCounted(boost::beast::tcp_stream(std::move(socket)), open, router, limits),
                   asio::detached);
  } catch (...) {
    open.Close();
  }
}

// A failed accept (too many open files, for example) is retried after a pause that grows
// while the failures go on, so that the loop does not spin.
asio::awaitable<void> acceptForever(asio::io_context& context, tcp::acceptor& acceptor, OpenConnections& open,
                                    const Router* router, const TimeLimits* limits) {
  using namespace std::chrono_literals;
  asio::steady_timer pause(context);
  std::chrono::milliseconds wait = 0ms;
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(asio::make_strand(context), asio::as_tuple(asio::use_awaitable));
    if (error) {
      wait = std::clamp(wait * 2, 5ms, 1000ms);
      pause.expires_after(wait);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    wait = 0ms;
    startSession(std::move(socket), open, router, limits);
  }
}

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

// Runs the context on the calling thread and on one more thread per further core.
void runPool(asio::io_context& context) {
  std::vector<std::jthread> pool;
  for (unsigned i = 1; i < poolSize(); ++i) pool.emplace_back([&context] { runThread(context); });
  runThread(context);
}

}  // namespace

base::Error ListenAndServe(const std::string& bind, const Router* router, const TimeLimits& limits) {
  ListenEndpoint listen;
  if (base::Error error = resolveListenAddress(bind, listen)) return error;
  asio::io_context context(static_cast<int>(poolSize()));
  tcp::acceptor acceptor(context);
  if (base::Error error = openAcceptor(acceptor, listen)) return error;
  reserveSocketRecords(context);
  OpenConnections open(context);
  asio::co_spawn(context, acceptForever(context, acceptor, open, router, &limits), asio::detached);
  runPool(context);
  return base::Error("the server stopped");
}

}  // namespace http
