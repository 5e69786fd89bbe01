// platform, Windows: running as a service of the service control manager.
//
// The dispatcher call blocks the main thread for the life of the service; the program
// itself runs on the thread the manager starts for the service's main function. The
// service is starting until the program serves (its port is bound), and stopping from a
// stop request until the program has ended: the process then ends through Exit, which
// reports the program's status as the service's.
#include "platform/windows_service.h"

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/os.h"
#include "platform/stop_requests.h"

namespace platform {

namespace {

// How long the manager is told to wait for the next report while the service starts or
// stops, and how often a stop reports its progress (a new checkpoint) meanwhile; without
// progress within the wait the manager would take the service for hung.
constexpr DWORD startWaitHintMs = 10'000;
constexpr DWORD stopWaitHintMs = 3'000;
constexpr std::chrono::seconds stopProgressInterval{1};

std::atomic<bool> asService{false};
// Set while the process runs as a service, until its stop is reported; reports are made
// under the lock, so that none follows STOPPED.
SERVICE_STATUS_HANDLE statusHandle = nullptr;
std::mutex reporting;
DWORD currentState = SERVICE_START_PENDING;

struct ProgramCall {
  int (*program)(int, char**) = nullptr;
  int argc = 0;
  char** argv = nullptr;
};
ProgramCall programCall;

// Under the lock. A program that fails reports its status as a service-specific code.
void report(DWORD state, DWORD checkpoint = 0, int status = 0) {
  if (statusHandle == nullptr) return;
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = state;
  // Pre-shutdown: the system's shutdown waits for the stop as long as the service's
  // pre-shutdown timeout (the MSI sets one that covers the stop's grace), not the 20 s or
  // so that it gives a service at shutdown.
  s.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN : 0;
  if (status != 0) {
    s.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    s.dwServiceSpecificExitCode = static_cast<DWORD>(status);
  }
  s.dwCheckPoint = checkpoint;
  s.dwWaitHint = state == SERVICE_START_PENDING ? startWaitHintMs : state == SERVICE_STOP_PENDING ? stopWaitHintMs : 0;
  ::SetServiceStatus(statusHandle, &s);
  currentState = state;
}

// Runs on a thread of its own from the stop request until the stop is reported.
void reportStopProgress() {
  for (DWORD checkpoint = 2;; ++checkpoint) {
    std::this_thread::sleep_for(stopProgressInterval);
    std::lock_guard lock(reporting);
    if (statusHandle == nullptr) return;
    report(SERVICE_STOP_PENDING, checkpoint);
  }
}

// Reports the stop as begun, unless the service does not serve yet or stops already.
bool beginStopping() {
  std::lock_guard lock(reporting);
  if (currentState != SERVICE_RUNNING || statusHandle == nullptr) return false;
  report(SERVICE_STOP_PENDING, 1);
  return true;
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
  switch (code) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_PRESHUTDOWN:
    case SERVICE_CONTROL_SHUTDOWN:
      // The program stops on its own threads; the stop is reported as pending until the
      // program has ended, and the control handler returns at once, as it must.
      if (beginStopping()) {
        std::thread(reportStopProgress).detach();
        requestStop();
      }
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI serviceMain(DWORD, LPSTR*) {
  // The program takes its options from the command line the service was installed with.
  {
    std::lock_guard lock(reporting);
    statusHandle = ::RegisterServiceCtrlHandlerExA("", control, nullptr);
    if (statusHandle == nullptr) return;
    report(SERVICE_START_PENDING, 1);
  }
  asService = true;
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

bool runningAsService() { return asService; }

void reportServiceRunning() {
  std::lock_guard lock(reporting);
  if (currentState == SERVICE_START_PENDING) report(SERVICE_RUNNING);
}

void reportServiceStopped(int status) {
  std::lock_guard lock(reporting);
  report(SERVICE_STOPPED, 0, status);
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
