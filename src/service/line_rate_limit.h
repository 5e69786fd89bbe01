// service::LineRateLimit: at most one log line per interval, and a count of the lines left out.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace service {

// Lines that a client can cause (one per refused request, say) must not let a flood of
// them fill the disk. A line is admitted when the interval has passed since the last
// admitted one; the lines in between are only counted, and the count is handed to the
// next admitted line. Safe for concurrent use.
class LineRateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LineRateLimit(Clock::duration interval = std::chrono::seconds(1)) : interval_(interval) {}

  // Whether the line at `now` may be written; if so, `leftOut` is set to the number of
  // lines left out since the last one written.
  bool Admit(Clock::time_point now, std::uint64_t& leftOut);

 private:
  const Clock::duration interval_;
  std::mutex mutex_;
  bool admittedBefore_ = false;
  Clock::time_point lastAdmitted_;
  std::uint64_t leftOut_ = 0;
};

}  // namespace service
