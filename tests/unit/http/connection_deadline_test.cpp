// Tests of http::ConnectionDeadline: when the socket is closed, and when it is not.
#include "http/connection_deadline.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// An unconnected socket the deadline watches, and a context that runs the timers.
class ConnectionDeadlineTest : public ::testing::Test {
 protected:
  // Opening is enough to make is_open() true, so a later false shows that the deadline closed the
  // socket.
  ConnectionDeadlineTest() { socket_.open(asio::ip::tcp::v4()); }

  // Runs the context for `span`, doing `step` at `at` on the way.
  void runFor(std::chrono::milliseconds span, std::chrono::milliseconds at = 0ms, std::function<void()> step = {}) {
    asio::steady_timer later(context_, at);
    // The handler holds `step` by reference, so it must run before this call returns: `at` has to
    // be below `span`.
    if (step) later.async_wait([&](const boost::system::error_code&) { step(); });
    context_.run_for(span);
    // A context that ran out of work stays stopped, and the next run_for would return at once
    // without this.
    context_.restart();
  }

  asio::io_context context_;
  asio::ip::tcp::socket socket_{context_};
};

TEST_F(ConnectionDeadlineTest, ClosesTheSocketWhenTheStepRunsOutOfTime) {
  http::ConnectionDeadline deadline(socket_);
  deadline.ExpiresAfter(20ms);
  runFor(200ms);
  EXPECT_FALSE(socket_.is_open());
}

TEST_F(ConnectionDeadlineTest, ALaterDeadlineForTheNextStepKeepsTheSocketOpen) {
  http::ConnectionDeadline deadline(socket_);
  deadline.ExpiresAfter(50ms);
  // The first deadline of 50 ms passes during this run, but at 30 ms it was moved to about 330 ms.
  // The run ends at 150 ms, and the next 400 ms go past the new deadline.
  runFor(150ms, 30ms, [&] { deadline.ExpiresAfter(300ms); });
  EXPECT_TRUE(socket_.is_open()) << "the first wait ended and was armed for the new deadline";
  runFor(400ms);
  EXPECT_FALSE(socket_.is_open());
}

TEST_F(ConnectionDeadlineTest, AnEarlierDeadlineThanTheRunningWaitIsKept) {
  http::ConnectionDeadline deadline(socket_);
  deadline.ExpiresAfter(10s);
  runFor(20ms);
  // The wait for 10 s is already running here; if it were left as it is, the socket would still be
  // open after 200 ms.
  deadline.ExpiresAfter(20ms);
  runFor(200ms);
  EXPECT_FALSE(socket_.is_open());
}

TEST_F(ConnectionDeadlineTest, NoLimitWhileAStepHasNone) {
  http::ConnectionDeadline deadline(socket_);
  deadline.ExpiresAfter(20ms);
  deadline.ExpiresNever();
  runFor(100ms);
  EXPECT_TRUE(socket_.is_open());
}

TEST_F(ConnectionDeadlineTest, AnEndedConnectionIsNotTouchedByItsTimer) {
  {
    // The inner scope destroys the deadline while its 20 ms are still running.
    http::ConnectionDeadline deadline(socket_);
    deadline.ExpiresAfter(20ms);
  }
  runFor(100ms);
  EXPECT_TRUE(socket_.is_open());
}

}  // namespace
