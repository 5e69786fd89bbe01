// platform::SessionLookup: the login session behind a loopback connection, as the system knows it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"

namespace platform {

// One end of a TCP connection. An IPv4 address fills the first four bytes; an IPv4
// address in IPv6 form (::ffff:a.b.c.d) is given as IPv4, as the system keeps the
// connecting socket's own end in that family.
struct TcpEndpoint {
  bool v6 = false;
  std::array<std::uint8_t, 16> address{};  // network byte order
  std::uint16_t port = 0;
};

// Who connected. Linux knows a socket's owner only: the user's name, and the user id as
// `id`. On Windows `id` is the session's number, and a remote desktop session adds the
// computer name and IP address of the client the user sits at.
struct ClientSession {
  std::string user;
  std::string client;
  std::string address;
  std::string id;
};

// A session, or the reason why the connection has none.
struct SessionLookupResult {
  ClientSession session;
  base::Error err;
};

// The account that owns a socket of this machine. `id` is the user id on Linux, the
// account's SID on Windows. A privileged account can act as anyone on the machine anyway:
// root; on Windows SYSTEM, LOCAL SERVICE and NETWORK SERVICE. (A Windows administrator's
// processes run as that person's account, which the process list cannot tell from others.)
struct SocketOwner {
  std::string user;
  std::string id;
  bool privileged = false;
};

struct SocketOwnerResult {
  SocketOwner owner;
  base::Error err;
};

// Whether the owner is the session's own account: the same user id on Linux, the same
// account name on Windows (whose sessions name their user only).
bool IsSessionAccount(const SocketOwner& owner, const ClientSession& session);

// Whether the system's account names compare without regard to case: Windows folds them, so
// "ALICE" is alice; on Linux "ATKA" and "atka" are two accounts.
#ifdef _WIN32
inline constexpr bool accountNamesIgnoreCase = true;
#else
inline constexpr bool accountNamesIgnoreCase = false;
#endif

class SessionLookup {
 public:
  virtual ~SessionLookup() = default;
  // The session of the process that owns the connecting end (`peer`) of a connection this
  // program accepted on `local`. Only a connection from this machine has one. The system
  // is asked, never the client: a client cannot claim to be someone else. Safe to call
  // from several threads at once.
  virtual SessionLookupResult Find(const TcpEndpoint& local, const TcpEndpoint& peer) const = 0;
  // The owner of the accepting end (`remote`) of a connection this program made from
  // `local` to this machine: who answers there. Safe from several threads at once.
  virtual SocketOwnerResult OwnerOfServer(const TcpEndpoint& local, const TcpEndpoint& remote) const = 0;
};

// The system's own lookup: the kernel's socket diagnostics on Linux; the TCP table with its
// owning processes, the system's process list and the Terminal Services session calls on
// Windows.
std::unique_ptr<SessionLookup> SystemSessionLookup();

// The session this process itself runs in, as SystemSessionLookup would name it for a
// connection this process made: the self-check asks which rule of a routing file serves
// the user who runs it.
SessionLookupResult CurrentSession();

#ifdef _WIN32
// The second half of the Windows lookup: the session of a process, with its user, client
// name and client address. Its own entry, as Wine's TCP table names no owning process, so
// that the tests can reach it there.
SessionLookupResult SessionOfProcess(std::uint32_t processId);
// The same for the account a process runs as.
SocketOwnerResult AccountOfProcess(std::uint32_t processId);
#endif

}  // namespace platform
