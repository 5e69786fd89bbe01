// platform, Windows implementation (selected by src/platform/CMakeLists.txt under WIN32).
#include "platform/os.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <sddl.h>
#include <ntsecapi.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/before_exit.h"
#include "platform/stop_requests.h"
#include "platform/windows_service.h"
#include "platform/windows_text.h"

namespace platform {

namespace {

using SetConsoleTextAttributeFn = BOOL(WINAPI*)(HANDLE, WORD);

// SetConsoleTextAttribute of kernel32.dll, looked up by name on first use (once).
SetConsoleTextAttributeFn consoleTextAttribute() {
  static const SetConsoleTextAttributeFn fn = []() -> SetConsoleTextAttributeFn {
    HMODULE kernel32 = ::LoadLibraryW(L"kernel32.dll");
    if (kernel32 == nullptr) return nullptr;
    return reinterpret_cast<SetConsoleTextAttributeFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel32, "SetConsoleTextAttribute")));
  }();
  return fn;
}

// Reads one class of the process token's information into `buffer`; false when it cannot.
bool readProcessToken(TOKEN_INFORMATION_CLASS what, std::vector<unsigned char>& buffer) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  ::GetTokenInformation(token, what, nullptr, 0, &size);
  buffer.resize(size);
  const bool read = size != 0 && ::GetTokenInformation(token, what, buffer.data(), size, &size);
  ::CloseHandle(token);
  return read;
}

std::optional<std::string> sidText(PSID sid) {
  char* text = nullptr;
  if (!::ConvertSidToStringSidA(sid, &text)) return std::nullopt;
  std::string result = text;
  ::LocalFree(text);
  return result;
}

// The service's own SID (NT SERVICE\<name>, "S-1-5-80-" and five numbers), which the token
// of a service carries when its SID type is unrestricted; not S-1-5-80-0, which every
// service carries.
std::optional<std::string> serviceSid() {
  std::vector<unsigned char> buffer;
  if (!readProcessToken(TokenGroups, buffer)) return std::nullopt;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    if ((groups->Groups[i].Attributes & SE_GROUP_ENABLED) == 0) continue;
    std::optional<std::string> sid = sidText(groups->Groups[i].Sid);
    if (sid && sid->starts_with("S-1-5-80-") && *sid != "S-1-5-80-0") return sid;
  }
  return std::nullopt;
}

// Whom this process's private files are for, as a SID string: the service itself when it
// has a SID of its own, so that no other service of its account (LocalService) can open
// them; else the account this process runs as ("S-1-5-21-..."). Nothing when the process
// token cannot tell.
std::optional<std::string> processAccountSid() {
  if (std::optional<std::string> service = serviceSid()) return service;
  std::vector<unsigned char> user;
  if (!readProcessToken(TokenUser, user)) return std::nullopt;
  return sidText(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
}

// The security descriptor of a new log file: full access for this process's account (or
// its service SID), Administrators (BA) and SYSTEM (SY), and nothing inherited from the
// folder ("P"), whose access list on ProgramData lets every user read. The account is named
// by its SID rather than as the owner, because an elevated administrator's files belong to
// Administrators.
class PrivateFileDescriptor {
 public:
  PrivateFileDescriptor() {
    std::optional<std::string> sid = processAccountSid();
    if (!sid) {
      err_ = base::Error("cannot read the process's account: " + SystemErrorText(::GetLastError()));
      return;
    }
    std::string sddl = "D:P(A;;FA;;;" + *sid + ")(A;;FA;;;BA)(A;;FA;;;SY)";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                                 &descriptor_, nullptr)) {
      err_ = base::Error("cannot build the access list: " + SystemErrorText(::GetLastError()));
    }
  }
  ~PrivateFileDescriptor() {
    if (descriptor_ != nullptr) ::LocalFree(descriptor_);
  }
  PrivateFileDescriptor(const PrivateFileDescriptor&) = delete;
  PrivateFileDescriptor& operator=(const PrivateFileDescriptor&) = delete;

  const base::Error& err() const { return err_; }
  SECURITY_ATTRIBUTES attributes() const {
    return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE};
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  base::Error err_;
};

