// logging::Timestamp: a record's point in time with its zone, and the clock timeNow.
#pragma once

#include <chrono>
#include <climits>

namespace logging {

// A point in time together with the zone it is shown in. Records from the clock carry
// kLocalZone: the platform's local zone, looked up only when a template shows the time.
struct Timestamp {
  static constexpr int kLocalZone = INT_MIN;

  std::chrono::system_clock::time_point when{};
  int zoneOffsetSeconds = kLocalZone;  // seconds east of UTC, or kLocalZone
};

using Clock = Timestamp (*)();

// The platform clock: now, in the local zone.
Timestamp platformClock();

// timeNow: the clock that log calls read. Set at start-up (and by Reset) to
// platformClock; tests may replace it before they log, never while other threads log.
extern Clock timeNow;

}  // namespace logging
