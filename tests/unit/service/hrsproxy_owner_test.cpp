// Tests of service::checkHrsProxyOwner: who may answer at a routed session's HRSProxy port.
#include "service/hrsproxy_owner.h"

#include <gtest/gtest.h>

namespace {

using platform::ClientSession;
using platform::SocketOwner;
using platform::SocketOwnerResult;

// The session's account: on Linux its user id names it, on Windows its name.
const ClientSession alice{"alice", "", "", "1001"};

// Builds the lookup result of a socket whose owner was found, with an empty error; the results
// written as {{}, base::Error(...)} stand for an owner that could not be read. checkHrsProxyOwner
// judges either kind against alice's session and a list of trusted names, and an empty error from
// it means the owner may answer.
SocketOwnerResult owned(const char* user, const char* id, bool privileged = false) {
  return {SocketOwner{user, id, privileged}, {}};
}

TEST(HrsProxyOwner, TheSessionsOwnPrivilegedAndTrustedAccountsMayAnswer) {
  struct Case {
    const char* name;
    SocketOwnerResult found;
    std::vector<std::string> trusted;
    bool allowed;
  };
  // Where account names ignore case, the first row's id differs from alice's "1001", so the name
  // alone has to match; elsewhere both agree.
  const Case cases[] = {
      {"the session's own account", owned("alice", platform::accountNamesIgnoreCase ? "S-1-5-21-1" : "1001"), {}, true},
      {"a privileged account", owned("root", "0", true), {}, true},
      {"an account the rule trusts", owned("hrsproxy", "120"), {"svc", "hrsproxy"}, true},
      {"another user", owned("mallory", "1002"), {}, false},
      {"another user, though a rule trusts someone", owned("mallory", "1002"), {"hrsproxy"}, false},
      {"an owner without a name is trusted by no name", owned("", "1003"), {"hrsproxy"}, false},
      {"an owner that cannot be read", {{}, base::Error("no socket of this machine connects from there")}, {}, false},
  };
  for (const Case& c : cases) {
    const base::Error refused = service::checkHrsProxyOwner(c.found, alice, c.trusted);
    EXPECT_EQ(!refused, c.allowed) << c.name << ": " << refused.Text();
  }
}

TEST(HrsProxyOwner, TheRefusalNamesTheOwnerFound) {
  EXPECT_EQ(service::checkHrsProxyOwner(owned("mallory", "1002"), alice, {}).Text(),
            "owner: the HRSProxy's socket belongs to user \"mallory\" (1002), neither the session's user nor a "
            "privileged or trusted account: nothing sent");
  // A failed lookup refuses as well, and its own error text follows the fixed prefix.
  EXPECT_EQ(service::checkHrsProxyOwner({{}, base::Error("sock_diag: gone")}, alice, {}).Text(),
            "owner: the HRSProxy's socket names no owner: sock_diag: gone");
}

}  // namespace