// Why the file open under the handle is not one the log may write to, or nothing when it
// is: a file on a disk that is no reparse point (a link to another file or folder).
std::optional<std::string_view> refusal(HANDLE file) {
  if (::GetFileType(file) != FILE_TYPE_DISK) return "not a regular file";
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return "a link (reparse point), which is not followed";
  }
  return std::nullopt;
}

base::Error writeAll(HANDLE handle, std::string_view text) {
  while (!text.empty()) {
    DWORD chunk = text.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(text.size());
    DWORD written = 0;
    if (!::WriteFile(handle, text.data(), chunk, &written, nullptr)) {
      return base::Error("write: " + SystemErrorText(::GetLastError()));
    }
    text.remove_prefix(written);
  }
  return {};
}


// Ctrl+C and Ctrl+Break stop the program. Closing the console ends the process as soon as
// this returns (or after a few seconds), so that case returns only with the process's end:
// the stop has those seconds to finish.
BOOL WINAPI consoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      requestStop();
      return TRUE;
    case CTRL_CLOSE_EVENT:
      requestStop();
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

int ProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

std::string ProgramName() {
  // argv[0] as the command line gave it, which the C runtime keeps in __argv.
  std::string path = __argv != nullptr && __argv[0] != nullptr ? __argv[0] : "";
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

CivilTime LocalTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto since = when.time_since_epoch();
  auto secs = floor<seconds>(since);
  __time64_t t = static_cast<__time64_t>(secs.count());
  std::tm tm{};
  _localtime64_s(&tm, &t);
  std::tm asUtc = tm;
  CivilTime c;
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  c.hour = tm.tm_hour;
  c.minute = tm.tm_min;
  c.second = tm.tm_sec;
  c.nanosecond = static_cast<int>(duration_cast<nanoseconds>(since - secs).count());
  // The local clock read as if it were UTC, less the real instant: the zone's offset.
  c.utcOffsetSeconds = static_cast<int>(_mkgmtime64(&asUtc) - t);
  return c;
}

