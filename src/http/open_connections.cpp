// http::GracefulStop: the server's stop, as far as its connections go.
#include "http/graceful_stop.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <utility>

namespace http {

namespace asio = boost::asio;

GracefulStop::Connection::Connection(GracefulStop& stop, asio::any_io_executor executor)
    : stop_(stop), executor_(std::move(executor)) {
  std::lock_guard lock(stop_.mutex_);
  stop_.open_.push_back(*this);
}

GracefulStop::Connection::~Connection() { stop_.unregister(*this); }

GracefulStop::GracefulStop(std::vector<asio::any_io_executor> executors) : executors_(std::move(executors)) {}

void GracefulStop::unregister(Connection& connection) {
  std::function<void()> done;
  {
    std::lock_guard lock(mutex_);
    open_.erase(open_.iterator_to(connection));
    if (open_.empty()) done = std::move(done_);
  }
  if (done) done();
}

std::size_t GracefulStop::Begin(std::function<void()> done) {
  std::size_t requests = 0;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    requests = inRequest();
    if (!open_.empty()) done_ = std::move(done);
  }
  if (done) done();  // nothing was open
  postToEveryThread(false);
  return requests;
}

std::size_t GracefulStop::Cut() {
  std::size_t requests = 0;
  {
    std::lock_guard lock(mutex_);
    requests = inRequest();
  }
  postToEveryThread(true);
  return requests;
}

void GracefulStop::postToEveryThread(bool evenInRequest) {
  for (const asio::any_io_executor& executor : executors_) {
    asio::post(executor, [this, executor, evenInRequest] { endConnections(executor, evenInRequest); });
  }
}

std::size_t GracefulStop::inRequest() const {
  return static_cast<std::size_t>(std::count_if(open_.begin(), open_.end(), [](const Connection& c) {
    return c.phase_.load(std::memory_order_relaxed) == Phase::Request;
  }));
}

void GracefulStop::endConnections(const asio::any_io_executor& executor, bool evenInRequest) {
  // Chosen under the lock, cancelled outside it: a cancellation may end a connection, whose
  // unregistering takes the lock. Only this thread ends the connections of this thread, so
  // each chosen one stays until its cancellation has been emitted.
  std::vector<asio::cancellation_signal*> chosen;
  {
    std::lock_guard lock(mutex_);
    for (Connection& connection : open_) {
      if (connection.executor_ != executor) continue;
      if (evenInRequest || connection.phase_.load(std::memory_order_relaxed) == Phase::AwaitingRequest) {
        chosen.push_back(&connection.cancel_);
      }
    }
  }
  for (asio::cancellation_signal* cancel : chosen) cancel->emit(asio::cancellation_type::terminal);
}

}  // namespace http
