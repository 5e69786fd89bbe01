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
#include <atomic>
#include <list>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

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
// or the rest of a header (through the connection's idle slot) or for its exchange, then ends.
asio::awaitable<void> serve(OpenConnections::Connection& connection, Phase phase, std::size_t headerBytes,
                            std::chrono::milliseconds work, Outcome& outcome) {
  connection.SetPhase(phase);
  connection.SetHeaderBytes(headerBytes);
  asio::steady_timer timer(co_await asio::this_coro::executor, work);
  const auto asResult = asio::as_tuple(asio::use_awaitable);
  boost::system::error_code error;
  if (phase == Phase::AwaitingRequest || phase == Phase::Header) {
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
  const Outcome& open(Phase phase, std::chrono::milliseconds work, std::size_t headerBytes = 0) {
    Outcome& outcome = outcomes_.emplace_back();
    auto connection = std::make_shared<OpenConnections::Connection>(open_, context_.get_executor());
    connections_.push_back(connection);
    asio::co_spawn(context_, serve(*connection, phase, headerBytes, work, outcome),
                   asio::bind_cancellation_slot(connection->CancellationSlot(), [connection](std::exception_ptr) {}));
    return outcome;
  }

  // Waits for room a moment: whether there was room by then.
  bool madeRoom() {
    const bool& room = waitForRoom();
    runFor(50ms);
    return room;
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
    connections_.clear();
    open_.Cut();
    runFor(50ms);
    ASSERT_EQ(open_.Count(), 0u);
  }

  asio::io_context context_;
  OpenConnections open_;
  // The connections, for their per-user claims; a connection stays until its coroutine ends.
  std::vector<std::weak_ptr<OpenConnections::Connection>> connections_;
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

  EXPECT_TRUE(madeRoom());
  EXPECT_TRUE(first.ended && first.cancelled);
  EXPECT_FALSE(busy.ended);
  EXPECT_FALSE(second.ended);
  EXPECT_EQ(open_.Count(), 2u);
}

TEST_F(CeilingTest, AHeaderStillArrivingMakesWayAsAnIdleOneDoesTheSlowestFirst) {
  // One byte, then nothing: behind since its byte came, earlier than the idle one.
  const Outcome& trickle = open(Phase::Header, 1h, 1);
  runFor(20ms);
  const Outcome& idle = open(Phase::AwaitingRequest, 1h);
  // 5,000 bytes earn ten seconds at the minimum rate: it is ahead of the idle one.
  const Outcome& header = open(Phase::Header, 1h, 5000);
  runFor(5ms);

  EXPECT_TRUE(madeRoom());
  EXPECT_TRUE(trickle.ended && trickle.cancelled);
  EXPECT_FALSE(idle.ended || header.ended);

  const Outcome& busy = open(Phase::Request, 1h);
  EXPECT_TRUE(madeRoom());
  EXPECT_TRUE(idle.ended && idle.cancelled);
  EXPECT_FALSE(header.ended || busy.ended);
}

TEST_F(CeilingTest, WaitsForRoomOfSeveralListenersEndOneConnectionEach) {
  const Outcome& first = open(Phase::AwaitingRequest, 1h);
  const Outcome& second = open(Phase::AwaitingRequest, 1h);
  const Outcome& busy = open(Phase::Request, 1h);
  const bool& oneRoom = waitForRoom();
  const bool& otherRoom = waitForRoom();
  runFor(50ms);
  EXPECT_TRUE(oneRoom && otherRoom);
  EXPECT_TRUE(first.ended && first.cancelled);
  EXPECT_FALSE(busy.ended || second.ended);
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

// A ceiling of four: a user may hold two connections.
class PerUserTest : public OpenConnectionsTest {
 protected:
  PerUserTest() : OpenConnectionsTest(4) {}

  bool claim(std::size_t connection, const char* user) { return connections_.at(connection).lock()->ClaimForUser(user); }
};

TEST_F(PerUserTest, NoUserHoldsMoreThanHalfOfTheCeiling) {
  for (int i = 0; i < 4; ++i) open(Phase::AwaitingRequest, 1h);
  const Outcome& endsSoon = open(Phase::Request, 30ms);
  EXPECT_EQ(open_.PerUserLimit(), 2u);
  EXPECT_TRUE(claim(0, "alice"));
  EXPECT_TRUE(claim(4, "alice"));
  EXPECT_FALSE(claim(1, "alice"));
  EXPECT_TRUE(claim(2, "bob"));
  // Another account, though its name differs in case only (Linux accounts do).
  EXPECT_TRUE(claim(3, "ALICE"));
  runFor(100ms);
  ASSERT_TRUE(endsSoon.ended);
  EXPECT_TRUE(claim(1, "alice")) << "the place of a connection that ended is free again";
}

// Connections register on one thread while another reads the set, as the listener and the
// I/O threads do: a connection is registered only once fully built (ThreadSanitizer checks).
TEST(OpenConnectionsThreads, AConnectionIsReadableByOtherThreadsFromItsRegistration) {
  asio::io_context context;
  OpenConnections open({context.get_executor()}, 8, nullptr);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) EXPECT_LE(open.InRequest(), open.Count() + 1);
  });
  for (int i = 0; i < 20'000; ++i) {
    OpenConnections::Connection connection(open, context.get_executor());
    connection.SetPhase(i % 2 ? Phase::Header : Phase::Request);
  }
  done = true;
  reader.join();
  EXPECT_EQ(open.Count(), 0u);
}

}  // namespace
