// service::ServerEventLog: the HTTP server's events as operator lines in the service's log.
#pragma once

#include <array>
#include <string_view>

#include "http/server_events.h"
#include "service/line_rate_limit.h"

namespace service {

// Writes each event as one INFO line with the client's address and the reason, client
// text escaped onto the line. Each kind of event gets at most one line per second; the
// next line of a kind after some were left out is followed by their count.
class ServerEventLog final : public http::ServerEvents {
 public:
  void Report(http::ServerEvent event, std::string_view client, std::string_view reason) override;

 private:
  // One per kind of event, in the order of http::ServerEvent.
  std::array<LineRateLimit, 5> limits_;
};

}  // namespace service
