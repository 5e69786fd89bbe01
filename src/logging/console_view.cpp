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
  return queue_.queued == 0 || queue_.queued + size <= limits_.capacityBytes;
}

bool ConsoleView::standsStill(Clock::time_point now) const {
  return writing_ && now - lastMoved_ >= limits_.stalled;
}

bool ConsoleView::Post(platform::Handle handle, std::span<const std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  return post(handle, pieces, size, std::nullopt);
}

bool ConsoleView::PostAttribute(platform::Handle handle, std::uint16_t attribute) {
  return post(handle, {}, 0, attribute);
}

bool ConsoleView::post(platform::Handle handle, std::span<const std::string_view> pieces, std::size_t size,
                       std::optional<std::uint16_t> attribute) {
  std::string own;
  if (size > kPieceBytes) {
    own.reserve(size);
    for (std::string_view piece : pieces) own += piece;
  }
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
  append(handle, pieces, attribute, own);
  lock.unlock();
  if (wake) queued_.notify_one();
  return true;
}

// Text for the handle of the run before it joins that run: a console write costs the same
// for one line as for many.
void ConsoleView::append(platform::Handle handle, std::span<const std::string_view> pieces,
                         std::optional<std::uint16_t> attribute, std::string& own) {
  if (!own.empty()) {
    queue_.queued += own.size();
    queue_.runs.push_back({handle, 0, own.size(), std::nullopt, std::move(own)});
    return;
  }
  const std::size_t offset = queue_.bytes.size();
  for (std::string_view piece : pieces) queue_.bytes += piece;
  const std::size_t size = queue_.bytes.size() - offset;
  queue_.queued += size;
  const Run* last = queue_.runs.empty() ? nullptr : &queue_.runs.back();
  if (!attribute && last && !last->attribute && last->own.empty() && last->handle == handle) {
    queue_.runs.back().size += size;
  } else if (attribute || size > 0) {
    queue_.runs.push_back({handle, offset, size, attribute, {}});
  }
}

bool ConsoleView::Drain(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return moved_.wait_for(lock, limit, [this] { return queue_.runs.empty() && !writing_; });
}

void ConsoleView::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.runs.empty()) {
      asleep_ = true;
      queued_.wait(lock, [this] { return stopping_ || !queue_.runs.empty(); });
      asleep_ = false;
      if (queue_.runs.empty()) return;  // stopping, and nothing left to write
    }
    // Everything queued goes out together; the queue takes new text meanwhile.
    std::swap(queue_, batch_);
    writing_ = true;
    lastMoved_ = Clock::now();
    moved_.notify_all();
    writeBatch(lock);
    if (dropped_ > 0) reportDropped(lock);  // before the end of the write, for Drain
    writing_ = false;
    moved_.notify_all();
    queued_.wait_for(lock, limits_.gathering, [this] { return stopping_ || waitingForRoom_ > 0; });
  }
}

void ConsoleView::writeBatch(std::unique_lock<std::mutex>& lock) {
  for (const Run& run : batch_.runs) {
    if (!run.attribute) lastHandle_ = run.handle;
    writeMoving(lock, run);
  }
  batch_.runs.clear();
  batch_.bytes.clear();
  batch_.queued = 0;
  // A burst leaves its room behind: a resting service gives back what a usual batch does
  // not need.
  if (batch_.bytes.capacity() > kPieceBytes) batch_.bytes.shrink_to_fit();
}

// Writes the run piece by piece without the lock, and notes after each piece that the
// console moved.
void ConsoleView::writeMoving(std::unique_lock<std::mutex>& lock, const Run& run) {
  const std::string_view text =
      run.own.empty() ? std::string_view(batch_.bytes).substr(run.offset, run.size) : std::string_view(run.own);
  std::size_t at = 0;
  do {
    const std::string_view piece = text.substr(at, kPieceBytes);
    lock.unlock();
    write_(run.handle, piece, run.attribute);
    lock.lock();
    at += piece.size();
    const Clock::time_point now = Clock::now();
    if (dropped_ > 0) longestStill_ = std::max(longestStill_, now - lastMoved_);
    lastMoved_ = now;
    moved_.notify_all();
  } while (at < text.size());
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
    const std::string_view pieces[] = {"selvano-gkt-proxy: ", text, "\n"};
    std::string small;
    append(lastHandle_, pieces, std::nullopt, small);
  }
}

}  // namespace logging
