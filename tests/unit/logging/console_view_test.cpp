// Tests of logging::ConsoleView: order, text gathered into few writes, a text larger than
// the queue that reaches a console that reads, a held console that drops lines only once it
// stood still and then reports them, and the bounded wait at the end.
#include "logging/console_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>
#include <string>
#include <vector>

namespace logging {
namespace {

using namespace std::chrono_literals;

// A console that records what reaches it and can be held, as a selection holds a Windows
// console in QuickEdit mode.
class FakeConsole {
 public:
  void write(platform::Handle, std::string_view text, std::optional<std::uint16_t> attribute) {
    std::unique_lock lock(mutex_);
    writing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    seen_.push_back(attribute ? "attr " + std::to_string(*attribute) : std::string(text));
    changed_.notify_all();
  }
  ConsoleView::Write writer() {
    return [this](platform::Handle handle, std::string_view text, std::optional<std::uint16_t> attribute) {
      write(handle, text, attribute);
    };
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // Waits until the writer is inside a write (held there, when the console is held).
  bool waitUntilWriting() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [this] { return writing_; });
  }
  bool waitUntilSeen(std::size_t writes) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return seen_.size() >= writes; });
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool writing_ = false;
  std::vector<std::string> seen_;
};

bool post(ConsoleView& writer, std::string_view text, platform::Handle handle = 0) {
  return writer.Post(handle, {&text, 1});
}

// A gathering short enough not to slow the tests down, and one that outlasts any test.
constexpr auto kBrief = 1ms;
constexpr auto kLong = 10min;

// A console held for no time at all counts as standing still, so that a held console drops
// what does not fit at once; one that must stand still for longer than any test never drops.
ConsoleView::Limits limits(std::size_t capacityBytes, std::chrono::milliseconds gathering = kBrief,
                           std::chrono::milliseconds stalled = kLong) {
  return {capacityBytes, gathering, stalled};
}

TEST(ConsoleView, WritesTextsAndAttributesInOrder) {
  FakeConsole console;
  ConsoleView writer(console.writer(), limits(1024));
  EXPECT_TRUE(writer.PostAttribute(0, 6));
  EXPECT_TRUE(post(writer, "one\n"));
  EXPECT_TRUE(writer.PostAttribute(0, 7));
  EXPECT_TRUE(post(writer, "two\n"));
  ASSERT_TRUE(writer.Drain(5s));
  EXPECT_EQ(console.seen(), (std::vector<std::string>{"attr 6", "one\n", "attr 7", "two\n"}));
}

// The first line after a quiet spell goes out at once; what comes right after a write
// waits for the gathering's end, or the writer's, and goes out in one write.
TEST(ConsoleView, GathersWhatComesRightAfterAWrite) {
  FakeConsole console;
  {
    ConsoleView writer(console.writer(), limits(1024, kLong));
    ASSERT_TRUE(post(writer, "first\n"));
    ASSERT_TRUE(console.waitUntilSeen(1)) << "a line after a quiet spell waits for nothing";
    for (const char* line : {"a\n", "b\n", "c\n"}) ASSERT_TRUE(post(writer, line));
    EXPECT_FALSE(writer.Drain(50ms)) << "the gathering holds them";
  }
  EXPECT_EQ(console.seen(), (std::vector<std::string>{"first\n", "a\nb\nc\n"}));
}

TEST(ConsoleView, AHeldConsoleDropsWhatDoesNotFitAndSaysSoAfterwards) {
  FakeConsole console;
  console.hold();
  ConsoleView writer(console.writer(), limits(10, kBrief, 0ms));
  ASSERT_TRUE(post(writer, "0\n"));
  ASSERT_TRUE(console.waitUntilWriting());
  // The first line is stuck in the console; five more fill the queue's ten bytes. Posting
  // returns at once all the same, and what does not fit is refused.
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(post(writer, std::to_string(i) + "\n"));
  for (int i = 6; i <= 9; ++i) EXPECT_FALSE(post(writer, std::to_string(i) + "\n"));
  EXPECT_FALSE(writer.Drain(50ms)) << "the held console is still behind";

  console.release();
  ASSERT_TRUE(writer.Drain(5s));
  // What queued while the console was held goes out in one write, the notice last.
  const std::vector<std::string> seen = console.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "0\n");
  EXPECT_TRUE(std::regex_match(seen[1], std::regex("1\n2\n3\n4\n5\n"
                                                   "selvano-gkt-proxy: 4 log lines were not shown here: the console "
                                                   "took no output for [0-9]+\\.[0-9] s; the log file has them\n")))
      << seen[1];
}

