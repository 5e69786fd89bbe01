// service::ServerEventLog: the HTTP server's events as operator lines in the service's log.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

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
    case CeilingReached:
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
// text escaped onto the line. Each kind of event gets at most one line per interval (a
// second; the ceiling, which a flood reaches at every accept, a minute); the count of the
// lines of a kind left out follows when its quiet spell ends, written by a thread of its
// own, so that it arrives also when no line of that kind comes again.
class ServerEventLog final : public http::ServerEvents {
 public:
  explicit ServerEventLog(LineRateLimit::Clock::duration interval = std::chrono::seconds(1));
  ~ServerEventLog() override;
  ServerEventLog(const ServerEventLog&) = delete;
  ServerEventLog& operator=(const ServerEventLog&) = delete;

  void Report(http::ServerEvent event, std::string_view client, std::string_view reason) override;
  // The I/O threads log without waiting for the file, and each reply waits for what its
  // thread logged: a request's lines then cost one wait, shared with concurrent requests.
  void Serving() override;
  void Replying() override;

 private:
  void writeDueCounts();

  // One per kind of event, indexed by its number.
  std::array<LineRateLimit, kServerEventKinds> limits_;
  std::mutex mutex_;
  std::condition_variable leftOut_;  // a spell began: a count will be due
  bool stopping_ = false;
  std::thread counts_;
};

}  // namespace service
