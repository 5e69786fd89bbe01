// service::HrsProxyHealth: which HRSProxy addresses are down, so that monitoring hears of each fault once.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace service {

// Event forwarding over many workstations only sees a terminal that is down when the
// Event Log says so; a request per second to a dead HRSProxy must not say it each time.
// So the first failed exchange with an address (at connect, write, length or answer) is
// reported, with the step and its reason, and nothing more until an exchange with that
// address succeeds, which is reported as its recovery. Safe to use from every I/O thread.
class HrsProxyHealth {
 public:
  using Failed = std::function<void(std::string_view address, std::string_view reason)>;
  using Recovered = std::function<void(std::string_view address)>;
  HrsProxyHealth(Failed failed, Recovered recovered) : failed_(std::move(failed)), recovered_(std::move(recovered)) {}

  // One exchange's end: its status (200, or 520 to 524) and, for a failure, its reason.
  // Other statuses (525, a request the HRSProxy never saw) say nothing about the HRSProxy.
  // The reports are made under a lock, in the order of the exchanges' ends.
  void Note(std::string_view address, std::int32_t status, std::string_view reason);

 private:
  Failed failed_;
  Recovered recovered_;
  std::mutex mutex_;
  std::set<std::string, std::less<>> down_;  // only addresses whose last exchange failed
};

}  // namespace service
