// platform, Windows: running as a service of the service control manager.
//
// The dispatcher call blocks the main thread for the life of the service; the program
// itself runs on the thread the manager starts for the service's main function. The
// program never ends by itself while it serves, so a stop request is answered at once,
// the stop reported, and the process ended when the dispatcher returns in the main thread.
#include "platform/windows_service.h"

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/os.h"

namespace platform {

namespace {

// Set while the process runs as a service, until its stop is reported.
std::atomic<SERVICE_STATUS_HANDLE> statusHandle{nullptr};

struct ProgramCall {
  int (*program)(int, char**) = nullptr;
  int argc = 0;
  char** argv = nullptr;
};
ProgramCall programCall;

void report(DWORD state, int status) {
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = state;
  s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  if (status != 0) {
    s.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    s.dwServiceSpecificExitCode = static_cast<DWORD>(status);
  }
  s.dwWaitHint = state == SERVICE_STOP_PENDING ? 3000 : 0;
  ::SetServiceStatus(statusHandle.load(), &s);
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
  switch (code) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // Reported from here, the stop lets the dispatcher return, which ends the process.
      reportServiceStopped(0);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI serviceMain(DWORD, LPSTR*) {
  // The program takes its options from the command line the service was installed with.
  statusHandle = ::RegisterServiceCtrlHandlerExA("", control, nullptr);
  if (statusHandle == nullptr) return;
  report(SERVICE_RUNNING, 0);
  Exit(programCall.program(programCall.argc, programCall.argv));
}

// Whether the process was started by the service control manager (services.exe). Asking
// the dispatcher alone would tell the same, but under Wine a process that no manager
// started waits about ten seconds for its answer.
bool startedByServiceManager() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return true;  // unknown: let the dispatcher decide
  const DWORD self = ::GetCurrentProcessId();
  DWORD parent = 0;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  bool byManager = false;
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == parent) byManager = ::_stricmp(entry.szExeFile, "services.exe") == 0;
  }
  ::CloseHandle(snapshot);
  return byManager;
}

}  // namespace

void reportServiceStopped(int status) {
  static std::mutex reporting;
  std::lock_guard lock(reporting);
  if (statusHandle.load() == nullptr) return;
  report(SERVICE_STOPPED, status);
  statusHandle = nullptr;
}

int RunAsServiceOrProgram(int (*program)(int, char**), int argc, char** argv) {
  programCall = {program, argc, argv};
  char name[] = "";  // ignored for a service that has its process to itself
  const SERVICE_TABLE_ENTRYA table[] = {{name, serviceMain}, {nullptr, nullptr}};
  // Returns once the service has stopped; the program may still be serving on its thread.
  if (startedByServiceManager() && ::StartServiceCtrlDispatcherA(table)) Exit(0);
  // Not started by the service control manager (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT):
  // the console program.
  return program(argc, argv);
}

}  // namespace platform
