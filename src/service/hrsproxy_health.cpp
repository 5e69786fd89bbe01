// service::HrsProxyHealth: a fault reported once per address, and its recovery.
#include "service/hrsproxy_health.h"

#include "logging/printf.h"

namespace service {

void HrsProxyHealth::Note(std::string_view address, std::int32_t status, std::string_view reason) {
  const bool terminalFault = status >= 520 && status <= 524;
  if (status != 200 && !terminalFault) return;
  // Reported under the lock, so that a fault and its recovery reach the Event Log in the
  // order in which the exchanges ended.
  std::lock_guard lock(mutex_);
  const auto found = down_.find(address);
  if (terminalFault && found == down_.end()) {
    down_.emplace(address);
    // The reason may quote the HRSProxy's bytes (an invalid length field): one line.
    std::string line;
    logging::AppendEscaped(line, reason);
    failed_(address, line);
  } else if (status == 200 && found != down_.end()) {
    down_.erase(found);
    recovered_(address);
  }
}

}  // namespace service
