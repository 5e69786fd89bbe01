// Tests of the routing file: its grammar, the order of its rules, patterns and placeholders.
#include "service/hrsproxy_routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::ClientSession;

// Takes routing rules from text to address: parsed turns the text into routes, and routeOf hands
// these with a session to matchRoute and gives back the filled-in address or "none". The small
// session builders set one attribute each, so that a match can come from that attribute alone.
std::vector<service::Route> parsed(std::string_view text) {
  std::vector<service::Route> routes;
  const base::Error error = service::parseRoutes(text, routes);
  // An ASSERT cannot be used in a function that returns a value, so a parse error is recorded here
  // and the test goes on with whatever routes holds.
  EXPECT_FALSE(error) << error.Text();
  return routes;
}

// The address that the session is sent to, or "none".
std::string routeOf(std::string_view rules, const ClientSession& session) {
  const std::vector<service::Route> routes = parsed(rules);
  const std::optional<service::RouteMatch> match = service::matchRoute(routes, session);
  return match ? match->address : "none";
}

// The fields are user, client, address and session id, in this order. All four are set, so a rule
// on any attribute can match this session.
const ClientSession alice{"alice", "THIN-07", "10.1.2.7", "3"};

// A session with one attribute set.
ClientSession user(const char* value) { return {value, "", "", ""}; }
ClientSession client(const char* value) { return {"", value, "", ""}; }
ClientSession address(const char* value) { return {"", "", value, ""}; }
ClientSession id(const char* value) { return {"", "", "", value}; }
// Client and address stay empty, which leaves {client} and {address} without a value.
const ClientSession linuxUser{"bob", "", "", "1001"};

TEST(HrsProxyRoutes, ReadsGoodLines) {
  struct Case {
    const char* line;
    const char* text;  // the rule as the log shows it
  };
  // The stored text is the rule in normal form: runs of spaces and tabs become one space, and the
  // comment and a trailing CR are gone. Placeholders stay unfilled, since they get their values
  // only when a session is matched.
  const Case cases[] = {
      {"user alice 127.0.0.1:7500", "user alice 127.0.0.1:7500"},
      {"  client\tTHIN-*   {address}:7500  # a comment", "client THIN-* {address}:7500"},
      {"address 10.1.2.* {address}:7500", "address 10.1.2.* {address}:7500"},
      {"session 3 127.0.0.1:7503\r", "session 3 127.0.0.1:7503"},
      {"* [::1]:7500", "* [::1]:7500"},
      {"user * {user}.desks.example:75{session}", "user * {user}.desks.example:75{session}"},
      {"user Müller hrs-müller:1", "user Müller hrs-müller:1"},
  };
  for (const Case& c : cases) {
    const std::vector<service::Route> routes = parsed(c.line);
    // Stops the test here on a wrong count, because routes[0] below would read past the end of an
    // empty vector.
    ASSERT_EQ(routes.size(), 1U) << c.line;
    EXPECT_EQ(routes[0].text, c.text);
    EXPECT_EQ(routes[0].line, 1);
  }
}

TEST(HrsProxyRoutes, SkipsBlankLinesCommentsAndAByteOrderMark) {
  const std::vector<service::Route> routes = parsed("\xEF\xBB\xBF# attribute pattern address\r\n\r\n   \n\tuser a h:1\n# end");
  ASSERT_EQ(routes.size(), 1U);
  EXPECT_EQ(routes[0].line, 4);
}

