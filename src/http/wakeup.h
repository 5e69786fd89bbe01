// http::Wakeup: a wait on one thread that any other thread may end early.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace http {

// The waiter checks what it waits for and then waits, both on the executor's thread; a
// thread that changes it calls Wake afterwards. The wake-up is posted to that same thread,
// so it finds the waits that followed the check, or none when the check saw the change:
// none is lost. A wake-up with no wait in progress does nothing. Several coroutines of that
// thread may wait at once, each until its own deadline; a wake-up ends all of them.
class Wakeup {
 public:
  explicit Wakeup(const boost::asio::any_io_executor& executor)
      : executor_(executor), waits_(std::make_shared<std::vector<boost::asio::steady_timer*>>()) {}

  // Safe from any thread, also when the Wakeup is gone by the time the post runs.
  void Wake() const {
    boost::asio::post(executor_, [waits = waits_] {
      for (boost::asio::steady_timer* timer : *waits) timer->cancel();
    });
  }

  // Returns when woken or at `deadline`, whichever comes first. On the executor's thread.
  boost::asio::awaitable<void> WaitUntil(std::chrono::steady_clock::time_point deadline) const {
    boost::asio::steady_timer timer(executor_, deadline);
    // Listed while it waits, also when the waiting coroutine is destroyed mid-wait.
    const Listed listed(waits_, timer);
    co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }

  boost::asio::awaitable<void> Wait() const { return WaitUntil(std::chrono::steady_clock::time_point::max()); }

 private:
  class Listed {
   public:
    using Waits = std::shared_ptr<std::vector<boost::asio::steady_timer*>>;
    Listed(Waits waits, boost::asio::steady_timer& timer) : waits_(std::move(waits)), timer_(&timer) {
      waits_->push_back(timer_);
    }
    ~Listed() { waits_->erase(std::find(waits_->begin(), waits_->end(), timer_)); }
    Listed(const Listed&) = delete;
    Listed& operator=(const Listed&) = delete;

   private:
    Waits waits_;
    boost::asio::steady_timer* timer_;
  };

  boost::asio::any_io_executor executor_;
  std::shared_ptr<std::vector<boost::asio::steady_timer*>> waits_;
};

}  // namespace http
