// platform, POSIX implementation: Linux and other Unix-like systems.
#include "platform/os.h"

#include "base/ascii.h"
#include "platform/before_exit.h"
#include "platform/stop_requests.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>
#include <utility>

extern char** environ;

namespace platform {

int ProcessId() { return static_cast<int>(::getpid()); }

std::string ProgramName() {
  // argv[0] is the first NUL-terminated element of /proc/self/cmdline (Linux); glibc keeps
  // the same text as program_invocation_name, which works where /proc is missing.
  std::string path;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  if (cmdline) std::getline(cmdline, path, '\0');
#ifdef __GLIBC__
  if (path.empty() && program_invocation_name != nullptr) path = program_invocation_name;
#endif
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

CivilTime LocalTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto since = when.time_since_epoch();
  auto secs = floor<seconds>(since);
  std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  ::localtime_r(&t, &tm);
  CivilTime c;
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  c.hour = tm.tm_hour;
  c.minute = tm.tm_min;
  c.second = tm.tm_sec;
  c.nanosecond = static_cast<int>(duration_cast<nanoseconds>(since - secs).count());
  c.utcOffsetSeconds = static_cast<int>(tm.tm_gmtoff);
  return c;
}

std::optional<std::string> LookupEnvIgnoreCase(std::string_view name) {
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq != name.size()) continue;
    if (base::ascii::equalsIgnoringCase(entry.substr(0, eq), name)) return std::string(entry.substr(eq + 1));
  }
  return std::nullopt;
}

Handle StandardOutput() { return STDOUT_FILENO; }
Handle StandardError() { return STDERR_FILENO; }

namespace {

OpenResult openFailed(const std::string& path, std::string_view reason) {
  return {0, 0, base::Error("open " + path + ": " + std::string(reason))};
}

// Why a file at the path is not one the log may write to, or nothing when it is: a
// regular file of this process's account.
std::optional<std::string_view> refusal(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  if (status.st_uid != ::geteuid()) return "the file belongs to another account";
  return std::nullopt;
}

}  // namespace

OpenResult OpenForAppend(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link at the path, which would hand the lines to its
  // target; O_NONBLOCK keeps a FIFO without a reader from holding the open (it fails at
  // once), and the check below refuses one with a reader.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    const int error = errno;
    // The system's texts for these (ELOOP, ENXIO) would not say what is at the path.
    struct stat named {};
    const bool exists = ::lstat(path.c_str(), &named) == 0;
    if (exists && S_ISLNK(named.st_mode)) return openFailed(path, "a symbolic link, which is not followed");
    if (exists && S_ISFIFO(named.st_mode)) return openFailed(path, "not a regular file");
    return openFailed(path, std::strerror(error));
  }
  struct stat status {};
  std::optional<std::string_view> refused = ::fstat(fd, &status) == 0 ? refusal(status) : std::strerror(errno);
  // A regular file does not block; its writes wait for the disk as usual.
  if (!refused && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) refused = std::strerror(errno);
  if (refused) {
    ::close(fd);
    return openFailed(path, *refused);
  }
  return {static_cast<Handle>(fd), static_cast<std::uint64_t>(status.st_size), {}};
}

void Close(Handle handle) { ::close(static_cast<int>(handle)); }

FileAtPath CheckFileAtPath(Handle handle, const std::string& path) {
  struct stat open {};
  if (::fstat(static_cast<int>(handle), &open) != 0) return FileAtPath::Same;
  if (open.st_nlink == 0) return FileAtPath::Gone;
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? FileAtPath::Gone : FileAtPath::Same;
  }
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino ? FileAtPath::Same : FileAtPath::Gone;
}

bool PathExists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

base::Error RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return base::Error("rename " + from + " to " + to + ": " + std::strerror(errno));
  }
  return {};
}

namespace {

base::Error writeNow(Handle handle, std::span<const std::string_view> pieces) {
  // A group of lines comes in more pieces than one writev should take at once.
  constexpr std::size_t kMaxPieces = 64;
  iovec iov[kMaxPieces];
  while (!pieces.empty()) {
    int count = 0;
    std::size_t used = 0;
    for (; used < pieces.size() && count < static_cast<int>(kMaxPieces); ++used) {
      if (!pieces[used].empty()) iov[count++] = {const_cast<char*>(pieces[used].data()), pieces[used].size()};
    }
    pieces = pieces.subspan(used);
    int first = 0;
    while (first < count) {
      ssize_t n = ::writev(static_cast<int>(handle), iov + first, count - first);
      if (n < 0) {
        if (errno == EINTR) continue;
        return base::Error(std::string("write: ") + std::strerror(errno));
      }
      auto left = static_cast<std::size_t>(n);
      while (first < count && left >= iov[first].iov_len) left -= iov[first++].iov_len;
      if (first < count) {
        iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
        iov[first].iov_len -= left;
      }
    }
  }
  return {};
}

}  // namespace

