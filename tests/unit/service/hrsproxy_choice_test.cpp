// Tests of service::chooseHrsProxy: the option without a routing file, the rules with one.
#include "service/hrsproxy_choice.h"

#include <gtest/gtest.h>

namespace {

// Checks which HRSProxy address a session gets, and the note that explains the choice. Without
// routes the configured option serves every request; with them the rules alone decide, and no
// match means no address. This helper sets both, so a wrong fall back to the option would show.
// The rules are parsed from the given text, while the file name is there for the notes.
service::Settings withRoutes(std::string_view rules) {
  service::Settings settings;
  settings.hrsproxy = "option:7500";
  service::HrsProxyRoutes routes;
  routes.file = "routes.txt";
  EXPECT_FALSE(service::parseRoutes(rules, routes.routes));
  settings.routes = std::move(routes);
  return settings;
}

TEST(HrsProxyChoice, WithoutRoutingFileEveryRequestGoesToTheOption) {
  service::Settings settings;
  settings.hrsproxy = "option:7500";
  const platform::SessionLookupResult someone{{"alice", "", "", "1000"}, {}};
  // The cast gives both list entries one type, which the loop needs to deduce its list; a bare
  // nullptr would not compile.
  for (const platform::SessionLookupResult* session : {&someone, static_cast<const platform::SessionLookupResult*>(nullptr)}) {
    const service::HrsProxyChoice choice = service::chooseHrsProxy(settings, session);
    EXPECT_EQ(choice.address, "option:7500");
    EXPECT_EQ(choice.note, "");
  }
}

TEST(HrsProxyChoice, NamesTheSessionAndTheRule) {
  const service::Settings settings = withRoutes("user bob b:1\n\nclient THIN-* {address}:7500\n* other:1");
  const platform::SessionLookupResult session{{"alice", "THIN-07", "10.1.2.7", "3"}, {}};
  const service::HrsProxyChoice choice = service::chooseHrsProxy(settings, &session);
  EXPECT_EQ(choice.address, "10.1.2.7:7500");
  EXPECT_EQ(choice.note,
            "HRSProxy for session user \"alice\", client \"THIN-07\", id 3: line 3 of routes.txt, "
            "client THIN-* {address}:7500");
}

TEST(HrsProxyChoice, NoRuleOrNoSessionMeansNoHrsProxy) {
  const service::Settings settings = withRoutes("user bob b:1");
  const platform::SessionLookupResult carol{{"carol", "", "", "1002"}, {}};
  // A lookup that failed: its error text reappears in the note, whereas a null pointer is reported
  // as "not looked up".
  const platform::SessionLookupResult unknown{{}, base::Error("no socket of this machine connects from there")};
  struct Case {
    const platform::SessionLookupResult* session;
    const char* note;
  };
  const Case cases[] = {
      {&carol, "No HRSProxy for session user \"carol\", client \"\", id 1002: no rule of routes.txt matches"},
      {&unknown,
       "No HRSProxy for a connection without a session (no socket of this machine connects from there): "
       "no rule of routes.txt matches"},
      {nullptr, "No HRSProxy for a connection without a session (not looked up): no rule of routes.txt matches"},
  };
  for (const Case& c : cases) {
    const service::HrsProxyChoice choice = service::chooseHrsProxy(settings, c.session);
    // The address must be absent here, although the settings still hold option:7500.
    EXPECT_FALSE(choice.address);
    EXPECT_EQ(choice.note, c.note);
  }
  // "*" matches every session that was found, and only those.
  const service::Settings catchAll = withRoutes("* any:1");
  EXPECT_EQ(service::chooseHrsProxy(catchAll, &carol).address, "any:1");
  EXPECT_FALSE(service::chooseHrsProxy(catchAll, &unknown).address);
}

}  // namespace
