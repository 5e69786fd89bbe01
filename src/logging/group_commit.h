// logging::GroupCommit: the log file's writer, which writes the lines of concurrent callers
// together, with one write for everything pending.
//
// The file is the record: a line counts as logged once a write that holds it has returned
// (the kernel has it, so a crash of the service right after loses nothing). A caller
// appends its rendered bytes under a short lock, without any write; then
//  1. when everything up to its bytes is written already, it returns;
//  2. when no write is in progress, it becomes the writer: it takes everything pending,
//     its own bytes and those of every caller that came meanwhile, and writes it with one
//     write, without the lock, while new callers append behind it;
//  3. otherwise it waits for the write in progress and then finds itself in 1 or 2.
// So a request's lines never wait on another request's write under a lock, and under load
// one write serves many requests.
//
// A thread that serves requests defers its commits (DeferCommits): its log calls return
// once their bytes are appended, and it commits them all with CommitDeferred right before
// it answers, so a request's several lines cost one wait and usually one write. What such
// a thread logs outside a request is written by the stream's own writer shortly after.
//
// A unit larger than kLargeUnit (an XML dump of a large answer) is not copied: its caller
// waits until it is written, deferring or not.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "logging/stream.h"

namespace logging {

class GroupCommit : public Stream, public std::enable_shared_from_this<GroupCommit> {
 public:
  // Units up to this size are copied into the pending bytes; larger ones are written from
  // where their caller holds them.
  static constexpr std::size_t kLargeUnit = 64 * 1024;

  // `gathering`: how long deferred bytes that no one commits wait for the own writer.
  explicit GroupCommit(std::shared_ptr<Stream> file,
                       std::chrono::milliseconds gathering = std::chrono::milliseconds(5));
  ~GroupCommit() override;
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Appends one unit (one line, or lines that belong together) and, unless the thread
  // defers its commits, returns once a write holding it has returned, with that write's
  // error.
  base::Error WriteLine(std::span<const std::string_view> pieces) override;

  std::optional<platform::Handle> Fd() const override { return file_->Fd(); }
  void StartEachNewFileWith(std::function<std::string()> firstLine) override {
    file_->StartEachNewFileWith(std::move(firstLine));
  }

  // Returns once everything appended so far is written: at the end of the process.
  base::Error CommitAll();

 protected:
  base::Error write(std::span<const std::string_view> pieces) override { return file_->WriteLine(pieces); }

 private:
  // A stretch of what is pending: bytes in `bytes` (owned) or a caller's unit (viewed).
  struct Segment {
    std::size_t offset = 0;  // into the pending bytes, for an owned segment
    std::string_view viewed;
    std::size_t size = 0;
    bool owned = true;
  };
  struct Pending {
    std::string bytes;
    std::vector<Segment> segments;
    void clear() {
      bytes.clear();
      segments.clear();
    }
  };

  std::uint64_t append(std::span<const std::string_view> pieces, bool copy);
  base::Error commit(std::unique_lock<std::mutex>& lock, std::uint64_t position);
  void writePending(std::unique_lock<std::mutex>& lock);
  void runWriter();

  const std::shared_ptr<Stream> file_;
  const std::chrono::milliseconds gathering_;

  std::mutex mutex_;
  std::condition_variable written_;  // a write ended
  std::condition_variable deferred_; // deferred bytes wait for the own writer
  Pending pending_;                  // guarded by mutex_
  Pending writing_;                  // the writer's alone while `writingNow_`
  std::vector<std::string_view> pieces_;  // the same
  std::uint64_t appended_ = 0;       // bytes appended so far
  std::uint64_t writtenUpTo_ = 0;     // bytes written so far (a write returned)
  // The last write that failed: the bytes after `from` up to `to`, and its error.
  struct {
    std::uint64_t from = 0, to = 0;
    base::Error err;
  } lastFailure_;
  std::uint64_t owedByWriter_ = 0;   // appended by the writer itself, from what it reported
  std::atomic<bool> writingNow_ = false;  // written under mutex_, read without it while waiting
  std::size_t sleepers_ = 0;               // callers asleep on written_
  bool writerAsleep_ = false;
  bool stopping_ = false;
  std::thread writer_;

  friend base::Error CommitDeferred();
};

// Makes the calling thread's log calls to group-committed files return once their bytes
// are appended; CommitDeferred then writes them. For threads that serve requests.
void DeferCommits();

// Returns once everything the calling thread has logged to group-committed files is
// written, with the error of the write that took its last line; at once on a thread that
// does not defer, or when nothing is pending.
base::Error CommitDeferred();

}  // namespace logging