std::optional<std::string> LookupEnvIgnoreCase(std::string_view name) {
  // The Windows environment is searched without regard to case already.
  std::string key(name);
  DWORD size = ::GetEnvironmentVariableA(key.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::string value(size, '\0');
  DWORD length = ::GetEnvironmentVariableA(key.c_str(), value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

Handle StandardOutput() { return reinterpret_cast<Handle>(::GetStdHandle(STD_OUTPUT_HANDLE)); }
Handle StandardError() { return reinterpret_cast<Handle>(::GetStdHandle(STD_ERROR_HANDLE)); }

OpenResult OpenForAppend(const std::string& path) {
  PrivateFileDescriptor descriptor;
  if (descriptor.err()) {
    return {0, 0, base::Error("open " + path + ": " + descriptor.err().Text())};
  }
  SECURITY_ATTRIBUTES attributes = descriptor.attributes();
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end. OPEN_ALWAYS
  // creates a missing file with the descriptor and leaves an existing one's alone.
  // FILE_SHARE_DELETE lets the rotation rename the file while it is open, and an operator
  // move or delete it: RotatingFile notices that and opens the file at the path anew.
  // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction itself rather than its
  // target, so that the check below refuses it.
  HANDLE h = ::CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return {0, 0, base::Error("open " + path + ": " + SystemErrorText(::GetLastError()))};
  }
  if (std::optional<std::string_view> refused = refusal(h)) {
    ::CloseHandle(h);
    return {0, 0, base::Error("open " + path + ": " + std::string(*refused))};
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size)) {
    base::Error err("size of " + path + ": " + SystemErrorText(::GetLastError()));
    ::CloseHandle(h);
    return {0, 0, std::move(err)};
  }
  return {reinterpret_cast<Handle>(h), static_cast<std::uint64_t>(size.QuadPart), {}};
}

void Close(Handle handle) { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

FileAtPath CheckFileAtPath(Handle handle, const std::string& path) {
  HANDLE open = reinterpret_cast<HANDLE>(handle);
  FILE_STANDARD_INFO standard{};
  if (::GetFileInformationByHandleEx(open, FileStandardInfo, &standard, sizeof standard) &&
      standard.DeletePending) {
    return FileAtPath::DeletedButNamed;
  }
  BY_HANDLE_FILE_INFORMATION openInfo{};
  if (!::GetFileInformationByHandle(open, &openInfo)) return FileAtPath::Same;
  // No access asked and every sharing granted: looking costs nobody else an open or a rename.
  HANDLE named = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? FileAtPath::Gone : FileAtPath::Same;
  }
  BY_HANDLE_FILE_INFORMATION namedInfo{};
  BOOL known = ::GetFileInformationByHandle(named, &namedInfo);
  ::CloseHandle(named);
  if (!known) return FileAtPath::Same;
  bool same = namedInfo.dwVolumeSerialNumber == openInfo.dwVolumeSerialNumber &&
              namedInfo.nFileIndexHigh == openInfo.nFileIndexHigh &&
              namedInfo.nFileIndexLow == openInfo.nFileIndexLow;
  return same ? FileAtPath::Same : FileAtPath::Gone;
}

bool PathExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

base::Error RenameFile(const std::string& from, const std::string& to) {
  if (!::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return base::Error("rename " + from + " to " + to + ": " + SystemErrorText(::GetLastError()));
  }
  return {};
}

base::Error WritePieces(Handle handle, std::span<const std::string_view> pieces) {
  // WriteFile has no gather form for ordinary handles: join the pieces, then one write.
  std::string line;
  for (auto piece : pieces) line += piece;
  return writeAll(reinterpret_cast<HANDLE>(handle), line);
}

bool SetConsoleTextAttribute(Handle handle, std::uint16_t attribute) {
  SetConsoleTextAttributeFn fn = consoleTextAttribute();
  if (fn == nullptr) return false;
  return fn(reinterpret_cast<HANDLE>(handle), attribute) != 0;
}

void PrepareConsoleTextAttribute() {}  // the lookup itself waits for the first use

void PrepareConsole() {
  // Bytes as written: the C runtime's text mode would turn each \n into \r\n.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
  // With QuickEdit on, a selection in the window holds every write to the console.
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(input, &mode)) {
    ::SetConsoleMode(input, (mode & ~DWORD{ENABLE_QUICK_EDIT_MODE}) | ENABLE_EXTENDED_FLAGS);
  }
}

// Windows sockets are not counted against the C runtime's file limit.
std::optional<std::uint64_t> RaiseOpenDescriptorLimit(std::uint64_t /*wanted*/) { return std::nullopt; }
std::optional<std::uint64_t> OpenDescriptorCount() { return std::nullopt; }

base::Error PrepareListeningSocket(std::uintptr_t socket) {
  BOOL on = TRUE;
  if (::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    return base::Error("setsockopt: " + SystemErrorText(static_cast<DWORD>(::WSAGetLastError())));
  }
  return {};
}

StopTokens TakeStopRequests() {
  // A service has no console of its own; the manager's controls stop it.
  if (!runningAsService()) ::SetConsoleCtrlHandler(consoleControl, TRUE);
  return stopTokens();
}

void ReportServing() { reportServiceRunning(); }

base::Error RandomBytes(std::span<std::uint8_t> bytes) {
  // RtlGenRandom in chunks, as it takes a ULONG length.
  for (std::size_t at = 0; at < bytes.size();) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - at, 1u << 20));
    if (!RtlGenRandom(bytes.data() + at, chunk)) return base::Error("RtlGenRandom failed");
    at += chunk;
  }
  return {};
}

[[noreturn]] void Exit(int status) {
  // A service ends through the program's thread and through the dispatcher's return on the
  // main thread, which follows the stop's report: the first one's status stands, and the
  // other waits for the end it began.
  static std::atomic_flag exiting;
  if (exiting.test_and_set()) {
    for (;;) ::Sleep(INFINITE);
  }
  runBeforeExit();
  reportServiceStopped(status);
  std::_Exit(status);
}

unsigned UsableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  // A process whose threads span several processor groups gets a mask of 0.
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

void ReleaseFreeMemory() { ::_heapmin(); }

void OnFork(void (*)(), void (*)(), void (*)()) {}

void ReturnLargeBlocksWhenFreed() {}

}  // namespace platform
