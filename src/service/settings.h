// service::Settings: the process-wide settings, written during start-up and read by the handlers.
#pragma once

#include <optional>
#include <string>

#include "platform/session_lookup.h"
#include "service/hrsproxy_routes.h"

namespace service {

struct Settings {
  std::string hrsproxy = "127.0.0.1:7500";  // option "hrsproxy": where the HRSProxy listens
  std::string http_bind = "127.0.0.1:7501";  // option "bind": where this service listens
  std::string logfile;                       // full path of the log file, set by the log set-up
  std::string hrsproxy_routes;               // option "hrsproxy-routes": the routing file, if any
  std::optional<HrsProxyRoutes> routes;      // its rules, read at start; nothing: `hrsproxy` for all
  const platform::SessionLookup* sessions = nullptr;  // with routes: who is behind a loopback socket
  // Instead of serving: option "check" runs the self-check, option "export-log" writes the
  // log without its XML to the file it names.
  bool check = false;
  std::string export_log;
};

}  // namespace service
