// platform::ConsoleWriter: console output written on a thread of its own, with a bounded queue.
//
// A console can stop taking output for as long as a user likes: a Windows console in
// QuickEdit mode holds every write while text is selected in its window. Writing the log
// there directly would stop every thread that logs, and so every request. Here callers
// only queue their text; one thread writes it, in order.
//
// Waking a thread costs more than the write of a line, and a request logs several lines
// within a few microseconds. So after each write the writer gathers for a moment before
// it writes again, and only text that comes after a quiet spell wakes it: a busy service
// writes its console some hundred times a second, whatever its rate of lines.
//
// When the queue is full (the console has been stopped for a while), further text is
// dropped and counted, never waited for. Once the queue has drained, the writer adds one
// line that says how many lines the console missed. The console is only a view: the log
// file, written separately and synchronously, keeps every line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/os.h"

namespace platform {

class ConsoleWriter {
 public:
  // One unit of console output: text, or a text attribute for what follows.
  struct Item {
    Handle handle = 0;
    std::string text;
    std::optional<std::uint16_t> attribute;
  };
  using Write = std::function<void(const Item&)>;

  // `write` performs one item; `capacityBytes` bounds the queued text; text that comes
  // within `gathering` of a write goes out together at its end.
  ConsoleWriter(Write write, std::size_t capacityBytes, std::chrono::milliseconds gathering);
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;
  // Waits for the thread, which finishes what is queued first.
  ~ConsoleWriter();

  // Queues the item; false (and the item dropped and counted) when the queue is full.
  bool Post(Item item);

  // Waits until everything queued so far has been written, at most `limit`; false when
  // the console is still behind then.
  bool Drain(std::chrono::milliseconds limit);

 private:
  void run();

  Write write_;
  const std::size_t capacityBytes_;
  const std::chrono::milliseconds gathering_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable written_;
  std::deque<Item> queue_;
  std::size_t queuedBytes_ = 0;
  std::size_t dropped_ = 0;
  bool writing_ = false;
  bool asleep_ = false;  // waiting for text after a quiet spell: the next text wakes it
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform
