// platform: the one writer of the standard streams, started on first use.
#include "platform/standard_streams.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace platform {

namespace {

// Text queued while the reader stalls: far more than a burst of requests logs, little
// against the process's memory.
constexpr std::size_t kQueueBytes = 1 << 20;
// Text that comes within this time of a console write waits to go out with the rest: too
// short for a reader to see.
constexpr std::chrono::milliseconds kGathering{10};

std::mutex starting;
std::atomic<ConsoleWriter*> started{nullptr};

#ifndef _WIN32
// A child made by fork (a test's death test) has the parent's queue but not its thread:
// it starts a writer of its own on its first line. The lock keeps a fork from catching
// the start half done.
void forkBegins() { starting.lock(); }
void forkEndsInParent() { starting.unlock(); }
void forkEndsInChild() {
  started.store(nullptr);
  starting.unlock();
}
#endif

// Never destroyed, so that output during the process's exit still finds it.
ConsoleWriter& writer() {
  if (ConsoleWriter* running = started.load(std::memory_order_acquire)) return *running;
  std::lock_guard lock(starting);
  if (started.load() == nullptr) {
#ifndef _WIN32
    static const bool forkHandled = (::pthread_atfork(forkBegins, forkEndsInParent, forkEndsInChild), true);
    (void)forkHandled;
#endif
    started.store(new ConsoleWriter(writeStandardStreamItem, kQueueBytes, kGathering), std::memory_order_release);
  }
  return *started.load();
}

}  // namespace

bool isStandardStream(Handle handle) { return handle == StandardError() || handle == StandardOutput(); }

base::Error postToStandardStream(Handle handle, std::span<const std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (std::string_view piece : pieces) text += piece;
  if (!writer().Post({handle, std::move(text), std::nullopt})) {
    return base::Error("write: the console is blocked; line not shown");
  }
  return {};
}

bool postAttributeToStandardStream(Handle handle, std::uint16_t attribute) {
  return writer().Post({handle, {}, attribute});
}

bool DrainConsole(std::chrono::milliseconds limit) {
  ConsoleWriter* running = started.load(std::memory_order_acquire);
  return running == nullptr || running->Drain(limit);
}

}  // namespace platform
