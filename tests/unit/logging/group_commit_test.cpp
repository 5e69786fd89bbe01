// Tests of logging/group_commit: the lines of concurrent callers in one write, a commit
// that returns only once its lines are written, a failing write reported once and its
// report written after it, and deferred lines that no one commits.
#include "logging/group_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace logging {
namespace {

// A file whose writes can be held at a gate, so that callers pile up behind one; it keeps
// the text of each write that returned, and fails the writes it is told to.
class GatedFile : public Stream {
 public:
  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  void WaitForWritesBegun(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return begun_ >= count; });
  }
  // The next writes fail or work, in order; later ones work.
  void Outcomes(std::deque<bool> fails) {
    std::lock_guard lock(mutex_);
    fails_ = std::move(fails);
  }
  std::vector<std::string> Written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

 protected:
  base::Error write(std::span<const std::string_view> pieces) override {
    std::string text;
    for (std::string_view piece : pieces) text += piece;
    bool fail = false;
    {
      std::unique_lock lock(mutex_);
      ++begun_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_; });
      if (!fails_.empty()) {
        fail = fails_.front();
        fails_.pop_front();
      }
      if (!fail) written_.push_back(text);
    }
    if (!fail) return {};
    report("disk full");
    return base::Error("disk full");
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int begun_ = 0;
  std::deque<bool> fails_;
  std::vector<std::string> written_;
};

base::Error writeLine(GroupCommit& file, std::string_view text) {
  std::string_view pieces[] = {text};
  return file.WriteLine(pieces);
}

// `count` threads that each log one line without waiting ("line <i>"), say so, and commit;
// what their commits returned, in the threads' order, once all are done.
class DeferringCallers {
 public:
  DeferringCallers(GroupCommit& file, int count) : appended_(count), errors_(count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, &file, i] {
        DeferCommits();
        EXPECT_FALSE(writeLine(file, "line " + std::to_string(i) + "\n"));
        appended_.count_down();
        errors_[i] = CommitDeferred();
      });
    }
  }
  void WaitUntilAppended() { appended_.wait(); }
  std::vector<base::Error> Join() {
    for (std::thread& thread : threads_) thread.join();
    return errors_;
  }

 private:
  std::latch appended_;
  std::vector<base::Error> errors_;
  std::vector<std::thread> threads_;
};

// The lines of a write, sorted, so that a test needs no order among concurrent callers.
std::vector<std::string> linesOf(const std::string& written) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < written.size();) {
    std::size_t end = written.find('\n', at) + 1;
    lines.push_back(written.substr(at, end - at));
    at = end;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> lines(int count) {
  std::vector<std::string> all;
  for (int i = 0; i < count; ++i) all.push_back("line " + std::to_string(i) + "\n");
  std::sort(all.begin(), all.end());
  return all;
}

// A line written while the file is held ("first"), eight deferring callers that append
// behind it, the file released; what the eight commits returned.
std::vector<base::Error> eightBehindAHeldWrite(GatedFile& gated, GroupCommit& file) {
  gated.Hold();
  std::thread first([&] { EXPECT_FALSE(writeLine(file, "first\n")); });
  gated.WaitForWritesBegun(1);
  DeferringCallers callers(file, 8);
  callers.WaitUntilAppended();
  gated.Release();
  std::vector<base::Error> errors = callers.Join();
  first.join();
  return errors;
}

TEST(GroupCommit, TheLinesOfConcurrentCallersGoOutInOneWrite) {
  auto gated = std::make_shared<GatedFile>();
  GroupCommit file(gated);
  for (const base::Error& err : eightBehindAHeldWrite(*gated, file)) EXPECT_FALSE(err) << err.Text();

  const std::vector<std::string> written = gated->Written();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], "first\n");
  EXPECT_EQ(linesOf(written[1]), lines(8));
}

// A deferred line is not written until it is committed (or the own writer comes), and a
// commit returns only once a write that holds it has returned: after the write ahead of it
// and the one of its own.
TEST(GroupCommit, ACommitReturnsOnlyOnceAWriteHoldingItsLinesReturned) {
  auto gated = std::make_shared<GatedFile>();
  GroupCommit file(gated, std::chrono::hours(1));
  gated->Hold();
  std::thread first([&] { EXPECT_FALSE(writeLine(file, "first\n")); });
  gated->WaitForWritesBegun(1);

  std::vector<std::string> writtenAtCommit;
  std::latch appended(1);
  std::thread request([&] {
    DeferCommits();
    EXPECT_FALSE(writeLine(file, "request\n"));
    EXPECT_FALSE(writeLine(file, "reply\n"));
    appended.count_down();
    EXPECT_FALSE(CommitDeferred());
    writtenAtCommit = gated->Written();
  });
  appended.wait();
  EXPECT_TRUE(gated->Written().empty());
  gated->Release();
  request.join();
  first.join();
  EXPECT_EQ(writtenAtCommit, (std::vector<std::string>{"first\n", "request\nreply\n"}));
}

// Eight requests wait on one write that fails: each gets its error, the file reports it
// once, and the report (logged back into the file from within the write) goes out in the
// next write instead of waiting for itself.
TEST(GroupCommit, AFailingWriteIsReportedOnceAndItsReportWrittenAfterIt) {
  auto gated = std::make_shared<GatedFile>();
  GroupCommit file(gated, std::chrono::hours(1));
  std::vector<std::string> reports;
  gated->SetReporter([&](std::string_view text) {
    reports.emplace_back(text);
    EXPECT_FALSE(writeLine(file, "noted: " + std::string(text) + "\n"));
  });
  gated->Outcomes({false, true});
  for (const base::Error& err : eightBehindAHeldWrite(*gated, file)) EXPECT_EQ(err.Text(), "disk full");

  EXPECT_EQ(reports, std::vector<std::string>{"disk full"});
  EXPECT_EQ(gated->Written(), (std::vector<std::string>{"first\n", "noted: disk full\n"}));
}

// Lines of a deferring thread that never commits (a connection that ends without a reply)
// are written by the file's own writer.
TEST(GroupCommit, DeferredLinesThatNoOneCommitsAreWrittenAnyway) {
  auto gated = std::make_shared<GatedFile>();
  GroupCommit file(gated, std::chrono::milliseconds(1));
  std::thread([&] {
    DeferCommits();
    EXPECT_FALSE(writeLine(file, "connection closed\n"));
  }).join();
  gated->WaitForWritesBegun(1);
  EXPECT_EQ(gated->Written(), std::vector<std::string>{"connection closed\n"});
}

// A unit larger than what is copied is written from the caller's memory, whole, in order
// between the lines around it; its caller waits for it even when it defers.
TEST(GroupCommit, ALargeUnitIsWrittenWholeInItsPlace) {
  auto gated = std::make_shared<GatedFile>();
  GroupCommit file(gated, std::chrono::hours(1));
  const std::string dump(GroupCommit::kLargeUnit + 1, 'x');
  std::vector<std::string> writtenAfterDump;
  std::thread([&] {
    DeferCommits();
    EXPECT_FALSE(writeLine(file, "before\n"));
    EXPECT_FALSE(writeLine(file, dump));
    writtenAfterDump = gated->Written();
    EXPECT_FALSE(writeLine(file, "after\n"));
    EXPECT_FALSE(CommitDeferred());
  }).join();
  EXPECT_EQ(writtenAfterDump, std::vector<std::string>{"before\n" + dump});
  EXPECT_EQ(gated->Written(), (std::vector<std::string>{"before\n" + dump, "after\n"}));
}

}  // namespace
}  // namespace logging
