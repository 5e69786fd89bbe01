// platform: the operating-system calls of the service, behind one small interface.
// os_posix.cpp implements it for Linux and other POSIX systems, os_windows.cpp for Windows;
// the rest of the program calls only what is declared here.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"

namespace platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// A stream's platform handle: a file descriptor on POSIX, a HANDLE on Windows.
using Handle = std::uintptr_t;

int ProcessId();

// The last element of the path by which the program was started (argv[0]).
std::string ProgramName();

// A point in time broken down in a zone, with the zone's offset east of UTC.
struct CivilTime {
  int year = 0, month = 0, day = 0;       // month 1..12, day 1..31
  int hour = 0, minute = 0, second = 0;   // 24-hour clock
  int nanosecond = 0;                     // 0..999999999
  int utcOffsetSeconds = 0;
};

// `when` in the platform's local zone.
CivilTime LocalTime(std::chrono::system_clock::time_point when);

// The value of an environment variable whose name equals `name` without regard to case
// (the first such variable wins); nothing when there is none.
std::optional<std::string> LookupEnvIgnoreCase(std::string_view name);

Handle StandardOutput();
Handle StandardError();

// Opens a file for appending: every write goes to its end. A missing file is created,
// readable and writable by the creating account only (POSIX: mode 0600; Windows: a
// security descriptor for the creating account, or a service's own SID, Administrators
// and SYSTEM); a file that exists keeps its permissions. Folders are not created. `size`
// is the file's length when it was opened. On Windows the file may be renamed while it is
// open.
// What another program may have put at the path is refused with an error, so that the
// lines never go elsewhere and the open never waits: a symbolic link (Windows: a reparse
// point), whether or not its target exists; anything but a regular file (a FIFO, a
// device); on POSIX, a file that belongs to another account.
struct OpenResult {
  Handle handle = 0;
  std::uint64_t size = 0;
  base::Error err;
};
OpenResult OpenForAppend(const std::string& path);

void Close(Handle handle);

// Where the file open under a handle stands against a path: still the file the path names;
// gone from it (the path names no file or another one: the file was moved, deleted or
// replaced); or deleted but still named (Windows keeps a file deleted while open under its
// name until its last handle closes, and no new file can take that name before). A check
// that cannot tell says Same, so that no error of the check itself replaces a good file.
enum class FileAtPath { Same, Gone, DeletedButNamed };
FileAtPath CheckFileAtPath(Handle handle, const std::string& path);

// Whether anything (a file, a folder) exists under the path.
bool PathExists(const std::string& path);

// Renames `from` to `to`, replacing a file that `to` names.
base::Error RenameFile(const std::string& from, const std::string& to);

// Writes the pieces, one after another, with as few write calls as the platform allows:
// on POSIX one writev per 64 pieces, repeated only for what a partial write left over.
base::Error WritePieces(Handle handle, std::span<const std::string_view> pieces);

// Sets the console text attribute (Windows console bits: 1 blue, 2 green, 4 red,
// 8 intensity) for what is written next to the handle. On Windows: SetConsoleTextAttribute
// of kernel32.dll, looked up by name on first use. Elsewhere: the equivalent ANSI colour
// sequence when the handle is a terminal (7, the console's default, resets the colours);
// false when the handle is not a terminal or the call fails.
bool SetConsoleTextAttribute(Handle handle, std::uint16_t attribute);

// Prepares the lookup of SetConsoleTextAttribute without doing it (nothing to do on POSIX).
void PrepareConsoleTextAttribute();

// How many processor cores the process may run on: those of its affinity mask (Linux:
// sched_getaffinity; Windows: the process affinity mask), which a launcher such as taskset
// or a job object may narrow to fewer than the machine has. At least 1; the machine's count
// where the mask cannot be read.
unsigned UsableCores();

// Hands the memory the allocator holds free back to the system, after a burst of work
// has ended (glibc keeps it in every thread's arena otherwise); call it on every thread
// that took part. Best effort: no result.
void ReleaseFreeMemory();

// Makes every large block (a request body, an answer, a dump) take pages of its own that
// go back to the system when it is freed. glibc otherwise raises its threshold for that
// after the first large block is freed, and keeps later ones in the heap, so that the
// resident size at rest follows the last burst of large answers. Call at start, before
// any thread runs. Nothing to do on Windows, whose heap already does so.
void ReturnLargeBlocksWhenFreed();

// Prepares standard output and error at start: they pass bytes unchanged (no line-end
// translation), and one whose reader has gone (a closed pipe, a supervisor that ended) only
// fails its writes: on POSIX SIGPIPE is ignored, which would otherwise end the process (and
// so is SIGXFSZ, so that a file size limit fails the log's writes like a full disk), and
// a standard stream closed at start is opened on /dev/null, so no file takes its place. On
// Windows the console also shows UTF-8, and its QuickEdit mode is switched off, so that a
// click into the window does not hold the program's output.
void PrepareConsole();

