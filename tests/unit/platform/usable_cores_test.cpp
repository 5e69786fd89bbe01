// Tests of platform::UsableCores: it follows the process's affinity mask, not the machine.
#include "platform/os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace platform {
namespace {

#ifdef _WIN32

// Narrows the process to the lowest of its cores for the test's life.
class OneCore {
 public:
  OneCore() {
    DWORD_PTR system = 0;
    allowed_ = ::GetProcessAffinityMask(::GetCurrentProcess(), &saved_, &system) && saved_ != 0 &&
               ::SetProcessAffinityMask(::GetCurrentProcess(), saved_ & (~saved_ + 1));
  }
  ~OneCore() {
    if (allowed_) ::SetProcessAffinityMask(::GetCurrentProcess(), saved_);
  }
  bool allowed() const { return allowed_; }

 private:
  DWORD_PTR saved_ = 0;
  bool allowed_ = false;
};

#else

// Narrows the calling thread, which is all that the process runs on here, to the first of
// its cores for the test's life.
class OneCore {
 public:
  OneCore() {
    CPU_ZERO(&saved_);
    if (::sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    allowed_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneCore() {
    if (allowed_) ::sched_setaffinity(0, sizeof saved_, &saved_);
  }
  bool allowed() const { return allowed_; }

 private:
  cpu_set_t saved_;
  bool allowed_ = false;
};

#endif

TEST(UsableCoresTest, FollowsTheAffinityMaskNotTheMachine) {
  const unsigned before = UsableCores();
  EXPECT_GE(before, 1u);
  EXPECT_LE(before, std::max(1u, std::thread::hardware_concurrency()));
  {
    const OneCore narrowed;
    if (!narrowed.allowed()) GTEST_SKIP() << "the affinity mask cannot be changed here";
    EXPECT_EQ(UsableCores(), 1u);
  }
  EXPECT_EQ(UsableCores(), before);
}

}  // namespace
}  // namespace platform
