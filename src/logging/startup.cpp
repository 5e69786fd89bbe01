// logging start-up: default backend slot, SetBackend, SetFormatter, Reset and the start-up order.
#include "logging/startup.h"

#include "logging/backend.h"
#include "logging/formatter_slot.h"
#include "logging/level.h"
#include "logging/log_backend.h"
#include "logging/logger.h"
#include "logging/module_leveled.h"
#include "logging/multi.h"
#include "logging/predefined_formatters.h"
#include "logging/process_identity.h"
#include "platform/os.h"

namespace logging {

Timestamp platformClock() { return {std::chrono::system_clock::now(), Timestamp::kLocalZone}; }

constinit Clock timeNow = &platformClock;

namespace {

// Constant-initialised (empty) before any code runs and filled by the start-up. Never
// destroyed, so that code running during the process's exit can still log.
union BackendSlot {
  constexpr BackendSlot() : backend() {}
  ~BackendSlot() {}
  std::shared_ptr<LeveledBackend> backend;
};
constinit BackendSlot slot;

std::shared_ptr<LeveledBackend> installBackend(std::vector<std::shared_ptr<Backend>> backends) {
  std::shared_ptr<Backend> backend =
      backends.size() == 1 ? std::move(backends.front()) : MultiLogger(std::move(backends));
  slot.backend = EnsureLeveled(std::move(backend));
  return slot.backend;
}

void resetState() {
  sequenceNo.store(0);
  auto leveled = installBackend({CreateLogBackend(StandardError(), "", Header::LocalDateTime)});
  leveled->SetLevel(Level::DEBUG, "");
  detail::storeFormatter(DefaultFormatter());
  timeNow = &platformClock;
}

void startUp() {
  (void)pid();
  (void)program();
  (void)DefaultFormatter();
  (void)GlogFormatter();
  (void)ErrInvalidLogLevel();
  platform::PrepareConsoleTextAttribute();
  resetState();
}

// The start-up runs during static initialisation at the latest, before main.
[[maybe_unused]] const bool startedAtInit = (detail::ensureStarted(), true);

}  // namespace

void detail::ensureStarted() {
  static const bool started = (startUp(), true);
  (void)started;
}

LeveledBackend& defaultBackend() {
  detail::ensureStarted();
  return *slot.backend;
}

std::shared_ptr<LeveledBackend> SetBackend(std::vector<std::shared_ptr<Backend>> backends) {
  detail::ensureStarted();
  return installBackend(std::move(backends));
}

void SetFormatter(std::shared_ptr<const Formatter> formatter) {
  detail::ensureStarted();
  detail::storeFormatter(std::move(formatter));
}

void Reset() {
  detail::ensureStarted();
  resetState();
}

}  // namespace logging
