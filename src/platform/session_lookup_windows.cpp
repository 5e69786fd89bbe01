// platform::SystemSessionLookup on Windows: the connecting process's Terminal Services session.
//
// The extended TCP table names the process that owns each end of a connection; the
// connecting end is the row whose own end is the peer's address and whose far end is
// ours. Its process's session then gives the user, and for a remote desktop session the
// client's computer name and address. The table lists every connection of the machine,
// so the lookup's cost grows with their number (see bench/platform).
//
// A process's session and account come from the system's process list, which names them
// for every process: opening another user's process, as ProcessIdToSessionId does, is
// what those processes deny to a service running as LOCAL SERVICE. Every call that fails
// is a lookup error: a connection whose user cannot be read has no session.
#include "platform/session_lookup.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <wtsapi32.h>
#include <sddl.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/windows_text.h"

namespace platform {

namespace {

base::Error systemError(const char* step, DWORD code) {
  return base::Error(std::string(step) + " failed with error " + std::to_string(code));
}

// The whole table of one address family; it may grow between asking its size and reading it.
base::Error readTcpTable(ULONG family, std::vector<unsigned char>& table) {
  ULONG size = 0;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  for (int attempt = 0; attempt < 5 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    table.resize(size + 4096);
    size = static_cast<ULONG>(table.size());
    result = GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
  }
  if (result != NO_ERROR) return systemError("GetExtendedTcpTable", result);
  return {};
}

// The table's ports are in network byte order in the low 16 bits.
std::uint16_t tablePort(DWORD port) { return ntohs(static_cast<u_short>(port)); }

bool sameEnd(const unsigned char* address, DWORD port, const TcpEndpoint& end, std::size_t size) {
  return tablePort(port) == end.port && std::memcmp(address, end.address.data(), size) == 0;
}

// Process id 0 is the system's idle process, which stands for "unknown" in the table.
base::Error ownerOfRow(DWORD owner, DWORD& pid) {
  if (owner == 0) return base::Error("the system names no process for the connection");
  pid = owner;
  return {};
}

base::Error owningProcess(const TcpEndpoint& local, const TcpEndpoint& peer, DWORD& pid) {
  if (local.v6 != peer.v6) return base::Error("the two ends of the connection differ in address family");
  std::vector<unsigned char> buffer;
  if (base::Error error = readTcpTable(peer.v6 ? AF_INET6 : AF_INET, buffer)) return error;
  if (peer.v6) {
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
      if (sameEnd(row.ucLocalAddr, row.dwLocalPort, peer, 16) && sameEnd(row.ucRemoteAddr, row.dwRemotePort, local, 16)) {
        return ownerOfRow(row.dwOwningPid, pid);
      }
    }
  } else {
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = table->table[i];
      if (sameEnd(reinterpret_cast<const unsigned char*>(&row.dwLocalAddr), row.dwLocalPort, peer, 4) &&
          sameEnd(reinterpret_cast<const unsigned char*>(&row.dwRemoteAddr), row.dwRemotePort, local, 4)) {
        return ownerOfRow(row.dwOwningPid, pid);
      }
    }
  }
  return base::Error("no process of this machine connects from there");
}

// One piece of the session's information, released when it goes out of scope.
class SessionInformation {
 public:
  SessionInformation(DWORD session, WTS_INFO_CLASS what, const char* name) {
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, what, &buffer_, &bytes_)) {
      buffer_ = nullptr;
      error_ = systemError(("WTSQuerySessionInformation " + std::string(name) + " of session " + std::to_string(session)).c_str(),
                           GetLastError());
    }
  }
  ~SessionInformation() {
    if (buffer_ != nullptr) WTSFreeMemory(buffer_);
  }
  SessionInformation(const SessionInformation&) = delete;
  SessionInformation& operator=(const SessionInformation&) = delete;

  const base::Error& Error() const { return error_; }
  std::string Text() const { return buffer_ != nullptr ? Utf8Text(buffer_) : std::string(); }

  // The client's IPv4 address as text; empty for a local session or another family.
  std::string ClientAddress() const {
    if (buffer_ == nullptr || bytes_ < sizeof(WTS_CLIENT_ADDRESS)) return {};
    const auto* address = reinterpret_cast<const WTS_CLIENT_ADDRESS*>(buffer_);
    if (address->AddressFamily != AF_INET) return {};
    // The IPv4 address stands at offset 2 of the field, in network order.
    const BYTE* bytes = address->Address + 2;
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
  }

 private:
  LPWSTR buffer_ = nullptr;
  DWORD bytes_ = 0;
  base::Error error_;
};

