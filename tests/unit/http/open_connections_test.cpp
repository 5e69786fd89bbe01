// Tests of http::OpenConnections: which connection makes room at the ceiling, which ones
// the stop's beginning ends and which it leaves to finish, what the cut ends, and when the
// stop hears that every connection has ended.
#include "http/open_connections.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <list>
#include <memory>
#include <tuple>

#include "http/wakeup.h"

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using http::OpenConnections;
using Phase = OpenConnections::Phase;

// How a stand-in connection ended.
struct Outcome {
  bool ended = false;
  bool cancelled = false;
};

// A connection's coroutine: it waits `work` in `phase`, as a session waits for a request
// (through the connection's idle slot) or for its exchange, then ends.
asio::awaitable<void> serve(OpenConnections::Connection& connection, Phase phase, std::chrono::milliseconds work,
                            Outcome& outcome) {
  connection.SetPhase(phase);
  asio::steady_timer timer(co_await asio::this_coro::executor, work);
  const auto asResult = asio::as_tuple(asio::use_awaitable);
  boost::system::error_code error;
  if (phase == Phase::AwaitingRequest) {
    std::tie(error) = co_await timer.async_wait(asio::bind_cancellation_slot(connection.IdleSlot(), asResult));
  } else {
    std::tie(error) = co_await timer.async_wait(asResult);
  }
  outcome.cancelled = error == asio::error::operation_aborted;
  outcome.ended = true;
}

asio::awaitable<void> awaitWakeup(http::Wakeup wakeup, bool& woken) {
  co_await wakeup.Wait();
  woken = true;
}

asio::awaitable<void> awaitRoom(OpenConnections& open, bool& room) {
  co_await open.WaitForRoom();
  room = true;
}

// Connections that wait on one thread, registered as the server registers its sessions.
class OpenConnectionsTest : public ::testing::Test {
 protected:
  explicit OpenConnectionsTest(std::size_t ceiling = http::maxOpenConnections)
      : open_({context_.get_executor()}, ceiling, nullptr) {}

  // The outcome lives as long as the fixture, which ends every connection left.
  const Outcome& open(Phase phase, std::chrono::milliseconds work) {
    Outcome& outcome = outcomes_.emplace_back();
    auto connection = std::make_shared<OpenConnections::Connection>(open_, context_.get_executor());
    asio::co_spawn(context_, serve(*connection, phase, work, outcome),
                   asio::bind_cancellation_slot(connection->CancellationSlot(), [connection](std::exception_ptr) {}));
    return outcome;
  }

  // Starts the listener's wait for room; the flag turns true once it returns.
  const bool& waitForRoom() {
    bool& room = roomFlags_.emplace_back(false);
    asio::co_spawn(context_, awaitRoom(open_, room), asio::detached);
    return room;
  }

  void runFor(std::chrono::milliseconds span) {
    context_.run_for(span);
    context_.restart();
  }

  // The connections must end before the set does.
  void TearDown() override {
    open_.Cut();
    runFor(50ms);
    ASSERT_EQ(open_.Count(), 0u);
  }

  asio::io_context context_;
  OpenConnections open_;
  std::list<Outcome> outcomes_;
  std::list<bool> roomFlags_;
};

TEST_F(OpenConnectionsTest, BeginStopEndsTheConnectionsAwaitingARequestAndCountsTheRequests) {
  const Outcome& awaiting = open(Phase::AwaitingRequest, 1h);
  // Long enough that a busy machine does not end them before the checks below.
  const Outcome& inRequest = open(Phase::Request, 500ms);
  const Outcome& closing = open(Phase::Closing, 500ms);
  runFor(10ms);

  const http::Wakeup allEnded(context_.get_executor());
  bool woken = false;
  asio::co_spawn(context_, awaitWakeup(allEnded, woken), asio::detached);
  EXPECT_EQ(open_.BeginStop(allEnded), 1u);
  EXPECT_TRUE(open_.Stopping());
  runFor(20ms);
  EXPECT_TRUE(awaiting.ended && awaiting.cancelled);
  EXPECT_FALSE(inRequest.ended);
  EXPECT_FALSE(closing.ended);
  EXPECT_FALSE(woken);

  runFor(1500ms);
  EXPECT_TRUE(inRequest.ended && !inRequest.cancelled);
  EXPECT_TRUE(closing.ended && !closing.cancelled);
  EXPECT_EQ(open_.Count(), 0u);
  EXPECT_TRUE(woken);
}

TEST_F(OpenConnectionsTest, CutEndsEveryConnectionLeft) {
  const Outcome& inRequest = open(Phase::Request, 1h);
  const Outcome& closing = open(Phase::Closing, 1h);
  runFor(10ms);
  EXPECT_EQ(open_.BeginStop(http::Wakeup(context_.get_executor())), 1u);
  runFor(20ms);
  EXPECT_FALSE(inRequest.ended);

  EXPECT_EQ(open_.InRequest(), 1u);
  open_.Cut();
  runFor(20ms);
  EXPECT_TRUE(inRequest.ended && inRequest.cancelled);
  EXPECT_TRUE(closing.ended && closing.cancelled);
  EXPECT_EQ(open_.Count(), 0u);
}

TEST_F(OpenConnectionsTest, WithoutAStopOrACeilingNothingIsEnded) {
  const Outcome& awaiting = open(Phase::AwaitingRequest, 50ms);
  const bool& room = waitForRoom();
  runFor(200ms);
  EXPECT_TRUE(room);
  EXPECT_TRUE(awaiting.ended && !awaiting.cancelled);
  EXPECT_FALSE(open_.Stopping());
}

// A ceiling of three connections.
class CeilingTest : public OpenConnectionsTest {
 protected:
  CeilingTest() : OpenConnectionsTest(3) {}
};

TEST_F(CeilingTest, AtTheCeilingTheConnectionIdleLongestMakesRoom) {
  const Outcome& first = open(Phase::AwaitingRequest, 1h);
  runFor(5ms);
  const Outcome& busy = open(Phase::Request, 1h);
  const Outcome& second = open(Phase::AwaitingRequest, 1h);
  runFor(5ms);

  const bool& room = waitForRoom();
  runFor(50ms);
  EXPECT_TRUE(room);
  EXPECT_TRUE(first.ended && first.cancelled);
  EXPECT_FALSE(busy.ended);
  EXPECT_FALSE(second.ended);
  EXPECT_EQ(open_.Count(), 2u);
}

TEST_F(CeilingTest, WithNoneIdleTheWaitLastsUntilOneEnds) {
  const Outcome& busy = open(Phase::Request, 1h);
  const Outcome& alsoBusy = open(Phase::Request, 1h);
  const Outcome& endsSoon = open(Phase::Request, 300ms);
  const bool& room = waitForRoom();
  runFor(150ms);
  EXPECT_FALSE(room);
  runFor(400ms);
  EXPECT_TRUE(endsSoon.ended && !endsSoon.cancelled);
  EXPECT_TRUE(room);
  EXPECT_FALSE(busy.ended || alsoBusy.ended);
}

}  // namespace
