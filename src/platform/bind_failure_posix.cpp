// platform, POSIX: why a bind failed, and which program holds the port (Linux: /proc).
#include "platform/os.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

namespace platform {

namespace {

constexpr unsigned kTcpListen = 0x0A;

// The inode of the socket that listens on the TCP port, from a table of /proc/net (tcp or
// tcp6: "sl local_address rem_address st ... inode", addresses as HEXADDR:HEXPORT).
std::optional<unsigned long> listeningInode(const char* table, std::uint16_t port) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    unsigned localPort = 0, state = 0;
    unsigned long inode = 0;
    char local[64], remote[64];
    // sl, local, remote, st, tx:rx, tr:when, retrnsmt, uid, timeout, inode
    if (std::sscanf(line.c_str(), " %*u: %63s %63s %x %*s %*s %*s %*u %*u %lu", local, remote, &state, &inode) != 4) continue;
    const std::string address(local);
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || std::sscanf(address.c_str() + colon + 1, "%x", &localPort) != 1) continue;
    if (state == kTcpListen && localPort == port && inode != 0) return inode;
  }
  return std::nullopt;
}

std::string readLink(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The program's file name: its executable's, or the kernel's short name when the
// executable cannot be read (another account's process, without privileges).
std::string programName(const std::string& processFolder) {
  std::string exe = readLink(processFolder + "/exe");
  if (const auto slash = exe.rfind('/'); !exe.empty() && slash != std::string::npos) return exe.substr(slash + 1);
  std::string comm;
  std::ifstream(processFolder + "/comm") >> comm;
  return comm;
}

// The process that holds the socket open: the one whose descriptors include it. Another
// account's processes keep their descriptors to themselves unless this one is privileged.
std::optional<ProcessInfo> socketOwner(unsigned long inode) {
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  std::optional<ProcessInfo> owner;
  while (!owner) {
    const dirent* process = ::readdir(proc);
    if (process == nullptr) break;
    const std::string pid = process->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string folder = "/proc/" + pid;
    DIR* fds = ::opendir((folder + "/fd").c_str());
    if (fds == nullptr) continue;
    while (const dirent* fd = ::readdir(fds)) {
      if (readLink(folder + "/fd/" + fd->d_name) == wanted) {
        owner = ProcessInfo{std::stoi(pid), programName(folder)};
        break;
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return owner;
}

}  // namespace

BindFailure ExplainBindFailure(std::error_code bindError, std::uint16_t port) {
  if (bindError.category() != std::system_category()) return {};
  switch (bindError.value()) {
    case EADDRINUSE: {
      std::optional<unsigned long> inode = listeningInode("/proc/net/tcp", port);
      if (!inode) inode = listeningInode("/proc/net/tcp6", port);
      return {BindFailure::Cause::PortInUse, inode ? socketOwner(*inode) : std::nullopt};
    }
    case EADDRNOTAVAIL:
      return {BindFailure::Cause::AddressNotLocal, std::nullopt};
    default:
      return {};
  }
}

}  // namespace platform
