// service::NameLookups: name lookups that end at their deadline and never wait for one another.
#include "service/name_lookup.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace service {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Lookups of the system's name service that may run at once. A stalled name service
// holds each for as long as the system waits for it (some seconds per server asked).
constexpr std::size_t maxSystemLookups = 64;

// One lookup, shared by its thread and the coroutine that waits for it.
struct Pending {
  std::mutex mutex;
  // The waiting coroutine's executor; empty once it has stopped waiting.
  std::optional<asio::any_io_executor> waiter;
  // The waiting coroutine's timer; touched only on the waiter's executor.
  asio::steady_timer* wake = nullptr;
  bool done = false;
  error_code error;
  Endpoints endpoints;
};

// Runs on the lookup's thread: hands the result to the waiting coroutine, if it still waits.
void deliver(const std::shared_ptr<Pending>& pending, error_code error, Endpoints endpoints) {
  const std::lock_guard lock(pending->mutex);
  if (!pending->waiter) return;
  pending->done = true;
  pending->error = error;
  pending->endpoints = std::move(endpoints);
  asio::post(*pending->waiter, [pending] {
    if (pending->wake) pending->wake->cancel();
  });
}

error_code systemResolve(const std::string& host, const std::string& port, Endpoints& out) {
  // A synchronous lookup only needs the context to exist, never to run. It is made once
  // and never destroyed, because lookup threads may still use it while the process ends.
  static asio::io_context* const context = new asio::io_context(1);
  tcp::resolver resolver(*context);
  error_code error;
  for (const auto& entry : resolver.resolve(host, port, error)) out.push_back(entry.endpoint());
  return error;
}

}  // namespace

NameLookups::NameLookups(BlockingResolve resolve, std::size_t maxRunning)
    : resolve_(std::move(resolve)), maxRunning_(maxRunning) {}

asio::awaitable<error_code> NameLookups::Resolve(std::string host, std::string port,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 Endpoints& out) const {
  if (running_->fetch_add(1) >= maxRunning_) {
    --*running_;
    co_return asio::error::host_not_found_try_again;
  }
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, deadline);
  auto pending = std::make_shared<Pending>();
  pending->waiter = executor;
  pending->wake = &timer;
  // Also when the coroutine is destroyed unfinished, its thread must no longer reach it.
  const struct StopWaiting {
    Pending& pending;
    ~StopWaiting() {
      const std::lock_guard lock(pending.mutex);
      pending.waiter.reset();
      pending.wake = nullptr;
    }
  } stopWaiting{*pending};

  try {
    std::thread([resolve = resolve_, running = running_, pending, host = std::move(host), port = std::move(port)] {
      Endpoints endpoints;
      const error_code error = resolve(host, port, endpoints);
      --*running;
      deliver(pending, error, std::move(endpoints));
    }).detach();
  } catch (const std::system_error& failure) {
    --*running_;
    co_return error_code(failure.code().value(), boost::system::system_category());
  }
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  const std::lock_guard lock(pending->mutex);
  if (!pending->done) co_return asio::error::timed_out;
  if (!pending->error && pending->endpoints.empty()) co_return asio::error::host_not_found;
  out = std::move(pending->endpoints);
  co_return pending->error;
}

const NameLookups& systemNameLookups() {
  static const NameLookups lookups(systemResolve, maxSystemLookups);
  return lookups;
}

}  // namespace service
