// Tests of service::ServerEventLog: the line of each kind of server event, client text kept
// on its line, and the limit of one line a second that each kind has for itself.
#include "service/server_event_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../logging/capture.h"
#include "logging/backend.h"

namespace {

using http::ServerEvent;
using logging::testing::CaptureBackend;

// Each test gets a fixture of its own and with it a new CaptureBackend, so no records carry over
// from one test to the next. The fixture keeps a shared pointer to the backend it installs, which
// lets messages() read what was logged.
class ServerEventLogTest : public ::testing::Test {
 protected:
  // capture_ is declared further down, but its default initializer runs before this body, so the
  // pointer handed over is already set.
  ServerEventLogTest() { logging::SetBackend({capture_}); }

  // Returns a copy made under the lock, so callers can compare it while further lines arrive.
  // Level and function name are checked on every call, also on each turn of a polling loop.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    std::lock_guard lock(capture_->mutex);  // the counts come from a thread of their own
    for (const auto& record : capture_->records) {
      EXPECT_EQ(record.level, logging::Level::INFO);
      EXPECT_NE(record.function.find("httpServer"), std::string::npos) << record.function;
      out.push_back(record.message);
    }
    return out;
  }

  std::shared_ptr<CaptureBackend> capture_ = std::make_shared<CaptureBackend>();
};

TEST_F(ServerEventLogTest, EachKindHasItsLineWithTheClientAndTheReason) {
  struct Case {
    ServerEvent event;
    const char* client;
    const char* reason;
    const char* line;
  };
  // AcceptFailed has no client, and its line names none. The HandlerFailed reason carries a real
  // CR and LF, which must appear as the visible characters \r\n, so that the forged time stamp
  // cannot begin a line of its own.
  const Case cases[] = {
      {ServerEvent::Refused, "127.0.0.1:50312", "400: no Host field",
       "Refused a request from 127.0.0.1:50312 with 400: no Host field"},
      {ServerEvent::TimedOut, "[::1]:50313", "no request within 30 s",
       "Closed the connection of [::1]:50313: no request within 30 s"},
      {ServerEvent::ConnectionCap, "127.0.0.1:50314", "10000 connections are open",
       "Closed the connection of 127.0.0.1:50314 at once: 10000 connections are open"},
      {ServerEvent::AcceptFailed, "", "Too many open files", "Accepting a connection failed: Too many open files"},
      {ServerEvent::HandlerFailed, "127.0.0.1:50315", "the handler of GET /x\r\n[00:00:00.000] forged failed: boom",
       "Answered 500 to 127.0.0.1:50315: the handler of GET /x\\r\\n[00:00:00.000] forged failed: boom"},
  };
  // One log takes all five events in quick succession. Each kind occurs once, so a limit shared
  // between kinds would drop lines and fail the comparison.
  service::ServerEventLog events;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    events.Report(c.event, c.client, c.reason);
    expected.push_back(c.line);
  }
  EXPECT_EQ(messages(), expected) << "every kind is limited on its own";
}

TEST_F(ServerEventLogTest, WithinASecondOnlyTheFirstLineOfAKindIsWritten) {
  service::ServerEventLog events;
  for (int i = 0; i < 5; ++i) events.Report(ServerEvent::Refused, "127.0.0.1:1", "400: bad method");
  // The other four reports are held back. Their count is not expected yet, as the messages are
  // read right after the loop, before the spell is over.
  EXPECT_EQ(messages(), std::vector<std::string>{"Refused a request from 127.0.0.1:1 with 400: bad method"});
}

// After a flood that stops, the count arrives by itself once the spell ends.
TEST_F(ServerEventLogTest, TheCountOfTheLinesLeftOutArrivesWhenTheSpellEnds) {
  // A spell of 20 ms in place of the default keeps the wait for the counts short.
  service::ServerEventLog events(std::chrono::milliseconds(20));
  // Of five reports one is written and four are counted; the two refusals below give one line and
  // a count of one. That makes the four messages awaited.
  for (int i = 0; i < 5; ++i) events.Report(ServerEvent::TimedOut, "127.0.0.1:1", "no request within 30 s");
  events.Report(ServerEvent::Refused, "127.0.0.1:2", "400: bad method");
  events.Report(ServerEvent::Refused, "127.0.0.1:2", "400: bad method");
  // Polls until all four lines are there and gives up after 5000 turns of at least 1 ms, so a
  // missing count fails the test instead of hanging it.
  for (int turn = 0; turn < 5000 && messages().size() < 4; ++turn) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<std::string> seen = messages();
  // Has to stop the test on a mismatch, since the sort below skips two elements that must exist.
  ASSERT_EQ(seen.size(), 4u);
  // The first two lines keep the order of the reports. The two counts may arrive in either order,
  // so they are sorted, which puts "1 more" before "4 more".
  std::sort(seen.begin() + 2, seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"Closed the connection of 127.0.0.1:1: no request within 30 s",
                                            "Refused a request from 127.0.0.1:2 with 400: bad method",
                                            "1 more refusals left out since the previous such line",
                                            "4 more closes at a time limit left out since the previous such line"}));
}

}  // namespace
