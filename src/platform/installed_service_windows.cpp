// platform, Windows: a service's state and start type, as the service control manager shows them.
#include "platform/os.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace platform {

namespace {

// Asks the service control manager about one service and turns its answer into the portable
// InstalledService. The query opens the manager, then the service, reads the status and the
// configuration, and maps their Windows codes to the enums. Any failed step but the delayed-start
// one ends it with an error naming that step. Both handles close themselves on every return, the
// service's before the manager's.
struct ServiceHandleCloser {
  void operator()(SC_HANDLE handle) const { ::CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;

// Call it straight after the failed call: another API call may overwrite the thread's last error.
// Error 5 from OpenService reads "OpenService: error 5".
base::Error managerError(const char* step) {
  return base::Error(std::string(step) + ": error " + std::to_string(::GetLastError()));
}

InstalledService::State stateOf(DWORD state) {
  using State = InstalledService::State;
  switch (state) {
    case SERVICE_STOPPED: return State::Stopped;
    case SERVICE_START_PENDING: return State::StartPending;
    case SERVICE_STOP_PENDING: return State::StopPending;
    case SERVICE_RUNNING: return State::Running;
    case SERVICE_CONTINUE_PENDING: return State::ContinuePending;
    case SERVICE_PAUSE_PENDING: return State::PausePending;
    case SERVICE_PAUSED: return State::Paused;
    default: return State::Unknown;
  }
}

InstalledService::StartType startTypeOf(const QUERY_SERVICE_CONFIGW& config, bool delayed) {
  using StartType = InstalledService::StartType;
  switch (config.dwStartType) {
    // The delayed flag counts only here: a service started on demand is Manual even with the flag
    // set.
    case SERVICE_AUTO_START: return delayed ? StartType::DelayedAutomatic : StartType::Automatic;
    case SERVICE_DEMAND_START: return StartType::Manual;
    case SERVICE_DISABLED: return StartType::Disabled;
    default: return StartType::Other;
  }
}

// A delayed automatic start is a setting apart from the start type; a system that cannot
// tell (Wine) gives a plain automatic start.
bool delayedStart(SC_HANDLE service) {
  SERVICE_DELAYED_AUTO_START_INFO info{};
  DWORD needed = 0;
  return ::QueryServiceConfig2W(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, reinterpret_cast<BYTE*>(&info),
                                sizeof info, &needed) &&
         info.fDelayedAutostart;
}

}  // namespace

ServiceQuery QueryInstalledService(std::string_view name) {
  const ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return {InstalledService{}, managerError("OpenSCManager")};
  // Widens byte by byte, so a UTF-8 "é" would become two wrong characters.
  const std::wstring wideName(name.begin(), name.end());  // service names here are ASCII
  const ServiceHandle service(::OpenServiceW(manager.get(), wideName.c_str(), SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
  if (!service) {
    // A missing service is an answer, not an error: the result holds a service with installed
    // false, unlike the empty optional of POSIX.
    if (::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return {InstalledService{}, {}};
    return {InstalledService{}, managerError("OpenService")};
  }
  SERVICE_STATUS status{};
  if (!::QueryServiceStatus(service.get(), &status)) return {InstalledService{}, managerError("QueryServiceStatus")};
  // The first call has no buffer and fails on purpose; it only sets needed to the size of the
  // structure plus the strings behind it.
  DWORD needed = 0;
  ::QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (needed == 0 || !::QueryServiceConfigW(service.get(), config, needed, &needed)) {
    return {InstalledService{}, managerError("QueryServiceConfig")};
  }
  InstalledService found;
  found.installed = true;
  found.state = stateOf(status.dwCurrentState);
  found.startType = startTypeOf(*config, delayedStart(service.get()));
  return {found, {}};
}

}  // namespace platform
