// platform::SystemSessionLookup on Linux: the connecting socket's owner, from sock_diag.
//
// The kernel's socket diagnostics (netlink, the interface `ss` uses) look up one socket
// by its exact four-tuple without privileges. The connecting socket is the one whose own
// end is the peer's address and whose far end is ours; its owner's user id names the
// session. The lookup is one hash lookup in the kernel, whatever the number of
// connections on the machine.
#include "platform/session_lookup.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

namespace {

// A netlink socket for one lookup, closed when it goes out of scope.
class DiagSocket {
 public:
  DiagSocket() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
  ~DiagSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  DiagSocket(const DiagSocket&) = delete;
  DiagSocket& operator=(const DiagSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

base::Error systemError(const char* step) { return base::Error(std::string(step) + ": " + std::strerror(errno)); }

inet_diag_sockid exactSocket(const TcpEndpoint& local, const TcpEndpoint& peer) {
  inet_diag_sockid id{};
  id.idiag_sport = htons(peer.port);
  id.idiag_dport = htons(local.port);
  std::memcpy(id.idiag_src, peer.address.data(), peer.v6 ? 16 : 4);
  std::memcpy(id.idiag_dst, local.address.data(), local.v6 ? 16 : 4);
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return id;
}

// The states of a connected socket, whatever its side has done since: a client that sent
// its request and half-closed (FIN_WAIT2) still waits for the answer. Not TIME_WAIT, whose
// remnant of a socket names no owner (its user id reads 0), nor a listening socket.
constexpr std::uint32_t connectedStates = (1U << TCP_ESTABLISHED) | (1U << TCP_SYN_SENT) | (1U << TCP_SYN_RECV) |
                                          (1U << TCP_FIN_WAIT1) | (1U << TCP_FIN_WAIT2) | (1U << TCP_CLOSE_WAIT) |
                                          (1U << TCP_LAST_ACK) | (1U << TCP_CLOSING);

// The kernel falls back to a listening socket when no connection has the tuple; only the
// very connection counts.
bool sameConnection(const inet_diag_sockid& asked, const inet_diag_msg& found, bool v6) {
  const std::size_t size = v6 ? 16 : 4;
  return found.idiag_state < 32 && (connectedStates & (1U << found.idiag_state)) != 0 &&
         found.id.idiag_sport == asked.idiag_sport &&
         found.id.idiag_dport == asked.idiag_dport && std::memcmp(found.id.idiag_src, asked.idiag_src, size) == 0 &&
         std::memcmp(found.id.idiag_dst, asked.idiag_dst, size) == 0;
}

// The user id of the socket with the peer's end; an error when no socket of this machine
// has it.
base::Error connectingUser(const TcpEndpoint& local, const TcpEndpoint& peer, uid_t& uid) {
  if (local.v6 != peer.v6) return base::Error("the two ends of the connection differ in address family");
  const DiagSocket diag;
  if (diag.fd() < 0) return systemError("sock_diag socket");
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.header.nlmsg_seq = 1;
  query.request.sdiag_family = peer.v6 ? AF_INET6 : AF_INET;
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = connectedStates;
  query.request.id = exactSocket(local, peer);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag.fd(), &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return systemError("sock_diag request");
  }
  // One answer: the socket's record (with room for attributes the kernel may add) or an error.
  alignas(nlmsghdr) std::array<char, 8192> answer;
  const ssize_t size = ::recv(diag.fd(), answer.data(), answer.size(), 0);
  if (size < 0) return systemError("sock_diag answer");
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
  if (!NLMSG_OK(header, static_cast<unsigned>(size))) return base::Error("sock_diag answer: truncated");
  if (header->nlmsg_type == NLMSG_ERROR) {
    const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
    if (error->error == -ENOENT) return base::Error("no socket of this machine connects from there");
    return base::Error(std::string("sock_diag: ") + std::strerror(-error->error));
  }
  if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return base::Error("sock_diag answer: unexpected message");
  }
  const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  if (!sameConnection(query.request.id, *found, peer.v6)) return base::Error("no socket of this machine connects from there");
  uid = found->idiag_uid;
  return {};
}

// The account's name, or nothing when the user id has none (a bare id such as a
// container's): rules can still name it through `session`.
std::string userName(uid_t uid) {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    passwd entry{};
    passwd* result = nullptr;
    const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result);
    if (error == ERANGE) {
      buffer.resize(buffer.size() * 4);
      continue;
    }
    return result != nullptr ? std::string(result->pw_name) : std::string();
  }
  return {};
}

class SockDiagSessionLookup final : public SessionLookup {
 public:
  SessionLookupResult Find(const TcpEndpoint& local, const TcpEndpoint& peer) const override {
    uid_t uid = 0;
    if (base::Error error = connectingUser(local, peer, uid)) return {{}, std::move(error)};
    return {ClientSession{userName(uid), "", "", std::to_string(uid)}, {}};
  }

  // The accepting end is the socket whose own end is `remote` and whose far end is ours, as
  // a connecting client's is for Find. A connection still in the listener's queue carries
  // the listener's user id.
  SocketOwnerResult OwnerOfServer(const TcpEndpoint& local, const TcpEndpoint& remote) const override {
    uid_t uid = 0;
    if (base::Error error = connectingUser(local, remote, uid)) return {{}, std::move(error)};
    return {SocketOwner{userName(uid), std::to_string(uid), uid == 0}, {}};
  }
};

}  // namespace

std::unique_ptr<SessionLookup> SystemSessionLookup() { return std::make_unique<SockDiagSessionLookup>(); }

bool IsSessionAccount(const SocketOwner& owner, const ClientSession& session) { return owner.id == session.id; }

SessionLookupResult CurrentSession() {
  const uid_t uid = ::getuid();
  return {ClientSession{userName(uid), "", "", std::to_string(uid)}, {}};
}

}  // namespace platform
