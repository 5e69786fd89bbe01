// service::ServerEventLog: the HTTP server's events as operator lines in the service's log.
#include "service/server_event_log.h"

#include "logging/group_commit.h"
#include "logging/single_line.h"
#include "service/service_log.h"

namespace service {

namespace {

using http::ServerEvent;

// The line of each kind of event, with the client's address (where there is one) and the
// reason, and what the lines left out of it are called.
struct EventLines {
  const char* line;
  const char* leftOut;
};

EventLines linesOf(ServerEvent event) {
  switch (event) {
    case ServerEvent::Refused:
      return {"Refused a request from %s with %s", "refusals"};
    case ServerEvent::TimedOut:
      return {"Closed the connection of %s: %s", "closes at a time limit"};
    case ServerEvent::ConnectionCap:
      return {"Closed the connection of %s at once: %s", "closes at the connection bound"};
    case ServerEvent::CeilingReached:
      return {"Connections at their ceiling: %s", "times at the ceiling"};
    case ServerEvent::AcceptFailed:
      return {"Accepting a connection failed: %s", "failed accepts"};
    case ServerEvent::HandlerFailed:
      break;
  }
  return {"Answered 500 to %s: %s", "answers 500"};
}

// Named for the column that shows the writer of each line: these lines come from the
// HTTP server.
void httpServer(ServerEvent event, std::uint64_t leftOut) {
  if (leftOut > 0) log.Info("%d more %s left out since the previous such line", leftOut, linesOf(event).leftOut);
}
void httpServer(ServerEvent event, std::string_view client, std::string_view reason, std::uint64_t leftOut) {
  const EventLines lines = linesOf(event);
  if (client.empty()) {
    log.Info(lines.line, logging::SingleLine(reason));
  } else {
    log.Info(lines.line, logging::SingleLine(client), logging::SingleLine(reason));
  }
  httpServer(event, leftOut);
}

// A flood reaches the ceiling at every accept: its line comes at most once a minute.
LineRateLimit::Clock::duration intervalOf(ServerEvent event, LineRateLimit::Clock::duration interval) {
  return event == ServerEvent::CeilingReached ? std::chrono::minutes(1) : interval;
}

template <std::size_t... Kind>
std::array<LineRateLimit, sizeof...(Kind)> limitsOf(LineRateLimit::Clock::duration interval,
                                                    std::index_sequence<Kind...>) {
  return {LineRateLimit(intervalOf(static_cast<ServerEvent>(Kind), interval))...};
}

}  // namespace

ServerEventLog::ServerEventLog(LineRateLimit::Clock::duration interval)
    : limits_(limitsOf(interval, std::make_index_sequence<kServerEventKinds>())),
      counts_([this] { writeDueCounts(); }) {}

ServerEventLog::~ServerEventLog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  leftOut_.notify_one();
  counts_.join();
}

void ServerEventLog::Report(ServerEvent event, std::string_view client, std::string_view reason) {
  std::uint64_t leftOut = 0;
  if (!limits_[static_cast<std::size_t>(event)].Admit(LineRateLimit::Clock::now(), leftOut)) {
    if (leftOut == 1) {
      // Under the lock, so that the writer of the counts, between looking and waiting,
      // cannot miss it.
      std::lock_guard lock(mutex_);
      leftOut_.notify_one();
    }
    return;
  }
  httpServer(event, client, reason, leftOut);
}

// Sleeps until the first count is due, writes every count due then, and sleeps again.
void ServerEventLog::writeDueCounts() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    std::optional<LineRateLimit::Clock::time_point> due;
    for (LineRateLimit& limit : limits_) {
      std::optional<LineRateLimit::Clock::time_point> at = limit.CountDue();
      if (at && (!due || *at < *due)) due = at;
    }
    if (!due) {
      leftOut_.wait(lock);
      continue;
    }
    // Woken before, by a spell of another kind or the end: look again.
    if (leftOut_.wait_until(lock, *due) == std::cv_status::no_timeout) continue;
    lock.unlock();
    const LineRateLimit::Clock::time_point now = LineRateLimit::Clock::now();
    for (std::size_t kind = 0; kind < limits_.size(); ++kind) {
      httpServer(static_cast<ServerEvent>(kind), limits_[kind].TakeDueCount(now));
    }
    lock.lock();
  }
}

void ServerEventLog::Serving() { logging::DeferCommits(); }

void ServerEventLog::Replying() { (void)logging::CommitDeferred(); }

}  // namespace service
