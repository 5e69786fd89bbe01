// http::Wakeup: a wait on one thread that any other thread may end early.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <memory>

namespace http {

// The waiter checks what it waits for and then waits, both on the executor's thread; a
// thread that changes it calls Wake afterwards. The wake-up is posted to that same thread,
// so it finds the wait that followed the check, or no wait when the check saw the change:
// none is lost. A wake-up with no wait in progress does nothing.
class Wakeup {
 public:
  explicit Wakeup(const boost::asio::any_io_executor& executor)
      : timer_(std::make_shared<boost::asio::steady_timer>(executor)) {}

  // Safe from any thread, also when the Wakeup is gone by the time the post runs.
  void Wake() const {
    boost::asio::post(timer_->get_executor(), [timer = timer_] { timer->cancel(); });
  }

  // Returns when woken or at `deadline`, whichever comes first. On the executor's thread.
  boost::asio::awaitable<void> WaitUntil(std::chrono::steady_clock::time_point deadline) const {
    timer_->expires_at(deadline);
    co_await timer_->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }

  boost::asio::awaitable<void> Wait() const { return WaitUntil(std::chrono::steady_clock::time_point::max()); }

 private:
  std::shared_ptr<boost::asio::steady_timer> timer_;
};

}  // namespace http
