// service::LineRateLimit: at most one log line per interval, and a count of the lines left out.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace service {

// Lines that a client can cause (one per refused request, say) must not let a flood of
// them fill the disk. A line is admitted when the interval has passed since the last
// admitted one; the lines in between are only counted. The count is due when that quiet
// spell ends (TakeDueCount), and an admitted line takes what is still untaken. Safe for
// concurrent use.
class LineRateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LineRateLimit(Clock::duration interval = std::chrono::seconds(1)) : interval_(interval) {}

  // Whether the line at `now` may be written. `leftOut` is set to the number of lines left
  // out since the last one written: to go with this line, or, when it is left out, the
  // count with it (1 for the first of a spell).
  bool Admit(Clock::time_point now, std::uint64_t& leftOut);

  // When the count of the lines left out is due: the end of the spell after the last line
  // written; nothing when no line was left out.
  std::optional<Clock::time_point> CountDue();
  // The count of the lines left out, once due at `now` (0 before, or when there is none);
  // it is taken, so the next line written goes without it.
  std::uint64_t TakeDueCount(Clock::time_point now);

 private:
  const Clock::duration interval_;
  std::mutex mutex_;
  bool admittedBefore_ = false;
  Clock::time_point lastAdmitted_;
  std::uint64_t leftOut_ = 0;
};

}  // namespace service
