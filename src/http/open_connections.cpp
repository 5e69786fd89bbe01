// http::OpenConnections: the server's open connections, and what ends them before their time.
#include "http/open_connections.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <utility>

#include "http/time_limits.h"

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
    : set_(set), executor_(std::move(executor)), phaseSince_(Clock::now().time_since_epoch().count()) {
  set_.registerConnection(*this);
}

OpenConnections::Connection::~Connection() { set_.unregister(*this); }

void OpenConnections::Connection::SetPhase(Phase phase) {
  if (phase == Phase::AwaitingRequest || phase == Phase::Header) {
    headerBytes_.store(0, std::memory_order_relaxed);
    phaseSince_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  }
  phase_.store(phase, std::memory_order_relaxed);
}

bool OpenConnections::Connection::ClaimForUser(std::string user) { return set_.claimForUser(*this, std::move(user)); }

Clock::rep OpenConnections::Connection::behindSince() const {
  // Each byte of the header earns the time the minimum rate gives it.
  const auto earned = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) /
                      static_cast<Clock::rep>(headerMinBytesPerSecond);
  return phaseSince_.load(std::memory_order_relaxed) +
         static_cast<Clock::rep>(headerBytes_.load(std::memory_order_relaxed)) * earned.count();
}

OpenConnections::OpenConnections(std::vector<asio::any_io_executor> executors, std::size_t ceiling, void (*quiet)())
    : executors_(std::move(executors)), ceiling_(std::min(ceiling, maxOpenConnections)), room_(executors_.front()),
      quiet_(quiet), quietTimer_(executors_.front()) {}

void OpenConnections::registerConnection(Connection& connection) {
  std::lock_guard lock(mutex_);
  connection.serial_ = ++lastSerial_;
  open_.push_back(connection);
}

bool OpenConnections::claimForUser(Connection& connection, std::string user) {
  std::lock_guard lock(mutex_);
  std::size_t& held = perUser_[user];  // a new user's count starts at 0, below every limit
  if (held >= PerUserLimit()) return false;
  ++held;
  connection.user_ = std::move(user);
  return true;
}

// The listener hears of an end that leaves room, and of the last one; the stop of the last.
void OpenConnections::unregister(Connection& connection) {
  std::lock_guard lock(mutex_);
  const std::size_t before = open_.size();
  open_.erase(open_.iterator_to(connection));
  if (!connection.user_.empty()) {
    const auto held = perUser_.find(connection.user_);
    if (--held->second == 0) perUser_.erase(held);
  }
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

asio::awaitable<bool> OpenConnections::WaitForRoom() {
  bool reached = false;
  while (Count() >= ceiling_ && !Stopping()) {
    reached = true;
    if (!endSlowest() && ceiling_ == maxOpenConnections) co_return reached;
    co_await room_.WaitUntil(Clock::now() + roomRecheck);
  }
  co_return reached;
}

namespace {

bool holdsPlaceUnused(OpenConnections::Phase phase) {
  return phase == OpenConnections::Phase::AwaitingRequest || phase == OpenConnections::Phase::Header;
}

}  // namespace

bool OpenConnections::endSlowest() {
  const Connection* chosen = nullptr;
  {
    std::lock_guard lock(mutex_);
    Clock::rep chosenSince = 0;
    for (const Connection& connection : open_) {
      if (!holdsPlaceUnused(connection.phase_.load(std::memory_order_relaxed))) continue;
      const Clock::rep since = connection.behindSince();
      if (!chosen || since < chosenSince) {
        chosen = &connection;
        chosenSince = since;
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
    const Phase phase = c.phase_.load(std::memory_order_relaxed);
    return phase == Phase::Header || phase == Phase::Request;
  }));
}

void OpenConnections::endOnThread(const asio::any_io_executor& executor, std::optional<std::uint64_t> serial, bool cut) {
  // Chosen under the lock, cancelled outside it: a cancellation may end a connection, whose
  // unregistering takes the lock. Only this thread ends the connections of this thread, so
  // each chosen one stays until its cancellation has been emitted. A wait for a request
  // that has completed already ignores its cancellation: its request goes on.
  // Room and the cut end a header that is still arriving too (its wait is on the idle slot,
  // out of the coroutine's reach); the stop's beginning lets it become its request.
  std::vector<asio::cancellation_signal*> chosen;
  {
    std::lock_guard lock(mutex_);
    for (Connection& connection : open_) {
      if (connection.executor_ != executor || (serial && connection.serial_ != *serial)) continue;
      const Phase phase = connection.phase_.load(std::memory_order_relaxed);
      if (phase == Phase::AwaitingRequest || (phase == Phase::Header && (serial || cut))) {
        chosen.push_back(&connection.idle_);
      }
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