// The process's limit on open descriptors (files and sockets together), first raised
// towards `wanted` as far as the system allows: on POSIX the soft RLIMIT_NOFILE, up to the
// hard limit and never lowered. Nothing where sockets count against no such limit (Windows).
std::optional<std::uint64_t> RaiseOpenDescriptorLimit(std::uint64_t wanted);

// How many descriptors the process holds open now; nothing where the platform keeps no
// such count (Windows, whose sockets are not limited by it).
std::optional<std::uint64_t> OpenDescriptorCount();

// Sets what a listening socket (its native handle) needs before bind: its address can be
// taken again right after the program ends, yet no second socket can share it while it
// listens. SO_REUSEADDR on POSIX; SO_EXCLUSIVEADDRUSE on Windows, where SO_REUSEADDR would
// let another program bind the same port and take the connections.
base::Error PrepareListeningSocket(std::uintptr_t socket);

// Why binding a listening socket failed, in terms an administrator can act on: the port
// is held by another program (named, with its process id, where the system tells it), it
// lies inside a range the system reserves (Windows: Hyper-V and WinNAT exclude ranges, and
// a bind there fails with WSAEACCES while no program listens), or the address belongs to
// no interface of this machine. Unknown for every other error.
struct ProcessInfo {
  int id = 0;
  std::string name;  // the program's file name: "hrsproxy-standin.exe", "nginx"
};
struct BindFailure {
  enum class Cause { Unknown, PortInUse, PortReserved, AddressNotLocal };
  Cause cause = Cause::Unknown;
  std::optional<ProcessInfo> owner;  // PortInUse only
};
BindFailure ExplainBindFailure(std::error_code bindError, std::uint16_t port);

// The service's entries in the Windows Event Log (the Application log, source
// selvano-gkt-proxy, whose texts the program's message table holds; `texts` fill their
// places: Started the listen address and the HRSProxy, Stopped the listen address,
// StartFailed and LogFileProblem one text each, HrsProxyFailed the HRSProxy's address and
// the failed step with its reason, HrsProxyRecovered the address). Written only while the
// process runs as a Windows service: a console program and POSIX write none. Best effort:
// no result.
enum class ServiceEvent { Started, Stopped, StartFailed, LogFileProblem, HrsProxyFailed, HrsProxyRecovered };
void ReportServiceEvent(ServiceEvent event, std::initializer_list<std::string_view> texts);

// A Windows service as the service control manager shows it, for the self-check.
struct InstalledService {
  enum class State { Stopped, StartPending, StopPending, Running, ContinuePending, PausePending, Paused, Unknown };
  enum class StartType { Automatic, DelayedAutomatic, Manual, Disabled, Other };
  bool installed = false;  // the fields below only when it is
  State state = State::Unknown;
  StartType startType = StartType::Other;
};
// The service of that name; nothing where the platform has no such services (POSIX), or
// an error when the manager cannot be asked.
struct ServiceQuery {
  std::optional<InstalledService> service;
  base::Error err;
};
ServiceQuery QueryInstalledService(std::string_view name);

// Fills `bytes` from the system's source of cryptographic randomness (getrandom on Linux,
// RtlGenRandom on Windows).
base::Error RandomBytes(std::span<std::uint8_t> bytes);

// Runs program(argc, argv) and returns its status. On Windows the process first offers
// itself to the service control manager: started by it, the program runs as the service
// (reported as starting until ReportServing, and as stopped when the process ends through
// Exit); otherwise it runs as it is.
int RunAsServiceOrProgram(int (*program)(int, char**), int argc, char** argv);

// The process's requests to stop: SIGINT or SIGTERM on POSIX; on Windows the service
// control manager's stop, pre-shutdown or shutdown for the service (reported as stopping,
// with progress, until the process ends), and Ctrl+C, Ctrl+Break or the closing of its
// console for a console program. The first request stops `first`; any later one `again`.
struct StopTokens {
  std::stop_token first;
  std::stop_token again;
};

// Starts taking the requests to stop, and returns their tokens. Call it once, before the
// program starts a thread of its own: on POSIX the two signals are then blocked in every
// thread but the one that waits for them.
StopTokens TakeStopRequests();

// Tells the system that the program serves now: the Windows service reports RUNNING, and
// takes stop requests from then on. Nothing on POSIX.
void ReportServing();

// Ends the process at once with the status: no destructors, no atexit handlers. The hooks
// set with BeforeExit run first (the log file writes what is pending, the log's console
// what is queued), and a Windows service reports that it stopped.
[[noreturn]] void Exit(int status);

// Adds to what Exit runs before the process ends, in the order the hooks were added; a
// few for the process (the log's destinations), each added once.
void BeforeExit(void (*hook)());

// Runs `prepare` in the thread that forks before a fork, `parent` in it afterwards and
// `child` in the new process (pthread_atfork); nothing on Windows, which has no fork.
void OnFork(void (*prepare)(), void (*parent)(), void (*child)());

}  // namespace platform
