// logging::DayBoundary: finding the next midnight.
#include "logging/day_boundary.h"

#include "logging/time_pattern.h"

namespace logging {

std::chrono::system_clock::time_point DayBoundary::NextMidnight(const Timestamp& time) {
  using namespace std::chrono;
  platform::CivilTime now = CivilTimeOf(time);
  auto intoDay = hours(now.hour) + minutes(now.minute) + seconds(now.second) + nanoseconds(now.nanosecond);
  // 24 hours after the day's start, as the offset stood at `time`; then moved by as much
  // as the offset changed until then.
  auto guess = time.when + duration_cast<system_clock::duration>(hours(24) - intoDay);
  int change = CivilTimeOf({guess, time.zoneOffsetSeconds}).utcOffsetSeconds - now.utcOffsetSeconds;
  auto midnight = guess - seconds(change);
  return midnight > time.when ? midnight : guess;
}

}  // namespace logging
