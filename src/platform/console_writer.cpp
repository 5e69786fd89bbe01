// platform::ConsoleWriter: the queue and its writing thread.
#include "platform/console_writer.h"

#include <utility>

namespace platform {

namespace {

std::string droppedNotice(std::size_t count) {
  return "selvano-gkt-proxy: " + std::to_string(count) +
         " log lines were not shown here while the console was blocked; the log file has them\n";
}

// Writes the items in order, the texts of consecutive items for one handle as one write:
// a console write costs the same for one line as for many.
void writeJoined(const ConsoleWriter::Write& write, std::deque<ConsoleWriter::Item>& items) {
  ConsoleWriter::Item run;
  auto flush = [&] {
    if (!run.text.empty()) write(run);
    run.text.clear();
  };
  for (ConsoleWriter::Item& item : items) {
    if (item.attribute || item.handle != run.handle) flush();
    if (item.attribute) {
      write(item);
    } else if (run.text.empty()) {
      run = std::move(item);
    } else {
      run.text += item.text;
    }
  }
  flush();
}

}  // namespace

ConsoleWriter::ConsoleWriter(Write write, std::size_t capacityBytes, std::chrono::milliseconds gathering)
    : write_(std::move(write)), capacityBytes_(capacityBytes), gathering_(gathering), thread_([this] { run(); }) {}

ConsoleWriter::~ConsoleWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

bool ConsoleWriter::Post(Item item) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    if (queuedBytes_ + item.text.size() > capacityBytes_) {
      if (!item.text.empty()) ++dropped_;
      return false;
    }
    wake = std::exchange(asleep_, false);
    queuedBytes_ += item.text.size();
    queue_.push_back(std::move(item));
  }
  if (wake) queued_.notify_one();
  return true;
}

bool ConsoleWriter::Drain(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return written_.wait_for(lock, limit, [this] { return queue_.empty() && !writing_; });
}

void ConsoleWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      asleep_ = true;
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      asleep_ = false;
      if (queue_.empty()) return;  // stopping, and nothing left to write
    }
    // Everything queued goes out together; the queue takes new text meanwhile.
    std::deque<Item> batch;
    batch.swap(queue_);
    queuedBytes_ = 0;
    // The queue has drained after lines were dropped: say so after what it held.
    if (dropped_ > 0) {
      batch.push_back(Item{batch.back().handle, droppedNotice(dropped_), std::nullopt});
      dropped_ = 0;
    }
    writing_ = true;
    lock.unlock();
    writeJoined(write_, batch);
    lock.lock();
    writing_ = false;
    if (queue_.empty()) written_.notify_all();
    queued_.wait_for(lock, gathering_, [this] { return stopping_; });
  }
}

}  // namespace platform