base::Error WritePieces(Handle handle, std::span<const std::string_view> pieces) { return writeNow(handle, pieces); }

bool SetConsoleTextAttribute(Handle handle, std::uint16_t attribute) {
  int fd = static_cast<int>(handle);
  if (!::isatty(fd)) return false;
  // Console bits 1 blue, 2 green, 4 red map to ANSI colour numbers with red 1, green 2,
  // blue 4; the intensity bit selects the bright range. 7 is the console's default.
  char seq[16];
  int len;
  if (attribute == 7) {
    len = std::snprintf(seq, sizeof seq, "\x1b[0m");
  } else {
    int ansi = ((attribute & 4) ? 1 : 0) | ((attribute & 2) ? 2 : 0) | ((attribute & 1) ? 4 : 0);
    len = std::snprintf(seq, sizeof seq, "\x1b[%dm", ((attribute & 8) ? 90 : 30) + ansi);
  }
  std::string_view piece(seq, static_cast<std::size_t>(len));
  return !WritePieces(handle, {&piece, 1});
}

void PrepareConsoleTextAttribute() {}

// POSIX streams pass bytes unchanged, and terminals take UTF-8. A write to a pipe whose
// reader has gone then fails with EPIPE, which the log's console destination drops; the
// sockets' writes ask for no signal either way. A standard stream that was closed at start
// (2>&-) gets /dev/null: otherwise the log file or a client's socket would take its number
// and receive the console's lines.
void PrepareConsole() {
  ::signal(SIGPIPE, SIG_IGN);
  // A file size limit (ulimit -f) then fails the log file's write with EFBIG, which the log
  // reports as it does a full disk, instead of ending the process with a request in flight.
  ::signal(SIGXFSZ, SIG_IGN);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDWR);  // the lowest free number: fd
  }
}

std::optional<std::uint64_t> RaiseOpenDescriptorLimit(std::uint64_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

// Linux lists them in /proc/self/fd (the listing's own descriptor among them); elsewhere
// each number below the limit is asked in turn.
std::optional<std::uint64_t> OpenDescriptorCount() {
  if (DIR* listing = ::opendir("/proc/self/fd")) {
    std::uint64_t entries = 0;
    while (const dirent* entry = ::readdir(listing)) {
      if (entry->d_name[0] != '.') ++entries;
    }
    ::closedir(listing);
    return entries - 1;
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  std::uint64_t open = 0;
  for (rlim_t fd = 0; fd < limit.rlim_cur; ++fd) {
    if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
  }
  return open;
}

base::Error PrepareListeningSocket(std::uintptr_t socket) {
  int on = 1;
  if (::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return base::Error(std::string("setsockopt: ") + std::strerror(errno));
  }
  return {};
}

int RunAsServiceOrProgram(int (*program)(int, char**), int argc, char** argv) {
  return program(argc, argv);
}

StopTokens TakeStopRequests() {
  // A thread that waits for the signals, rather than a handler: the handler could call
  // nothing but the few async-signal-safe functions, and a stop request takes locks.
  sigset_t signals;
  ::sigemptyset(&signals);
  ::sigaddset(&signals, SIGINT);
  ::sigaddset(&signals, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    for (;;) {
      int signal = 0;
      if (::sigwait(&signals, &signal) == 0) requestStop();
    }
  }).detach();
  return stopTokens();
}

void ReportServing() {}

// No Windows service, no Event Log: the log file and the console say it all.
void ReportServiceEvent(ServiceEvent, std::initializer_list<std::string_view>) {}

ServiceQuery QueryInstalledService(std::string_view) { return {}; }

base::Error RandomBytes(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Error(std::string("getrandom: ") + std::strerror(errno));
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

[[noreturn]] void Exit(int status) {
  runBeforeExit();
  std::_Exit(status);
}

unsigned UsableCores() {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

void OnFork(void (*prepare)(), void (*parent)(), void (*child)()) { ::pthread_atfork(prepare, parent, child); }

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  // malloc_trim gives back the free pages inside every arena and the end of the main
  // arena, but not the end of a thread's own arena, which glibc gives back only when a
  // block of 64 KiB or more is freed into that arena: 10,000 idle connections on two
  // threads left 16 MB there. A block below the threshold of blocks with pages of their
  // own (128 KiB, ReturnLargeBlocksWhenFreed) comes from the calling thread's arena.
  void* volatile block = ::malloc(96 * 1024);  // volatile: the pair must not be optimised away
  ::free(block);
  ::malloc_trim(0);
#endif
}

void ReturnLargeBlocksWhenFreed() {
#if defined(__GLIBC__)
  // glibc's first threshold; setting it keeps it there.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace platform
