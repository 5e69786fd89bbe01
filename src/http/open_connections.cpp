// http::OpenConnections: the server's open connections, and what ends them before their time.
#include "http/open_connections.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <utility>


namespace http {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// How often the listener, waiting at the ceiling, looks again for a connection that has
// fallen idle meanwhile (one that ends wakes it at once).
constexpr std::chrono::milliseconds roomRecheck{100};
// How long the server stays without connections before it counts as quiet.
constexpr std::chrono::seconds quietAfter{1};

}  // namespace

OpenConnections::Connection::Connection(OpenConnections& set, asio::any_io_executor executor)
    : set_(set), executor_(std::move(executor)), serial_(set.registerConnection(*this)),
      idleSince_(Clock::now().time_since_epoch().count()) {}

OpenConnections::Connection::~Connection() { set_.unregister(*this); }

void OpenConnections::Connection::SetPhase(Phase phase) {
  if (phase == Phase::AwaitingRequest) idleSince_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  phase_.store(phase, std::memory_order_relaxed);
}

OpenConnections::OpenConnections(std::vector<asio::any_io_executor> executors, std::size_t ceiling, void (*quiet)())
    : executors_(std::move(executors)), ceiling_(std::min(ceiling, maxOpenConnections)), room_(executors_.front()),
      quiet_(quiet), quietTimer_(executors_.front()) {}

std::uint64_t OpenConnections::registerConnection(Connection& connection) {
  std::lock_guard lock(mutex_);
  open_.push_back(connection);
  return ++lastSerial_;
}

// The listener hears of an end that leaves room, and of the last one; the stop of the last.
void OpenConnections::unregister(Connection& connection) {
  std::lock_guard lock(mutex_);
  const std::size_t before = open_.size();
  open_.erase(open_.iterator_to(connection));
  if (before >= ceiling_) room_.Wake();
  if (before == 1) {
    if (quiet_) asio::post(executors_.front(), [this] { runQuietLater(); });
    if (allEnded_) allEnded_->Wake();
  }
}

std::size_t OpenConnections::Count() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

asio::awaitable<void> OpenConnections::WaitForRoom() {
  while (Count() >= ceiling_ && !Stopping()) {
    if (!endLongestIdle() && ceiling_ == maxOpenConnections) co_return;
    co_await room_.WaitUntil(Clock::now() + roomRecheck);
  }
}

bool OpenConnections::endLongestIdle() {
  const Connection* chosen = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (const Connection& connection : open_) {
      if (connection.phase_.load(std::memory_order_relaxed) != Phase::AwaitingRequest) continue;
      if (!chosen || connection.idleSince_.load(std::memory_order_relaxed) <
                         chosen->idleSince_.load(std::memory_order_relaxed)) {
        chosen = &connection;
      }
    }
    if (!chosen) return false;
    // Posted by serial, not by pointer: the connection may end before the post runs.
    asio::post(chosen->executor_, [this, executor = chosen->executor_, serial = chosen->serial_] {
      endOnThread(executor, serial, false);
    });
  }
  return true;
}

std::size_t OpenConnections::BeginStop(const Wakeup& allEnded) {
  std::size_t requests = 0;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    allEnded_ = allEnded;
    requests = inRequest();
  }
  postToEveryThread(false);
  return requests;
}

std::size_t OpenConnections::InRequest() const {
  std::lock_guard lock(mutex_);
  return inRequest();
}

void OpenConnections::Cut() { postToEveryThread(true); }

void OpenConnections::postToEveryThread(bool cut) {
  for (const asio::any_io_executor& executor : executors_) {
    asio::post(executor, [this, executor, cut] { endOnThread(executor, std::nullopt, cut); });
  }
}

std::size_t OpenConnections::inRequest() const {
  return static_cast<std::size_t>(std::count_if(open_.begin(), open_.end(), [](const Connection& c) {
    return c.phase_.load(std::memory_order_relaxed) == Phase::Request;
  }));
}

void OpenConnections::endOnThread(const asio::any_io_executor& executor, std::optional<std::uint64_t> serial, bool cut) {
  // Chosen under the lock, cancelled outside it: a cancellation may end a connection, whose
  // unregistering takes the lock. Only this thread ends the connections of this thread, so
  // each chosen one stays until its cancellation has been emitted. A wait for a request
  // that has completed already ignores its cancellation: its request goes on.
  std::vector<asio::cancellation_signal*> chosen;
  {
    std::lock_guard lock(mutex_);
    for (Connection& connection : open_) {
      if (connection.executor_ != executor || (serial && connection.serial_ != *serial)) continue;
      if (connection.phase_.load(std::memory_order_relaxed) == Phase::AwaitingRequest) chosen.push_back(&connection.idle_);
      if (cut) chosen.push_back(&connection.cut_);
    }
  }
  for (asio::cancellation_signal* cancel : chosen) cancel->emit(asio::cancellation_type::terminal);
}

void OpenConnections::runQuietLater() {
  if (quietTimerArmed_) return;
  quietTimerArmed_ = true;
  quietTimer_.expires_after(quietAfter);
  quietTimer_.async_wait([this](const boost::system::error_code&) {
    quietTimerArmed_ = false;
    if (Count() != 0) return;
    for (const asio::any_io_executor& executor : executors_) asio::post(executor, quiet_);
  });
}

}  // namespace http
