// platform, Windows: why a bind failed, and which program holds the port (the extended
// TCP tables, with their owners' process ids).
#include "platform/os.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <utility>
#include <vector>

namespace platform {

namespace {

// The process id that listens on the port in the address family's table; the tables give
// ports in network byte order, in the low 16 bits.
template <class Table>
std::optional<DWORD> listenerIn(ULONG family, std::uint16_t port) {
  std::vector<unsigned char> buffer;
  DWORD size = 0;
  DWORD status = ERROR_INSUFFICIENT_BUFFER;
  for (int attempt = 0; attempt < 4 && status == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.resize(size);  // the table may grow between the calls: ask again
    status = ::GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
                                   TCP_TABLE_OWNER_PID_LISTENER, 0);
  }
  if (status != NO_ERROR) return std::nullopt;
  const auto* table = reinterpret_cast<const Table*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    if (::ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port) return table->table[i].dwOwningPid;
  }
  return std::nullopt;
}

// The file name of a running process: the snapshot names every process, also another
// account's, without opening it.
std::string processName(DWORD id) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return {};
  std::string name;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == id) {
      name = entry.szExeFile;
      break;
    }
  }
  ::CloseHandle(snapshot);
  return name;
}

std::optional<ProcessInfo> portOwner(std::uint16_t port) {
  std::optional<DWORD> id = listenerIn<MIB_TCPTABLE_OWNER_PID>(AF_INET, port);
  if (!id) id = listenerIn<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, port);
  // 0 is no process: a table that knows no owner (Wine's) says so.
  if (!id || *id == 0) return std::nullopt;
  return ProcessInfo{static_cast<int>(*id), processName(*id)};
}

}  // namespace

BindFailure ExplainBindFailure(std::error_code bindError, std::uint16_t port) {
  if (bindError.category() != std::system_category()) return {};
  switch (bindError.value()) {
    case WSAEADDRINUSE:
      return {BindFailure::Cause::PortInUse, portOwner(port)};
    case WSAEACCES: {
      // A program that holds the port for itself (SO_EXCLUSIVEADDRUSE) refuses it with this
      // error too; a port that nobody listens on is inside a reserved range.
      std::optional<ProcessInfo> owner = portOwner(port);
      if (owner) return {BindFailure::Cause::PortInUse, std::move(owner)};
      return {BindFailure::Cause::PortReserved, std::nullopt};
    }
    case WSAEADDRNOTAVAIL:
      return {BindFailure::Cause::AddressNotLocal, std::nullopt};
    default:
      return {};
  }
}

}  // namespace platform
