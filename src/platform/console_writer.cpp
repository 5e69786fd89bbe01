// platform::ConsoleWriter: the queue and its writing thread.
#include "platform/console_writer.h"

#include <utility>

namespace platform {

namespace {

std::string droppedNotice(std::size_t count) {
  return "selvano-gkt-proxy: " + std::to_string(count) +
         " log lines were not shown here while the console was blocked; the log file has them\n";
}

}  // namespace

ConsoleWriter::ConsoleWriter(Write write, std::size_t capacityBytes)
    : write_(std::move(write)), capacityBytes_(capacityBytes), thread_([this] { run(); }) {}

ConsoleWriter::~ConsoleWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

bool ConsoleWriter::Post(Item item) {
  {
    std::lock_guard lock(mutex_);
    if (queuedBytes_ + item.text.size() > capacityBytes_) {
      if (!item.text.empty()) ++dropped_;
      return false;
    }
    queuedBytes_ += item.text.size();
    queue_.push_back(std::move(item));
  }
  queued_.notify_one();
  return true;
}

bool ConsoleWriter::Drain(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return written_.wait_for(lock, limit, [this] { return queue_.empty() && !writing_; });
}

void ConsoleWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to write
    Item item = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= item.text.size();
    // The queue has drained after lines were dropped: say so before going on.
    std::optional<Item> notice;
    if (queue_.empty() && dropped_ > 0) {
      notice = Item{item.handle, droppedNotice(dropped_), std::nullopt};
      dropped_ = 0;
    }
    writing_ = true;
    lock.unlock();
    write_(item);
    if (notice) write_(*notice);
    lock.lock();
    writing_ = false;
    if (queue_.empty()) written_.notify_all();
  }
}

}  // namespace platform