TEST(HrsProxyRoutes, RefusesBadLinesNamingTheLine) {
  struct Case {
    const char* line;
    const char* error;
  };
  // Ports are checked here as far as the text allows: 0 and 65536 lie just outside the range,
  // "75OO" ends in letters, and "{user}x" can never become a number because of its x.
  const Case cases[] = {
      {"usr alice h:1", "line 2: unknown attribute \"usr\" (known: user, client, address, session, *)"},
      {"user alice", "line 2: expected: attribute, pattern, HRSProxy address"},
      {"user alice h:1 extra", "line 2: expected: attribute, pattern, HRSProxy address"},
      {"* alice h:1", "line 2: \"*\" takes an HRSProxy address and nothing else"},
      {"*", "line 2: \"*\" takes an HRSProxy address and nothing else"},
      {"user alice 127.0.0.1", "line 2: HRSProxy address \"127.0.0.1\" is not host:port"},
      {"user alice :7500", "line 2: HRSProxy address \":7500\" is not host:port"},
      {"user alice h:", "line 2: HRSProxy address \"h:\" has no port from 1 to 65535"},
      {"user alice h:0", "line 2: HRSProxy address \"h:0\" has no port from 1 to 65535"},
      {"user alice h:65536", "line 2: HRSProxy address \"h:65536\" has no port from 1 to 65535"},
      {"user alice h:75OO", "line 2: HRSProxy address \"h:75OO\" has no port from 1 to 65535"},
      {"user alice h:{user}x", "line 2: HRSProxy address \"h:{user}x\" has no port from 1 to 65535"},
      {"user alice {usr}:1", "line 2: unknown placeholder \"{usr}\" (known: {user}, {client}, {address}, {session})"},
      {"user alice {user:1", "line 2: \"{\" without \"}\" in \"{user:1\""},
      {"user alice user}:1", "line 2: \"}\" without \"{\" in \"user}:1\""},
      {"session three h:1", "line 2: session pattern \"three\" can match no session id (digits and * only)"},
      {"address thin-07 h:1", "line 2: address pattern \"thin-07\" can match no IP address"},
      {"user \xFF h:1", "line 2: not UTF-8 text"},
      {"user alice h:1 trusted=", "line 2: \"trusted=\" names no account, or a pattern (trusted=name,name)"},
      {"user alice h:1 trusted=a,,b", "line 2: \"trusted=a,,b\" names no account, or a pattern (trusted=name,name)"},
      {"* h:1 trusted=svc*", "line 2: \"trusted=svc*\" names no account, or a pattern (trusted=name,name)"},
      {"user alice trusted=svc", "line 2: expected: attribute, pattern, HRSProxy address"},
  };
  for (const Case& c : cases) {
    std::vector<service::Route> routes;
    const base::Error error = service::parseRoutes(std::string("* h:1\n") + c.line + "\nuser later h:1", routes);
    EXPECT_EQ(error.Text(), c.error) << c.line;
  }
}

TEST(HrsProxyRoutes, ARuleMayTrustAccountsToRunItsHrsProxy) {
  std::vector<service::Route> routes;
  ASSERT_FALSE(service::parseRoutes("user alice h:1 trusted=hrsproxy,svc-2\n* h:2\n", routes));
  ASSERT_EQ(routes.size(), 2U);
  EXPECT_EQ(routes[0].trusted, (std::vector<std::string>{"hrsproxy", "svc-2"}));
  // The text shown for the rule keeps the trusted list, while the address below must end before
  // it.
  EXPECT_EQ(routes[0].text, "user alice h:1 trusted=hrsproxy,svc-2");
  // The address is held in pieces. This one has no placeholder, so its first piece is the whole
  // "h:1".
  EXPECT_EQ(routes[0].address.front().text, "h:1");
  EXPECT_TRUE(routes[1].trusted.empty());
}

TEST(HrsProxyRoutes, TheFirstMatchingRuleWins) {
  const char* rules =
      "user alice a:1\n"
      "client THIN-* b:1\n"
      "address 10.1.2.* c:1\n"
      "session 3 d:1\n"
      "* e:1\n";
  // alice fits all five rules, so only their order picks a:1. Each of the next four sessions also
  // misses the rule that won before it, which moves the match down by one line.
  EXPECT_EQ(routeOf(rules, alice), "a:1");
  EXPECT_EQ(routeOf(rules, ClientSession{"carol", "THIN-08", "10.1.2.8", "4"}), "b:1");
  EXPECT_EQ(routeOf(rules, ClientSession{"carol", "DESK", "10.1.2.8", "4"}), "c:1");
  EXPECT_EQ(routeOf(rules, ClientSession{"carol", "DESK", "10.9.9.9", "3"}), "d:1");
  EXPECT_EQ(routeOf(rules, ClientSession{"carol", "DESK", "10.9.9.9", "4"}), "e:1");
  // A catch-all in front hides the more specific rule after it.
  EXPECT_EQ(routeOf("* e:1\nuser alice a:1", alice), "e:1");
}

