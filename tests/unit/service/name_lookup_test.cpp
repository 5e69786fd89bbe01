// Tests of service::NameLookups against a name service that stalls on one name.
#include "service/name_lookup.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Answers every name with 127.0.0.1 at once, except "stalled.test", which it holds until
// Release. Its state is shared with the lookup threads, which may outlive a test.
class StallingNameService {
 public:
  // The returned function holds its own reference to the state and none to this object. A lookup
  // thread that is still waiting when the test has ended therefore finds the mutex and the
  // condition alive.
  service::BlockingResolve Resolver() const {
    return [state = state_](const std::string& host, const std::string& port, service::Endpoints& out) {
      if (host == "stalled.test") {
        std::unique_lock lock(state->mutex);
        // Counted before the wait and never lowered, so Stalled tells how many lookups have come
        // this far, not how many are waiting now.
        ++state->stalled;
        // The condition covers wake-ups without cause, and also a lookup that arrives after
        // Release: it does not wait at all.
        state->changed.wait(lock, [&] { return state->released; });
      }
      out.emplace_back(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port)));
      return error_code();
    };
  }

  // Final for this name service, since nothing sets the flag back. All waiters are woken, because
  // several lookups can be stalled at once.
  void Release() {
    const std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }

  int Stalled() {
    const std::lock_guard lock(state_->mutex);
    return state_->stalled;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int stalled = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// One finished lookup, in the order in which the lookups finished.
struct Outcome {
  std::string host;
  error_code error;
  service::Endpoints endpoints;
};

class NameLookupsTest : public ::testing::Test {
 protected:
  // Lets stalled threads end also when an ASSERT has left the test early. This body runs before
  // the members are destroyed, so names_ can still be used.
  ~NameLookupsTest() override { names_.Release(); }

  // Only queues the lookup; it makes progress once the test calls context_.run(). The deadline is
  // fixed here, so time spent before run() counts against the limit.
  void start(const service::NameLookups& lookups, const std::string& host, Clock::duration limit) {
    // Shared with the completion handler below, so that the endpoints the coroutine writes to
    // outlive this call.
    auto outcome = std::make_shared<Outcome>();
    outcome->host = host;
    asio::co_spawn(context_, lookups.Resolve(host, "7500", Clock::now() + limit, outcome->endpoints),
                   [this, outcome](std::exception_ptr, error_code error) {
                     outcome->error = error;
                     // Runs inside context_.run() on the test's own thread, so finished_ needs no
                     // lock.
                     finished_.push_back(*outcome);
                   });
  }

  StallingNameService names_;
  asio::io_context context_;
  std::vector<Outcome> finished_;
};

TEST_F(NameLookupsTest, AStalledLookupEndsAtItsDeadlineAndHoldsUpNoOther) {
  // A bound of 8 is well above the three lookups started, so it plays no part here; only the
  // deadlines do.
  const service::NameLookups lookups(names_.Resolver(), 8);
  start(lookups, "stalled.test", 1s);
  start(lookups, "stalled.test", 1s);
  start(lookups, "hrsproxy.test", 10s);
  context_.run();

  ASSERT_EQ(finished_.size(), 3u);
  EXPECT_EQ(finished_[0].host, "hrsproxy.test") << "answered while two lookups before it still stalled";
  EXPECT_FALSE(finished_[0].error) << finished_[0].error.message();
  ASSERT_EQ(finished_[0].endpoints.size(), 1u);
  EXPECT_EQ(finished_[0].endpoints[0].port(), 7500);
  // The two have almost the same deadline, so either may finish first, and both are held to the
  // same result.
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(finished_[i].error, asio::error::timed_out) << finished_[i].error.message();
    EXPECT_TRUE(finished_[i].endpoints.empty());
  }
}

TEST_F(NameLookupsTest, BeyondTheBoundOnRunningLookupsALookupFailsAtOnceUntilOneEnds) {
  const service::NameLookups lookups(names_.Resolver(), 2);
  start(lookups, "stalled.test", 200ms);
  start(lookups, "stalled.test", 200ms);
  context_.run();
  // A context that ran out of work counts as stopped, and the next run() would return at once
  // without this.
  context_.restart();
  ASSERT_EQ(finished_.size(), 2u);

  start(lookups, "hrsproxy.test", 10s);
  context_.run();
  context_.restart();
  ASSERT_EQ(finished_.size(), 3u);
  // The lookups that timed out are over for their callers, but their threads still wait in the
  // name service and use up the bound of 2.
  EXPECT_EQ(finished_[2].error, asio::error::host_not_found_try_again)
      << "the two stalled lookups still hold their threads";

  names_.Release();
  // A failed attempt is taken off the list again, which brings the size back to 3 and keeps the
  // loop going; a success makes it 4 and ends it. With 10 ms between attempts it gives up after
  // roughly 2 seconds.
  for (int attempt = 0; attempt < 200 && finished_.size() == 3; ++attempt) {
    start(lookups, "hrsproxy.test", 10s);
    context_.run();
    context_.restart();
    if (finished_.back().error) {
      finished_.pop_back();
      std::this_thread::sleep_for(10ms);  // the released threads are still ending
    }
  }
  ASSERT_EQ(finished_.size(), 4u);
  EXPECT_FALSE(finished_[3].error) << finished_[3].error.message();
  // Both stalled lookups really reached the name service, so it was they that filled the bound.
  EXPECT_EQ(names_.Stalled(), 2);
}

}  // namespace