// The system's list of processes, released when it goes out of scope.
class ProcessList {
 public:
  ProcessList() {
    if (!WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &processes_, &count_)) {
      processes_ = nullptr;
      error_ = systemError("WTSEnumerateProcesses", GetLastError());
    }
  }
  ~ProcessList() {
    if (processes_ != nullptr) WTSFreeMemory(processes_);
  }
  ProcessList(const ProcessList&) = delete;
  ProcessList& operator=(const ProcessList&) = delete;

  // The process's entry, or an error naming why there is none.
  base::Error Find(DWORD processId, const WTS_PROCESS_INFOW*& found) const {
    if (error_) return error_;
    for (DWORD i = 0; i < count_; ++i) {
      if (processes_[i].ProcessId == processId) {
        found = &processes_[i];
        return {};
      }
    }
    return base::Error("no process " + std::to_string(processId) + " in the system's process list");
  }

 private:
  WTS_PROCESS_INFOW* processes_ = nullptr;
  DWORD count_ = 0;
  base::Error error_;
};

bool isPrivileged(PSID sid) {
  for (const WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinLocalServiceSid, WinNetworkServiceSid}) {
    if (IsWellKnownSid(sid, type)) return true;
  }
  return false;
}

std::string sidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return {};
  std::string converted = Utf8Text(text);
  LocalFree(text);
  return converted;
}

class TerminalSessionLookup final : public SessionLookup {
 public:
  SessionLookupResult Find(const TcpEndpoint& local, const TcpEndpoint& peer) const override {
    DWORD pid = 0;
    if (base::Error error = owningProcess(local, peer, pid)) return {{}, std::move(error)};
    return SessionOfProcess(pid);
  }

  // The accepting end is the row whose own end is `remote` and whose far end is ours, as a
  // connecting client's is for Find.
  SocketOwnerResult OwnerOfServer(const TcpEndpoint& local, const TcpEndpoint& remote) const override {
    DWORD pid = 0;
    if (base::Error error = owningProcess(local, remote, pid)) return {{}, std::move(error)};
    return AccountOfProcess(pid);
  }
};

}  // namespace

SessionLookupResult SessionOfProcess(std::uint32_t processId) {
  const ProcessList processes;
  const WTS_PROCESS_INFOW* process = nullptr;
  if (base::Error error = processes.Find(processId, process)) return {{}, std::move(error)};
  const DWORD session = process->SessionId;
  const SessionInformation user(session, WTSUserName, "WTSUserName");
  const SessionInformation client(session, WTSClientName, "WTSClientName");
  const SessionInformation address(session, WTSClientAddress, "WTSClientAddress");
  for (const SessionInformation* piece : {&user, &client, &address}) {
    if (piece->Error()) return {{}, piece->Error()};
  }
  ClientSession found{user.Text(), client.Text(), address.ClientAddress(), std::to_string(session)};
  if (found.user.empty()) return {{}, base::Error("session " + found.id + " names no user")};
  return {std::move(found), {}};
}

SocketOwnerResult AccountOfProcess(std::uint32_t processId) {
  const ProcessList processes;
  const WTS_PROCESS_INFOW* process = nullptr;
  if (base::Error error = processes.Find(processId, process)) return {{}, std::move(error)};
  if (process->pUserSid == nullptr) {
    return {{}, base::Error("the system names no account for process " + std::to_string(processId))};
  }
  std::array<wchar_t, 256> name{};
  std::array<wchar_t, 256> domain{};
  DWORD nameSize = static_cast<DWORD>(name.size());
  DWORD domainSize = static_cast<DWORD>(domain.size());
  SID_NAME_USE use{};
  if (!LookupAccountSidW(nullptr, process->pUserSid, name.data(), &nameSize, domain.data(), &domainSize, &use)) {
    return {{}, systemError(("LookupAccountSid for process " + std::to_string(processId)).c_str(), GetLastError())};
  }
  return {SocketOwner{Utf8Text(name.data()), sidText(process->pUserSid), isPrivileged(process->pUserSid)}, {}};
}

// Account names compare as Windows compares them: without regard to case.
bool IsSessionAccount(const SocketOwner& owner, const ClientSession& session) {
  return !owner.user.empty() &&
         CompareStringOrdinal(WideText(owner.user).c_str(), -1, WideText(session.user).c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::unique_ptr<SessionLookup> SystemSessionLookup() { return std::make_unique<TerminalSessionLookup>(); }

SessionLookupResult CurrentSession() { return SessionOfProcess(GetCurrentProcessId()); }

}  // namespace platform
