// logging::DayBoundary: the end of the day of the last date line, so that each record's
// time is tested against it with one atomic load.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

#include "logging/timestamp.h"

namespace logging {

class DayBoundary {
 public:
  // Whether the time lies past the day marked last; true before the first mark.
  bool Passed(const Timestamp& time) const {
    return time.when.time_since_epoch().count() >= end_.load(std::memory_order_acquire);
  }

  // Makes the day of `time` the one marked: the boundary moves to its end.
  void Mark(const Timestamp& time) {
    end_.store(NextMidnight(time).time_since_epoch().count(), std::memory_order_release);
  }

  // The first midnight after `time` in its zone. A day of 23 or 25 hours (a change of
  // the local zone's offset) ends at its real midnight too.
  static std::chrono::system_clock::time_point NextMidnight(const Timestamp& time);

 private:
  std::atomic<std::chrono::system_clock::rep> end_{std::numeric_limits<std::chrono::system_clock::rep>::min()};
};

}  // namespace logging
