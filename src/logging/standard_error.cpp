// logging::StandardErrorStream: standard error through the one console writer of the process,
// started on first use.
#include <atomic>
#include <mutex>
#include <utility>

#include "logging/console_view.h"
#include "logging/stream.h"

namespace logging {

namespace {

// Text queued for a console that is slow or held: far more than a burst of requests logs,
// little against the process's memory. A console that took nothing for a second is taken
// for held, and its lines are dropped rather than waited for.
constexpr ConsoleView::Limits kConsoleLimits{1 << 20, std::chrono::milliseconds(10), std::chrono::seconds(1)};

// How long the end of the process waits for queued text.
constexpr std::chrono::milliseconds kExitDrainLimit{2000};

std::mutex starting;
std::atomic<ConsoleView*> started{nullptr};
std::function<void(std::string_view)> reporter;  // guarded by `starting`

void writeToConsole(platform::Handle handle, std::string_view text, std::optional<std::uint16_t> attribute) {
  if (attribute) {
    (void)platform::SetConsoleTextAttribute(handle, *attribute);
  } else {
    (void)platform::WritePieces(handle, {&text, 1});
  }
}

void drainAtExit() { (void)DrainConsole(kExitDrainLimit); }

// A child made by fork (a test's death test) has the parent's queue but not its thread:
// it starts a writer of its own on its first line. The lock keeps a fork from catching
// the start half done.
void forkBegins() { starting.lock(); }
void forkEndsInParent() { starting.unlock(); }
void forkEndsInChild() {
  started.store(nullptr);
  starting.unlock();
}

// Never destroyed, so that output during the process's exit still finds it.
ConsoleView& console() {
  if (ConsoleView* running = started.load(std::memory_order_acquire)) return *running;
  std::lock_guard lock(starting);
  if (started.load() == nullptr) {
    static const bool prepared = (platform::OnFork(forkBegins, forkEndsInParent, forkEndsInChild),
                                  platform::BeforeExit(drainAtExit), true);
    (void)prepared;
    auto* view = new ConsoleView(writeToConsole, kConsoleLimits);
    if (reporter) view->SetReporter(reporter);
    started.store(view, std::memory_order_release);
  }
  return *started.load();
}

}  // namespace

const std::shared_ptr<Stream>& StandardError() {
  // Never destroyed, so that code running during the process's exit can still log.
  static const auto& stream = *new std::shared_ptr<Stream>(std::make_shared<StandardErrorStream>());
  return stream;
}

base::Error StandardErrorStream::write(std::span<const std::string_view> pieces) {
  if (!console().Post(platform::StandardError(), pieces)) {
    return base::Error("write: the console took no output for a while; line not shown");
  }
  return {};
}

bool StandardErrorStream::SetTextAttribute(std::uint16_t attribute) {
  return console().PostAttribute(platform::StandardError(), attribute);
}

bool DrainConsole(std::chrono::milliseconds limit) {
  ConsoleView* running = started.load(std::memory_order_acquire);
  return running == nullptr || running->Drain(limit);
}

void SetConsoleReporter(std::function<void(std::string_view text)> report) {
  std::lock_guard lock(starting);
  reporter = report;
  if (ConsoleView* running = started.load()) running->SetReporter(std::move(report));
}

}  // namespace logging
