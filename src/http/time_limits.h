// http::TimeLimits: how long a client's connection may keep the server waiting at each step,
// and how long its request may hold up the server's stop.
#pragma once

#include <chrono>
#include <cstddef>

namespace http {

// A header must keep arriving at this rate after its first second (within the header
// limit), so that no connection holds its place by sending a byte now and then. Fixed, not
// scaled with the limits: it describes clients, and a real one sends its header at once.
inline constexpr std::size_t headerMinBytesPerSecond = 500;
inline constexpr std::chrono::milliseconds headerRateGrace{1'000};

// Each limit but the stop's grace closes the connection when it passes. None of those runs
// while a handler works: a request that waits for the HRSProxy is bounded by that
// exchange's own limits.
struct TimeLimits {
  // No request in progress: before the first request and between requests.
  std::chrono::milliseconds idle{30'000};
  // From a request's first byte to the end of its header.
  std::chrono::milliseconds header{30'000};
  // Reading a body or writing a reply: the longest time in which no byte moves.
  std::chrono::milliseconds progress{30'000};
  // After a reply that closes the connection, input still arriving is read and dropped
  // this long, so that closing does not reset the connection before the client has read
  // the reply.
  std::chrono::milliseconds drain{2'000};
  // When the server is asked to stop, requests in progress have this long to end with their
  // reply; whatever is still open then is cut.
  std::chrono::milliseconds stopGrace{30'000};

  // Every limit multiplied by factor (the black-box tests shorten them; see main).
  TimeLimits scaledBy(double factor) const {
    const auto scale = [factor](std::chrono::milliseconds limit) {
      return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(limit.count()) * factor));
    };
    return {scale(idle), scale(header), scale(progress), scale(drain), scale(stopGrace)};
  }
};

}  // namespace http
