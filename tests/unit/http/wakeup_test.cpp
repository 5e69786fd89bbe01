// Tests of http::Wakeup: several waits at once, each ended by its deadline or by a wake-up.
#include "http/wakeup.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Sets the flag only once the wait has returned, so a deadline and a wake-up look the same here;
// the tests tell them apart by choosing deadlines far beyond or well within the time they run the
// context. Wake-up and flag are held by reference and must outlive the coroutine.
asio::awaitable<void> waitUntil(const http::Wakeup& wakeup, Clock::time_point deadline, bool& ended) {
  co_await wakeup.WaitUntil(deadline);
  ended = true;
}

TEST(Wakeup, OneWakeUpEndsEveryWaitAndALaterWaitDoesNotEndAnEarlierOne) {
  asio::io_context context;
  const http::Wakeup wakeup(context.get_executor());
  bool first = false;
  bool second = false;
  bool soon = false;
  asio::co_spawn(context, waitUntil(wakeup, Clock::now() + 1h, first), asio::detached);
  asio::co_spawn(context, waitUntil(wakeup, Clock::now() + 1h, second), asio::detached);
  asio::co_spawn(context, waitUntil(wakeup, Clock::now() + 20ms, soon), asio::detached);
  context.run_for(100ms);
  EXPECT_TRUE(soon);
  EXPECT_FALSE(first || second);

  // The two one-hour waits are still pending, so the timed run above ended without stopping the
  // context and the next one needs no restart.
  wakeup.Wake();
  context.run_for(50ms);
  EXPECT_TRUE(first && second);
}

TEST(Wakeup, AWakeUpWithoutAWaitDoesNothingLater) {
  asio::io_context context;
  const http::Wakeup wakeup(context.get_executor());
  wakeup.Wake();
  context.run_for(10ms);
  // A run that runs out of work leaves the context stopped, and a later run would then return at
  // once without starting the coroutine spawned below.
  context.restart();
  bool ended = false;
  asio::co_spawn(context, waitUntil(wakeup, Clock::now() + 1h, ended), asio::detached);
  context.run_for(50ms);
  EXPECT_FALSE(ended);
  wakeup.Wake();
  context.run_for(50ms);
  EXPECT_TRUE(ended);
}

}  // namespace
