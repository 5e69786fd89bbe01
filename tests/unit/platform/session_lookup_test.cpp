// Tests of platform::SystemSessionLookup against connections this test opens itself.
#include "platform/session_lookup.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include <array>
#include <optional>
#include <string>

#include "http/tcp_endpoint.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

using http::toTcpEndpoint;

// This test's own session, as other calls of the system name it: the account's name, and
// the session's number or the user id.
platform::ClientSession ownSession() {
  platform::ClientSession own;
#ifdef _WIN32
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  own.id = std::to_string(session);
  std::array<char, 256> user{};
  DWORD size = static_cast<DWORD>(user.size());
  if (GetUserNameA(user.data(), &size)) own.user = user.data();
#else
  own.id = std::to_string(getuid());
  if (const passwd* entry = getpwuid(getuid())) own.user = entry->pw_name;
#endif
  return own;
}

#ifdef _WIN32
// Wine's TCP table has the connections, but names no owning process for them.
bool underWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }
#endif

// A loopback connection within this process: `server` is the accepted end.
struct Connection {
  asio::io_context context;
  tcp::socket client{context};
  tcp::socket server{context};

  bool Open(const asio::ip::address& loopback) {
    boost::system::error_code error;
    tcp::acceptor acceptor(context);
    acceptor.open(tcp::endpoint(loopback, 0).protocol(), error);
    if (!error) acceptor.bind(tcp::endpoint(loopback, 0), error);
    if (!error) acceptor.listen(1, error);
    if (!error) client.connect(acceptor.local_endpoint(), error);
    if (!error) acceptor.accept(server, error);
    return !error;
  }
};

TEST(SessionLookup, FindsTheOwnerOfALoopbackConnection) {
  for (const char* loopback : {"127.0.0.1", "::1"}) {
    Connection connection;
    if (!connection.Open(asio::ip::make_address(loopback))) {
      EXPECT_EQ(std::string(loopback), "::1") << "IPv4 loopback must work";
      continue;  // a machine without IPv6
    }
    const auto lookup = platform::SystemSessionLookup();
    const platform::SessionLookupResult found =
        lookup->Find(toTcpEndpoint(connection.server.local_endpoint()), toTcpEndpoint(connection.server.remote_endpoint()));
#ifdef _WIN32
    if (underWine()) {
      // The row was found (a missing one reads "no process of this machine connects ..."),
      // its owner is unknown: SessionOfProcess below takes over from there.
      EXPECT_EQ(found.err.Text(), "the system names no process for the connection") << loopback;
      continue;
    }
#endif
    ASSERT_FALSE(found.err) << loopback << ": " << found.err.Text();
    const platform::ClientSession own = ownSession();
    EXPECT_EQ(found.session.id, own.id) << loopback;
    EXPECT_EQ(found.session.user, own.user) << loopback;
    EXPECT_EQ(found.session.client, "") << loopback;  // a local session
  }
}

#ifndef _WIN32
// A client that sent its request and half-closed (FIN_WAIT2) still waits for its answer.
TEST(SessionLookup, FindsAClientThatHalfClosed) {
  Connection connection;
  ASSERT_TRUE(connection.Open(asio::ip::make_address("127.0.0.1")));
  connection.client.shutdown(tcp::socket::shutdown_send);
  std::array<char, 1> byte{};
  boost::system::error_code end;
  connection.server.read_some(asio::buffer(byte), end);  // the FIN has arrived
  ASSERT_EQ(end, asio::error::eof);
  const platform::SessionLookupResult found = platform::SystemSessionLookup()->Find(
      toTcpEndpoint(connection.server.local_endpoint()), toTcpEndpoint(connection.server.remote_endpoint()));
  ASSERT_FALSE(found.err) << found.err.Text();
  EXPECT_EQ(found.session.id, ownSession().id);
}

// The accepting end of an outgoing connection: who answers there.
TEST(SessionLookup, NamesTheOwnerOfTheServerAConnectionReached) {
  Connection connection;
  ASSERT_TRUE(connection.Open(asio::ip::make_address("127.0.0.1")));
  const platform::SocketOwnerResult found = platform::SystemSessionLookup()->OwnerOfServer(
      toTcpEndpoint(connection.client.local_endpoint()), toTcpEndpoint(connection.client.remote_endpoint()));
  ASSERT_FALSE(found.err) << found.err.Text();
  EXPECT_EQ(found.owner.id, ownSession().id);
  EXPECT_EQ(found.owner.user, ownSession().user);
  EXPECT_EQ(found.owner.privileged, getuid() == 0);
  EXPECT_TRUE(platform::IsSessionAccount(found.owner, ownSession()));
}
#endif

#ifdef _WIN32
TEST(SessionLookup, NamesTheSessionOfAProcess) {
  const platform::SessionLookupResult found = platform::SessionOfProcess(GetCurrentProcessId());
  const platform::ClientSession own = ownSession();
  if (underWine()) {
    // Wine's process list has the process and its session, but its session information
    // has no client name: a failed call is a lookup error, never an empty value.
    EXPECT_EQ(found.err.Text().rfind("WTSQuerySessionInformation WTSClientName of session " + own.id + " failed", 0), 0u)
        << found.err.Text();
    return;
  }
  ASSERT_FALSE(found.err) << found.err.Text();
  EXPECT_EQ(found.session.id, own.id);
  EXPECT_EQ(found.session.user, own.user);
  EXPECT_EQ(found.session.client, "");  // the test runs at the console, not through a remote desktop
  EXPECT_EQ(found.session.address, "");

  EXPECT_TRUE(platform::SessionOfProcess(0xFFFFFFF0).err) << "a process that does not exist";
}

TEST(SessionLookup, NamesTheAccountOfAProcess) {
  const platform::SocketOwnerResult found = platform::AccountOfProcess(GetCurrentProcessId());
  ASSERT_FALSE(found.err) << found.err.Text();
  EXPECT_TRUE(platform::IsSessionAccount(found.owner, ownSession())) << found.owner.user;
  EXPECT_TRUE(found.owner.id.starts_with("S-1-")) << found.owner.id;
  EXPECT_TRUE(platform::AccountOfProcess(0xFFFFFFF0).err) << "a process that does not exist";
}
#endif

TEST(SessionLookup, NoConnectionMeansNoSession) {
  Connection connection;
  ASSERT_TRUE(connection.Open(asio::ip::make_address("127.0.0.1")));
  const platform::TcpEndpoint local = toTcpEndpoint(connection.server.local_endpoint());
  const platform::TcpEndpoint peer = toTcpEndpoint(connection.server.remote_endpoint());
  const auto lookup = platform::SystemSessionLookup();

  // A port nobody connects from, and an address of another machine.
  platform::TcpEndpoint otherPort = peer;
  otherPort.port = static_cast<std::uint16_t>(peer.port == 65535 ? 1 : peer.port + 1);
  platform::TcpEndpoint remote = peer;
  remote.address = {10, 1, 2, 3};
  for (const auto& [ours, theirs] : {std::pair{local, otherPort}, std::pair{local, remote}}) {
    const platform::SessionLookupResult found = lookup->Find(ours, theirs);
    EXPECT_TRUE(found.err) << theirs.port << " found " << found.session.user;
  }
}

}  // namespace
