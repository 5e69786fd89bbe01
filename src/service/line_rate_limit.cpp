// service::LineRateLimit: at most one log line per interval, and a count of the lines left out.
#include "service/line_rate_limit.h"

#include <utility>

namespace service {

bool LineRateLimit::Admit(Clock::time_point now, std::uint64_t& leftOut) {
  const std::lock_guard lock(mutex_);
  if (admittedBefore_ && now - lastAdmitted_ < interval_) {
    leftOut = ++leftOut_;
    return false;
  }
  admittedBefore_ = true;
  lastAdmitted_ = now;
  leftOut = leftOut_;
  leftOut_ = 0;
  return true;
}

std::optional<LineRateLimit::Clock::time_point> LineRateLimit::CountDue() {
  const std::lock_guard lock(mutex_);
  if (leftOut_ == 0) return std::nullopt;
  return lastAdmitted_ + interval_;
}

std::uint64_t LineRateLimit::TakeDueCount(Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  if (leftOut_ == 0 || now - lastAdmitted_ < interval_) return 0;
  return std::exchange(leftOut_, 0);
}

}  // namespace service
