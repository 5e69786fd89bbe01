// service::ServerEventLog: the HTTP server's events as operator lines in the service's log.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "http/server_events.h"
#include "service/line_rate_limit.h"

namespace service {

namespace detail {

// Whether `event` names a kind. The switch lists every kind: the build fails on a kind
// added to the enum and not here (-Wswitch, warnings being errors).
constexpr bool isServerEventKind(http::ServerEvent event) {
  using enum http::ServerEvent;
  switch (event) {
    case Refused:
    case TimedOut:
    case ConnectionCap:
    case AcceptFailed:
    case HandlerFailed:
      return true;
  }
  return false;
}

// The number of kinds, numbered from 0 as the enum numbers them.
constexpr std::size_t countServerEventKinds() {
  std::size_t count = 0;
  while (isServerEventKind(static_cast<http::ServerEvent>(count))) ++count;
  return count;
}

}  // namespace detail

inline constexpr std::size_t kServerEventKinds = detail::countServerEventKinds();

// Writes each event as one INFO line with the client's address and the reason, client
// text escaped onto the line. Each kind of event gets at most one line per second; the
// next line of a kind after some were left out is followed by their count.
class ServerEventLog final : public http::ServerEvents {
 public:
  void Report(http::ServerEvent event, std::string_view client, std::string_view reason) override;
  // The I/O threads log without waiting for the file, and each reply waits for what its
  // thread logged: a request's lines then cost one wait, shared with concurrent requests.
  void Serving() override;
  void Replying() override;

 private:
  // One per kind of event, indexed by its number.
  std::array<LineRateLimit, kServerEventKinds> limits_;
};

}  // namespace service
