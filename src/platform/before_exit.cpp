// platform: the hook that Exit runs before the process ends.
#include "platform/before_exit.h"

#include <atomic>

#include "platform/os.h"

namespace platform {

namespace {

std::atomic<void (*)()> hook{nullptr};

}  // namespace

void BeforeExit(void (*beforeExit)()) { hook.store(beforeExit); }

void runBeforeExit() {
  if (void (*beforeExit)() = hook.load()) beforeExit();
}

}  // namespace platform