TEST(HrsProxyRoutes, PatternsMatchWholeValues) {
  struct Case {
    const char* rule;
    ClientSession session;
    bool matches;
  };
  // Rows that expect accountNamesIgnoreCase turn out differently by platform. In "a*e" the end is
  // anchored, so "alicia" fails on its last letter. For "*ü" against "Jürgü" the matcher must not
  // settle for the first ü: it has to go on and let the star take "Jürg".
  const Case cases[] = {
      // User names compare as the system's accounts do: Windows ignores case, Linux not.
      {"user alice h:1", user("ALICE"), platform::accountNamesIgnoreCase},
      {"user MÜLLER h:1", user("müller"), platform::accountNamesIgnoreCase},  // beyond ASCII too
      {"user ŁUKASZ h:1", user("łukasz"), platform::accountNamesIgnoreCase},
      {"user alice h:1", user("alice"), true},
      {"client thin-07 h:1", client("THIN-07"), true},   // computer names ignore case everywhere
      {"client thin-* h:1", client("THIN-07"), true},
      {"user alice h:1", user("alice2"), false},         // no prefix match
      {"user alice h:1", user("malice"), false},
      {"user a*e h:1", user("alice"), true},
      {"user a*e h:1", user("alicia"), false},
      {"user *a*a* h:1", user("banana"), true},
      {"user *ü h:1", user("Jürgü"), true},             // * takes whole characters
      {"user * h:1", user(""), true},                    // an empty user still matches *
      {"user alice h:1", user(""), false},
      {"address 10.1.2.* h:1", address("10.1.2.77"), true},
      {"address 10.1.2.* h:1", address("10.1.20.7"), false},
      {"address 10.1.2.7 h:1", address("10.1.2.77"), false},
      {"session 3 h:1", id("33"), false},
      {"session 3* h:1", id("33"), true},
      {"client Thin h:1", user("THIN"), false},          // each attribute its own value
  };
  for (const Case& c : cases) {
    // The rules in the table all lead to h:1, so anything but "none" means that the pattern
    // matched.
    EXPECT_EQ(routeOf(c.rule, c.session) != "none", c.matches) << c.rule;
  }
}

TEST(HrsProxyRoutes, FillsPlaceholdersAndSkipsRulesWhoseValueIsUnfit) {
  EXPECT_EQ(routeOf("client THIN-* {address}:7500", alice), "10.1.2.7:7500");
  // A placeholder may be only part of a host or port: "75" followed by session 3 gives port 753.
  EXPECT_EQ(routeOf("* {user}.desks:75{session}", alice), "alice.desks:753");
  EXPECT_EQ(routeOf("* {client}:1", alice), "THIN-07:1");
  // A Linux session has no client: the rule does not match, and the next one serves.
  EXPECT_EQ(routeOf("* {client}:7500\n* 127.0.0.1:7500", linuxUser), "127.0.0.1:7500");
  // With no address to fill in and no further rule, the session gets no route at all.
  EXPECT_EQ(routeOf("* {address}:7500", linuxUser), "none");
  // A client chooses its own computer name: it must not bring a host or port of its own.
  EXPECT_EQ(routeOf("* {client}:7500", client("evil:9999/x")), "none");
  // The space in the name makes it unfit for a host, so the rule is passed over.
  EXPECT_EQ(routeOf("* {user}:7500", user("Max Muster")), "none");
  // A port filled in must be a port, never the one it wraps around to.
  EXPECT_EQ(routeOf("* 127.0.0.1:{session}", id("70000")), "none");
  // Zero consists of digits but is below the lowest port.
  EXPECT_EQ(routeOf("* 127.0.0.1:{session}", id("0")), "none");
  // 65536 is the first number too large and would wrap to 0 in 16 bits. The rule is skipped, not
  // treated as an error, so h:1 serves; 65535 below is the last value that fits.
  EXPECT_EQ(routeOf("* 127.0.0.1:{session}\n* h:1", id("65536")), "h:1");
  EXPECT_EQ(routeOf("* 127.0.0.1:{session}", id("65535")), "127.0.0.1:65535");
}

TEST(HrsProxyRoutes, ReadsTheFileAndNamesItInErrors) {
  service::HrsProxyRoutes routes;
  const base::Error missing = service::readRoutesFile("no/such/routes.txt", routes);
  ASSERT_TRUE(missing);
  // Only the path in front is compared; the wording after it is left open.
  EXPECT_TRUE(missing.Text().starts_with("no/such/routes.txt: ")) << missing.Text();

  const std::string path = testing::TempDir() + "routes_test.txt";
  // Binary mode keeps the CR LF pairs as written. Text mode on Windows would put another CR before
  // each LF.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("user alice a:1\r\nuser bob\r\n", file);
  // Closing writes out the buffered text; read before that, the file could still be empty.
  std::fclose(file);
  // The parser's message follows the path after a comma, and the good first rule does not save the
  // file from being refused.
  EXPECT_EQ(service::readRoutesFile(path, routes).Text(), path + ", line 2: expected: attribute, pattern, HRSProxy address");
  std::remove(path.c_str());
}

}  // namespace
