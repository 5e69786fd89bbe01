// service::LineRateLimit: at most one log line per interval, and a count of the lines left out.
#include "service/line_rate_limit.h"

namespace service {

bool LineRateLimit::Admit(Clock::time_point now, std::uint64_t& leftOut) {
  const std::lock_guard lock(mutex_);
  if (admittedBefore_ && now - lastAdmitted_ < interval_) {
    ++leftOut_;
    return false;
  }
  admittedBefore_ = true;
  lastAdmitted_ = now;
  leftOut = leftOut_;
  leftOut_ = 0;
  return true;
}

}  // namespace service
