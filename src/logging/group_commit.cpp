// logging::GroupCommit: appending, the one writer at a time, and the own writer.
#include "logging/group_commit.h"

#include <utility>

namespace logging {

namespace {

// What the calling thread has logged without waiting. Plain values only: a thread's
// storage with a destructor is not safe on every runtime this builds for. A deferring
// thread commits before the file it logged to goes (the service's file lives as long as
// the process).
struct DeferredCommits {
  bool on = false;
  GroupCommit* file = nullptr;
  std::uint64_t position = 0;
};
thread_local DeferredCommits deferred;

// The file whose write the calling thread is making: a line logged from within that write
// (the file's own report of a failure) is appended for the next write, never waited for.
thread_local const GroupCommit* writingOn = nullptr;

// How often a caller behind a write gives way to other threads before it sleeps.
constexpr int kTurnsAwake = 100;

std::size_t sizeOf(std::span<const std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  return size;
}

}  // namespace

GroupCommit::GroupCommit(std::shared_ptr<Stream> file, std::chrono::milliseconds gathering)
    : file_(std::move(file)), gathering_(gathering), writer_([this] { runWriter(); }) {}

GroupCommit::~GroupCommit() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  deferred_.notify_one();
  writer_.join();
}

base::Error GroupCommit::WriteLine(std::span<const std::string_view> pieces) {
  const bool fromOwnWrite = writingOn == this;
  const bool large = !fromOwnWrite && sizeOf(pieces) > kLargeUnit;
  const bool defers = deferred.on && !large;
  if (defers && deferred.file != nullptr && deferred.file != this) (void)CommitDeferred();

  std::unique_lock lock(mutex_);
  const std::uint64_t position = append(pieces, !large);
  if (fromOwnWrite) {
    owedByWriter_ = position;
    return {};
  }
  if (defers) {
    deferred.file = this;
    deferred.position = position;
    const bool wake = std::exchange(writerAsleep_, false);
    lock.unlock();
    if (wake) deferred_.notify_one();
    return {};
  }
  return commit(lock, position);
}

base::Error GroupCommit::CommitAll() {
  std::unique_lock lock(mutex_);
  return commit(lock, appended_);
}

std::uint64_t GroupCommit::append(std::span<const std::string_view> pieces, bool copy) {
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (!copy) {
      pending_.segments.push_back({0, piece, piece.size(), false});
    } else if (!pending_.segments.empty() && pending_.segments.back().owned) {
      pending_.segments.back().size += piece.size();
      pending_.bytes += piece;
    } else {
      pending_.segments.push_back({pending_.bytes.size(), {}, piece.size(), true});
      pending_.bytes += piece;
    }
    appended_ += piece.size();
  }
  return appended_;
}

base::Error GroupCommit::commit(std::unique_lock<std::mutex>& lock, std::uint64_t position) {
  for (;;) {
    if (writtenUpTo_ >= position) {
      const bool failed = position > lastFailure_.from && position <= lastFailure_.to;
      return failed ? lastFailure_.err : base::Error();
    }
    if (!writingNow_) {
      writePending(lock);
      continue;
    }
    // A usual write ends within microseconds, sooner than a sleeping caller is woken: wait
    // for it awake first, and sleep only behind a long one (a large dump, a slow disk).
    lock.unlock();
    for (int turn = 0; turn < kTurnsAwake && writingNow_.load(std::memory_order_relaxed); ++turn) {
      std::this_thread::yield();
    }
    lock.lock();
    if (writingNow_) {
      ++sleepers_;
      written_.wait(lock);
      --sleepers_;
    }
  }
}

// Called with the lock held and no write in progress; returns with the lock held. Lines
// that the write itself caused (the file's reports) follow in one write of their own; what
// that one causes waits for the next writer, so that a file that reports every failure
// cannot keep its writer here.
void GroupCommit::writePending(std::unique_lock<std::mutex>& lock) {
  for (int round = 0; round < 2 && appended_ > writtenUpTo_; ++round) {
    writingNow_ = true;
    std::swap(pending_, writing_);
    const std::uint64_t start = writtenUpTo_, end = appended_;
    lock.unlock();

    pieces_.clear();
    const std::string_view bytes(writing_.bytes);
    for (const Segment& segment : writing_.segments) {
      pieces_.push_back(segment.owned ? bytes.substr(segment.offset, segment.size) : segment.viewed);
    }
    writingOn = this;
    base::Error err = write(pieces_);
    writingOn = nullptr;
    writing_.clear();
    // A burst leaves its room behind: a resting service gives back what a usual write does
    // not need.
    if (writing_.bytes.capacity() > kLargeUnit) writing_.bytes.shrink_to_fit();

    lock.lock();
    writingNow_ = false;
    writtenUpTo_ = end;
    if (err) lastFailure_ = {start, end, std::move(err)};
    if (sleepers_ > 0) written_.notify_all();
    if (owedByWriter_ <= writtenUpTo_) break;
  }
}

// Writes deferred bytes that no request commits: after a quiet spell the first of them
// wakes it, and it gives their requests a moment to commit them first.
void GroupCommit::runWriter() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (appended_ == writtenUpTo_) {
      writerAsleep_ = true;
      deferred_.wait(lock, [this] { return stopping_ || !writerAsleep_; });
      writerAsleep_ = false;
      continue;
    }
    deferred_.wait_for(lock, gathering_, [this] { return stopping_; });
    if (appended_ > writtenUpTo_ && !writingNow_) writePending(lock);
  }
  (void)commit(lock, appended_);
}

void DeferCommits() { deferred.on = true; }

base::Error CommitDeferred() {
  GroupCommit* file = std::exchange(deferred.file, nullptr);
  if (file == nullptr) return {};
  std::unique_lock lock(file->mutex_);
  return file->commit(lock, deferred.position);
}

}  // namespace logging
