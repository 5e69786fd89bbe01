// platform, Windows implementation (selected by src/platform/CMakeLists.txt under WIN32).
#include "platform/os.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <malloc.h>
#include <windows.h>

#include <cstdlib>
#include <ctime>

namespace platform {

namespace {

// The system's text for an error code, without its trailing line break.
std::string errorText(DWORD code) {
  char* buffer = nullptr;
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  std::string text = n != 0 && buffer != nullptr ? std::string(buffer, n) : "error " + std::to_string(code);
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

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

OpenResult OpenReadWriteNoTruncate(const std::string& path) {
  // OPEN_ALWAYS: open, or create when missing; never truncated; writing starts at byte 0.
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {0, base::Error("open " + path + ": " + errorText(::GetLastError()))};
  return {reinterpret_cast<Handle>(h), {}};
}

base::Error WritePieces(Handle handle, std::span<const std::string_view> pieces) {
  // WriteFile has no gather form for ordinary handles: join the pieces, then one write.
  std::string line;
  for (auto piece : pieces) line += piece;
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(reinterpret_cast<HANDLE>(handle), data, chunk, &written, nullptr)) {
      return base::Error("write: " + errorText(::GetLastError()));
    }
    data += written;
    left -= written;
  }
  return {};
}

bool SetConsoleTextAttribute(Handle handle, std::uint16_t attribute) {
  SetConsoleTextAttributeFn fn = consoleTextAttribute();
  return fn != nullptr && fn(reinterpret_cast<HANDLE>(handle), attribute) != 0;
}

void PrepareConsoleTextAttribute() {}  // the lookup itself waits for the first use

[[noreturn]] void Exit(int status) { std::_Exit(status); }

void ReleaseFreeMemory() { ::_heapmin(); }

}  // namespace platform
