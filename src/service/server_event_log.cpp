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
    case ServerEvent::AcceptFailed:
      return {"Accepting a connection failed: %s", "failed accepts"};
    case ServerEvent::HandlerFailed:
      break;
  }
  return {"Answered 500 to %s: %s", "answers 500"};
}

// Named for the column that shows the writer of each line: these lines come from the
// HTTP server.
void httpServer(ServerEvent event, std::string_view client, std::string_view reason, std::uint64_t leftOut) {
  const EventLines lines = linesOf(event);
  if (client.empty()) {
    log.Info(lines.line, logging::SingleLine(reason));
  } else {
    log.Info(lines.line, logging::SingleLine(client), logging::SingleLine(reason));
  }
  if (leftOut > 0) log.Info("%d more %s left out since the previous such line", leftOut, lines.leftOut);
}

}  // namespace

void ServerEventLog::Report(ServerEvent event, std::string_view client, std::string_view reason) {
  std::uint64_t leftOut = 0;
  if (!limits_[static_cast<std::size_t>(event)].Admit(LineRateLimit::Clock::now(), leftOut)) return;
  httpServer(event, client, reason, leftOut);
}

void ServerEventLog::Serving() { logging::DeferCommits(); }

void ServerEventLog::Replying() { (void)logging::CommitDeferred(); }

}  // namespace service
