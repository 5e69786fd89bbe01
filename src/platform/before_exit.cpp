// platform: the hooks that Exit runs before the process ends.
#include "platform/before_exit.h"

#include <array>
#include <atomic>
#include <cstddef>

#include "platform/os.h"

namespace platform {

namespace {

// Plain slots, never freed: Exit may run on any thread while another sets a hook.
std::array<std::atomic<void (*)()>, 4> hooks{};
std::atomic<std::size_t> hookCount{0};

}  // namespace

void BeforeExit(void (*beforeExit)()) {
  const std::size_t slot = hookCount.fetch_add(1);
  if (slot < hooks.size()) hooks[slot].store(beforeExit);
}

void runBeforeExit() {
  const std::size_t count = hookCount.load();
  for (std::size_t slot = 0; slot < count && slot < hooks.size(); ++slot) {
    if (void (*beforeExit)() = hooks[slot].load()) beforeExit();
  }
}

}  // namespace platform
