// logging::ConsoleView: the queue, its writing thread, and the drop policy.
#include "logging/console_view.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace logging {

namespace {

// Text goes to the console in pieces of this size at most, so that the writer sees a
// console that reads slowly move between them.
constexpr std::size_t kPieceBytes = 64 * 1024;

std::string droppedNotice(std::size_t count, std::chrono::steady_clock::duration still) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(still).count());
  return std::to_string(count) + " log lines were not shown here: the console took no output for " + seconds +
         " s; the log file has them";
}

}  // namespace

ConsoleView::ConsoleView(Write write, Limits limits)
    : write_(std::move(write)), limits_(limits), lastMoved_(Clock::now()), thread_([this] { run(); }) {}

ConsoleView::~ConsoleView() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

void ConsoleView::SetReporter(Reporter reporter) {
  std::lock_guard lock(mutex_);
  reporter_ = std::move(reporter);
}

bool ConsoleView::fits(std::size_t size) const {
  return queuedBytes_ == 0 || queuedBytes_ + size <= limits_.capacityBytes;
}

bool ConsoleView::standsStill(Clock::time_point now) const {
  return writing_ && now - lastMoved_ >= limits_.stalled;
}

bool ConsoleView::Post(Item item) {
  const std::size_t size = item.text.size();
  std::unique_lock lock(mutex_);
  // The writer's own reporter logs through here: it never waits for itself.
  if (!fits(size) && std::this_thread::get_id() != thread_.get_id()) {
    ++waitingForRoom_;
    queued_.notify_one();  // the writer's gathering ends for it
    while (!fits(size) && !standsStill(Clock::now())) {
      if (writing_) {
        moved_.wait_until(lock, lastMoved_ + limits_.stalled);
      } else {
        moved_.wait(lock);
      }
    }
    --waitingForRoom_;
    if (!fits(size)) {
      if (size > 0) ++dropped_;
      return false;
    }
  }
  const bool wake = std::exchange(asleep_, false);
  queuedBytes_ += size;
  queue_.push_back(std::move(item));
  lock.unlock();
  if (wake) queued_.notify_one();
  return true;
}

bool ConsoleView::Drain(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return moved_.wait_for(lock, limit, [this] { return queue_.empty() && !writing_; });
}

void ConsoleView::run() {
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
    writing_ = true;
    lastMoved_ = Clock::now();
    moved_.notify_all();
    writeBatch(lock, batch);
    if (dropped_ > 0) reportDropped(lock);  // before the end of the write, for Drain
    writing_ = false;
    moved_.notify_all();
    queued_.wait_for(lock, limits_.gathering, [this] { return stopping_ || waitingForRoom_ > 0; });
  }
}

// Writes the items in order, the texts of consecutive items for one handle as one text:
// a console write costs the same for one line as for many.
void ConsoleView::writeBatch(std::unique_lock<std::mutex>& lock, std::deque<Item>& batch) {
  Item run;
  auto flush = [&] {
    if (!run.text.empty()) writeMoving(lock, run);
    run.text.clear();
  };
  for (Item& item : batch) {
    if (item.attribute || item.handle != run.handle) flush();
    if (!item.attribute) lastHandle_ = item.handle;
    if (item.attribute) {
      writeMoving(lock, item);
    } else if (run.text.empty()) {
      run = std::move(item);
    } else {
      run.text += item.text;
    }
  }
  flush();
}

// Writes the item piece by piece without the lock, and notes after each piece that the
// console moved.
void ConsoleView::writeMoving(std::unique_lock<std::mutex>& lock, const Item& item) {
  const std::string_view text(item.text);
  std::size_t at = 0;
  do {
    const std::string_view piece = text.substr(at, kPieceBytes);
    lock.unlock();
    write_(item.handle, piece, item.attribute);
    lock.lock();
    at += piece.size();
    const Clock::time_point now = Clock::now();
    if (dropped_ > 0) longestStill_ = std::max(longestStill_, now - lastMoved_);
    lastMoved_ = now;
    moved_.notify_all();
  } while (at < item.text.size());
}

// After the drained batch, on the writer's thread: the reporter logs the count as a line
// of its own, which comes back to this queue; without one, a plain line says it.
void ConsoleView::reportDropped(std::unique_lock<std::mutex>& lock) {
  const std::string text = droppedNotice(std::exchange(dropped_, 0), std::exchange(longestStill_, {}));
  if (reporter_) {
    Reporter reporter = reporter_;
    lock.unlock();
    reporter(text);
    lock.lock();
  } else {
    queuedBytes_ += text.size() + 1;
    queue_.push_back(Item{lastHandle_, "selvano-gkt-proxy: " + text + "\n", std::nullopt});
  }
}

}  // namespace logging