// With a reporter, the count is the reporter's to log; it logs from the writer's thread, and
// its line goes out like any other.
TEST(ConsoleView, TheReporterGetsTheCountAndItsLineIsShown) {
  FakeConsole console;
  console.hold();
  ConsoleView writer(console.writer(), limits(4, kBrief, 0ms));
  std::vector<std::string> reports;
  writer.SetReporter([&](std::string_view report) {
    reports.emplace_back(report);
    EXPECT_TRUE(post(writer, " 12:00:00.000 noteConsole \u25B6 NOTICE  " + std::string(report) + "\n"));
  });
  ASSERT_TRUE(post(writer, "0\n"));
  ASSERT_TRUE(console.waitUntilWriting());
  EXPECT_TRUE(post(writer, "1\n"));
  EXPECT_FALSE(post(writer, "dropped\n"));
  console.release();
  ASSERT_TRUE(writer.Drain(5s));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].starts_with("1 log lines were not shown here: the console took no output for ")) << reports[0];
  EXPECT_EQ(console.seen(), (std::vector<std::string>{
                                "0\n", "1\n 12:00:00.000 noteConsole \u25B6 NOTICE  " + reports[0] + "\n"}));
}

// A console that reads takes a text nine times the queue's size, whole and in its place.
TEST(ConsoleView, ATextLargerThanTheQueueReachesAConsoleThatReads) {
  FakeConsole console;
  ConsoleView writer(console.writer(), limits(1 << 20));
  const std::string dump(9 << 20, 'x');
  ASSERT_TRUE(post(writer, "before\n"));
  ASSERT_TRUE(post(writer, dump));
  ASSERT_TRUE(post(writer, "after\n"));
  ASSERT_TRUE(writer.Drain(60s));
  std::string written;
  for (const std::string& piece : console.seen()) written += piece;
  EXPECT_EQ(written, "before\n" + dump + "after\n");
}

// Lines that do not fit into a queue of eight bytes wait for room while the console moves,
// and none is dropped.
TEST(ConsoleView, AConsoleThatMovesDropsNothing) {
  FakeConsole console;
  ConsoleView writer(console.writer(), limits(8));
  std::string posted;
  for (int i = 0; i < 20; ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";
    posted += line;
    EXPECT_TRUE(post(writer, line));
  }
  ASSERT_TRUE(writer.Drain(5s));
  std::string written;
  for (const std::string& piece : console.seen()) written += piece;
  EXPECT_EQ(written, posted);
}

TEST(ConsoleView, TakesLinesAgainOnceTheConsoleCaughtUp) {
  FakeConsole console;
  console.hold();
  ConsoleView writer(console.writer(), limits(8, kBrief, 0ms));
  while (post(writer, "xx\n")) {
  }
  console.release();
  ASSERT_TRUE(writer.Drain(5s));
  EXPECT_TRUE(post(writer, "after\n"));
  ASSERT_TRUE(writer.Drain(5s));
  EXPECT_EQ(console.seen().back(), "after\n");
}

TEST(ConsoleView, TextsForOneHandleGoOutTogetherAndAnotherHandleSeparately) {
  FakeConsole console;
  console.hold();
  ConsoleView writer(console.writer(), limits(1024));
  ASSERT_TRUE(post(writer, "first\n"));
  ASSERT_TRUE(console.waitUntilWriting());
  for (const char* line : {"a\n", "b\n"}) ASSERT_TRUE(post(writer, line));
  ASSERT_TRUE(post(writer, "other\n", 1));
  ASSERT_TRUE(post(writer, "c\n"));
  console.release();
  ASSERT_TRUE(writer.Drain(5s));
  EXPECT_EQ(console.seen(), (std::vector<std::string>{"first\n", "a\nb\n", "other\n", "c\n"}));
}

TEST(ConsoleView, DestructionWritesWhatIsQueued) {
  FakeConsole console;
  std::string posted;
  {
    ConsoleView writer(console.writer(), limits(1024));
    for (int i = 0; i < 50; ++i) {
      posted += "line " + std::to_string(i) + "\n";
      post(writer, "line " + std::to_string(i) + "\n");
    }
  }
  std::string written;
  for (const std::string& text : console.seen()) written += text;
  EXPECT_EQ(written, posted);
}

}  // namespace
}  // namespace logging
