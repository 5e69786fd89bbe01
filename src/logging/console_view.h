// logging::ConsoleView: the console's writer, on a thread of its own, with a bounded queue.
//
// The console is a view of the log; the file is the record. A console can stop taking
// output for as long as a user likes: a Windows console in QuickEdit mode holds every
// write while text is selected in its window, a pager stays unscrolled. Writing the log
// there directly would stop every thread that logs, and so every request. Here callers
// only queue their bytes; one thread writes them, in order.
//
// Waking a thread costs more than the write of a line, and a request logs several lines
// within a few microseconds. So after each write the writer gathers for a moment before
// it writes again, and only text that comes after a quiet spell wakes it: a busy service
// writes its console some hundred times a second, whatever its rate of lines.
//
// A text that does not fit waits for room while the console keeps taking output (a text
// larger than the whole queue waits until the queue is empty, and then goes alone): a
// console that reads loses nothing, a 9 MB dump included. Only when the console has taken
// nothing for `stalled` are texts dropped, and counted; once it moves again the writer
// reports how many it missed and for how long it stood, through the reporter (which logs
// it as a line of its own), or as a plain line when there is none.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/os.h"

namespace logging {

class ConsoleView {
 public:
  // Writes text, or sets the attribute when there is one, on the handle.
  using Write = std::function<void(platform::Handle handle, std::string_view text, std::optional<std::uint16_t> attribute)>;
  using Reporter = std::function<void(std::string_view text)>;

  struct Limits {
    std::size_t capacityBytes;            // queued text beyond this waits for room
    std::chrono::milliseconds gathering;  // text that comes this soon after a write goes out at its end
    std::chrono::milliseconds stalled;    // a console that took nothing for this long drops texts
  };

  ConsoleView(Write write, Limits limits);
  ConsoleView(const ConsoleView&) = delete;
  ConsoleView& operator=(const ConsoleView&) = delete;
  // Waits for the thread, which finishes what is queued first.
  ~ConsoleView();

  // Queues the pieces as one text for the handle, waiting for room while the console
  // moves; false (and the text dropped and counted) when the console has stood still for
  // the limit.
  bool Post(platform::Handle handle, std::span<const std::string_view> pieces);
  // Queues a text attribute for what follows on the handle.
  bool PostAttribute(platform::Handle handle, std::uint16_t attribute);

  // Waits until everything queued so far has been written, at most `limit`; false when
  // the console is still behind then.
  bool Drain(std::chrono::milliseconds limit);

  // Receives the count of dropped lines, on the writer's thread; set during start-up.
  void SetReporter(Reporter reporter);

 private:
  using Clock = std::chrono::steady_clock;

  // Queued output in one buffer, so that a line costs no allocation of its own: runs of
  // text for one handle, and attributes between them.
  // A text larger than a piece (a dump) is joined before the lock is taken and queued as a
  // run of its own, so that no caller waits on the lock for its copy.
  struct Run {
    platform::Handle handle;
    std::size_t offset, size;
    std::optional<std::uint16_t> attribute;
    std::string own;  // the text of a large run; empty otherwise
  };
  struct Batch {
    std::string bytes;
    std::vector<Run> runs;
    std::size_t queued = 0;  // text bytes, large runs included
  };

  bool post(platform::Handle handle, std::span<const std::string_view> pieces, std::size_t size,
            std::optional<std::uint16_t> attribute);
  void append(platform::Handle handle, std::span<const std::string_view> pieces,
              std::optional<std::uint16_t> attribute, std::string& own);
  bool fits(std::size_t size) const;
  bool standsStill(Clock::time_point now) const;
  void run();
  void writeBatch(std::unique_lock<std::mutex>& lock);
  void writeMoving(std::unique_lock<std::mutex>& lock, const Run& run);
  void reportDropped(std::unique_lock<std::mutex>& lock);

  Write write_;
  const Limits limits_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable moved_;  // a piece was written, or the queue taken
  Batch queue_;
  Batch batch_;  // being written, the writer's alone
  std::size_t dropped_ = 0;
  Clock::duration longestStill_{};  // of the spells in which lines were dropped
  Clock::time_point lastMoved_;
  platform::Handle lastHandle_ = 0;  // of the text written last, for the plain notice
  std::size_t waitingForRoom_ = 0;
  bool writing_ = false;
  bool asleep_ = false;  // waiting for text after a quiet spell: the next text wakes it
  bool stopping_ = false;
  Reporter reporter_;
  std::thread thread_;
};

}  // namespace logging
