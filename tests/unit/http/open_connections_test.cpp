// Tests of http::GracefulStop: which connections the stop's beginning ends, which it leaves
// to finish, what the cut ends, and when the stop is done.
#include "http/graceful_stop.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using Phase = http::GracefulStop::Phase;

// How a stand-in connection ended.
struct Outcome {
  bool ended = false;
  bool cancelled = false;
};

// A connection's coroutine: its wait, then how it ended.
asio::awaitable<void> serve(std::chrono::milliseconds work, Outcome& outcome) {
  asio::steady_timer timer(co_await asio::this_coro::executor, work);
  const auto [error] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  outcome.cancelled = error == asio::error::operation_aborted;
  outcome.ended = true;
}

// Connections that wait `work` (a wait for a request, or a request's exchange) on one
// thread, registered with the stop as the server registers its sessions.
class GracefulStopTest : public ::testing::Test {
 protected:
  void open(Phase phase, std::chrono::milliseconds work, Outcome& outcome) {
    auto connection = std::make_shared<http::GracefulStop::Connection>(stop_, context_.get_executor());
    connection->SetPhase(phase);
    asio::co_spawn(context_, serve(work, outcome),
                   asio::bind_cancellation_slot(connection->CancellationSlot(), [connection](std::exception_ptr) {}));
  }

  void runFor(std::chrono::milliseconds span) {
    context_.run_for(span);
    context_.restart();
  }

  asio::io_context context_;
  http::GracefulStop stop_{{context_.get_executor()}};
  int done_ = 0;
};

TEST_F(GracefulStopTest, BeginEndsTheConnectionsAwaitingARequestAndCountsTheRequests) {
  Outcome awaiting, inRequest, closing;
  open(Phase::AwaitingRequest, 1h, awaiting);
  // Long enough that a busy machine does not end them before the checks below.
  open(Phase::Request, 500ms, inRequest);
  open(Phase::Closing, 500ms, closing);
  runFor(10ms);

  EXPECT_EQ(stop_.Begin([this] { ++done_; }), 1u);
  EXPECT_TRUE(stop_.Stopping());
  runFor(20ms);
  EXPECT_TRUE(awaiting.ended && awaiting.cancelled);
  EXPECT_FALSE(inRequest.ended);
  EXPECT_FALSE(closing.ended);
  EXPECT_EQ(done_, 0);

  runFor(1500ms);
  EXPECT_TRUE(inRequest.ended && !inRequest.cancelled);
  EXPECT_TRUE(closing.ended && !closing.cancelled);
  EXPECT_EQ(done_, 1);
}

TEST_F(GracefulStopTest, CutEndsEveryConnectionLeftAndCountsItsRequests) {
  Outcome inRequest, closing;
  open(Phase::Request, 1h, inRequest);
  open(Phase::Closing, 1h, closing);
  runFor(10ms);
  EXPECT_EQ(stop_.Begin([this] { ++done_; }), 1u);
  runFor(20ms);
  EXPECT_FALSE(inRequest.ended);

  EXPECT_EQ(stop_.Cut(), 1u);
  runFor(20ms);
  EXPECT_TRUE(inRequest.ended && inRequest.cancelled);
  EXPECT_TRUE(closing.ended && closing.cancelled);
  EXPECT_EQ(done_, 1);
}

TEST_F(GracefulStopTest, WithNothingOpenTheStopIsDoneAtOnce) {
  EXPECT_EQ(stop_.Begin([this] { ++done_; }), 0u);
  EXPECT_EQ(done_, 1);
}

TEST_F(GracefulStopTest, WithoutAStopNothingIsEndedAndNothingIsDone) {
  Outcome awaiting;
  open(Phase::AwaitingRequest, 50ms, awaiting);
  runFor(200ms);
  EXPECT_TRUE(awaiting.ended && !awaiting.cancelled);
  EXPECT_FALSE(stop_.Stopping());
  EXPECT_EQ(done_, 0);
}

}  // namespace
