// Tests of platform::ConsoleWriter: order, text gathered into few writes, a blocked console
// that never blocks the caller, the count of dropped lines, and the bounded wait at the end.
#include "platform/console_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

// A console that records what reaches it and can be held, as a selection holds a Windows
// console in QuickEdit mode.
class FakeConsole {
 public:
  void write(const ConsoleWriter::Item& item) {
    std::unique_lock lock(mutex_);
    writing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    seen_.push_back(item.attribute ? "attr " + std::to_string(*item.attribute) : item.text);
    changed_.notify_all();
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

ConsoleWriter::Item text(std::string s) { return {0, std::move(s), std::nullopt}; }

// A gathering short enough not to slow the tests down, and one that outlasts any test.
constexpr auto kBrief = 1ms;
constexpr auto kLong = 10min;

TEST(ConsoleWriter, WritesTextsAndAttributesInOrder) {
  FakeConsole console;
  ConsoleWriter writer([&](const ConsoleWriter::Item& item) { console.write(item); }, 1024, kBrief);
  EXPECT_TRUE(writer.Post({0, {}, 6}));
  EXPECT_TRUE(writer.Post(text("one\n")));
  EXPECT_TRUE(writer.Post({0, {}, 7}));
  EXPECT_TRUE(writer.Post(text("two\n")));
  ASSERT_TRUE(writer.Drain(5s));
  EXPECT_EQ(console.seen(), (std::vector<std::string>{"attr 6", "one\n", "attr 7", "two\n"}));
}

// The first line after a quiet spell goes out at once; what comes right after a write
// waits for the gathering's end, or the writer's, and goes out in one write.
TEST(ConsoleWriter, GathersWhatComesRightAfterAWrite) {
  FakeConsole console;
  {
    ConsoleWriter writer([&](const ConsoleWriter::Item& item) { console.write(item); }, 1024, kLong);
    ASSERT_TRUE(writer.Post(text("first\n")));
    ASSERT_TRUE(console.waitUntilSeen(1)) << "a line after a quiet spell waits for nothing";
    for (const char* line : {"a\n", "b\n", "c\n"}) ASSERT_TRUE(writer.Post(text(line)));
    EXPECT_FALSE(writer.Drain(50ms)) << "the gathering holds them";
  }
  EXPECT_EQ(console.seen(), (std::vector<std::string>{"first\n", "a\nb\nc\n"}));
}

TEST(ConsoleWriter, AHeldConsoleDropsWhatDoesNotFitAndSaysSoAfterwards) {
  FakeConsole console;
  console.hold();
  ConsoleWriter writer([&](const ConsoleWriter::Item& item) { console.write(item); }, 10, kBrief);
  ASSERT_TRUE(writer.Post(text("0\n")));
  ASSERT_TRUE(console.waitUntilWriting());
  // The first line is stuck in the console; five more fill the queue's ten bytes. Posting
  // returns at once all the same, and what does not fit is refused.
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(writer.Post(text(std::to_string(i) + "\n")));
  for (int i = 6; i <= 9; ++i) EXPECT_FALSE(writer.Post(text(std::to_string(i) + "\n")));
  EXPECT_FALSE(writer.Drain(50ms)) << "the held console is still behind";

  console.release();
  ASSERT_TRUE(writer.Drain(5s));
  // What queued while the console was held goes out in one write, the notice last.
  EXPECT_EQ(console.seen(), (std::vector<std::string>{
                                "0\n",
                                "1\n2\n3\n4\n5\n"
                                "selvano-gkt-proxy: 4 log lines were not shown here while the console "
                                "was blocked; the log file has them\n"}));
}

TEST(ConsoleWriter, TakesLinesAgainOnceTheConsoleCaughtUp) {
  FakeConsole console;
  console.hold();
  ConsoleWriter writer([&](const ConsoleWriter::Item& item) { console.write(item); }, 8, kBrief);
  while (writer.Post(text("xx\n"))) {
  }
  console.release();
  ASSERT_TRUE(writer.Drain(5s));
  EXPECT_TRUE(writer.Post(text("after\n")));
  ASSERT_TRUE(writer.Drain(5s));
  EXPECT_EQ(console.seen().back(), "after\n");
}

TEST(ConsoleWriter, TextsForOneHandleGoOutTogetherAndAnotherHandleSeparately) {
  FakeConsole console;
  console.hold();
  ConsoleWriter writer([&](const ConsoleWriter::Item& item) { console.write(item); }, 1024, kBrief);
  ASSERT_TRUE(writer.Post(text("first\n")));
  ASSERT_TRUE(console.waitUntilWriting());
  for (const char* line : {"a\n", "b\n"}) ASSERT_TRUE(writer.Post(text(line)));
  ASSERT_TRUE(writer.Post({1, "other\n", std::nullopt}));
  ASSERT_TRUE(writer.Post(text("c\n")));
  console.release();
  ASSERT_TRUE(writer.Drain(5s));
  EXPECT_EQ(console.seen(), (std::vector<std::string>{"first\n", "a\nb\n", "other\n", "c\n"}));
}

TEST(ConsoleWriter, DestructionWritesWhatIsQueued) {
  FakeConsole console;
  std::string posted;
  {
    ConsoleWriter writer([&](const ConsoleWriter::Item& item) { console.write(item); }, 1024, kBrief);
    for (int i = 0; i < 50; ++i) {
      posted += "line " + std::to_string(i) + "\n";
      writer.Post(text("line " + std::to_string(i) + "\n"));
    }
  }
  std::string written;
  for (const std::string& text : console.seen()) written += text;
  EXPECT_EQ(written, posted);
}

}  // namespace
}  // namespace platform
