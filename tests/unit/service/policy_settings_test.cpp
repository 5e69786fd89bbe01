// Tests of service::applyPolicy: policy values over the command line's, and the ones refused.
#include "service/policy_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Values = std::map<std::string, platform::PolicyValue, std::less<>>;

// A policy key holding `values`; every other name is absent.
service::PolicyReader policyOf(Values values) {
  // The lambda owns the map through its init-capture, so the reader stays usable after the
  // parameter is gone. The lookup takes a string_view as it is, because std::less<> in Values
  // makes find accept types other than std::string.
  return [values = std::move(values)](std::string_view name) {
    const auto found = values.find(name);
    // An absent name yields a PolicyValue with neither text nor error. That differs from text(""),
    // a value that is present but empty: the former leaves a setting alone, the latter is refused
    // or clears it.
    return found == values.end() ? platform::PolicyValue{} : found->second;
  };
}

platform::PolicyValue text(std::string value) { return {std::move(value), {}}; }

// Settings as the command line left them: every option given.
service::Settings fromCommandLine() {
  // These values differ from the ones the tests put into the policy, so a check can tell which
  // source won: port 7601 is the command line's bind, 7701 the policy's.
  service::Settings settings;
  settings.http_bind = "127.0.0.1:7601";
  settings.hrsproxy = "127.0.0.1:7600";
  settings.hrsproxy_routes = "C:\\routes.txt";
  return settings;
}

TEST(PolicySettings, PolicyValuesWinAndAreNamedAsSuch) {
  service::Settings settings = fromCommandLine();
  const service::PolicyResult result =
      service::applyPolicy(policyOf({{"Bind", text("127.0.0.1:7701")}, {"HrsProxyRoutes", text("")}}), settings);
  EXPECT_FALSE(result.err) << result.err.Text();
  EXPECT_EQ(settings.http_bind, "127.0.0.1:7701");
  // HrsProxy is not in this policy, so the command line's value has to survive and its source note
  // below stays empty.
  EXPECT_EQ(settings.hrsproxy, "127.0.0.1:7600");
  EXPECT_EQ(settings.hrsproxy_routes, "") << "an empty routing file turns routing off";
  EXPECT_EQ(result.sourceNote(&service::Settings::http_bind), " (policy)");
  EXPECT_EQ(result.sourceNote(&service::Settings::hrsproxy), "");
  EXPECT_EQ(result.sourceNote(&service::Settings::hrsproxy_routes), " (policy)");
}

TEST(PolicySettings, WithoutAKeyNothingChanges) {
  service::Settings settings = fromCommandLine();
  const service::PolicyResult result = service::applyPolicy(policyOf({}), settings);
  EXPECT_FALSE(result.err);
  EXPECT_TRUE(result.applied.empty());
  EXPECT_EQ(settings.http_bind, "127.0.0.1:7601");
  EXPECT_EQ(settings.hrsproxy, "127.0.0.1:7600");
  EXPECT_EQ(settings.hrsproxy_routes, "C:\\routes.txt");
}

TEST(PolicySettings, RefusesWhatCannotBeUsedAndKeepsTheRest) {
  struct Case {
    Values values;
    const char* error;
  };
  // Each case pairs a policy with the exact error text. An empty text is refused for Bind and
  // HrsProxy, while a reader's own error, as in the third case, must come through unchanged. In
  // the last case the map orders its keys itself, so which failure counts as first depends on
  // applyPolicy and not on the order written here.
  const Case cases[] = {
      {{{"Bind", text("")}}, "HKLM\\Software\\Policies\\Selvano\\GKT Proxy\\Bind: empty"},
      {{{"HrsProxy", text("")}}, "HKLM\\Software\\Policies\\Selvano\\GKT Proxy\\HrsProxy: empty"},
      {{{"Bind", {std::nullopt, base::Error("...\\Bind: not a text value (REG_SZ or REG_EXPAND_SZ)")}}},
       "...\\Bind: not a text value (REG_SZ or REG_EXPAND_SZ)"},
      // The first failure is reported; the later values still apply.
      {{{"Bind", text("")}, {"HrsProxy", text("")}, {"HrsProxyRoutes", text("D:\\r.txt")}},
       "HKLM\\Software\\Policies\\Selvano\\GKT Proxy\\Bind: empty"},
  };
  for (const Case& c : cases) {
    service::Settings settings = fromCommandLine();
    const service::PolicyResult result = service::applyPolicy(policyOf(c.values), settings);
    EXPECT_EQ(result.err.Text(), c.error);
    // Both addresses are checked in every case, whichever one was refused: a refused value must
    // not overwrite the setting, and must not be noted as coming from the policy either.
    EXPECT_EQ(settings.http_bind, "127.0.0.1:7601") << c.error;
    EXPECT_EQ(settings.hrsproxy, "127.0.0.1:7600") << c.error;
    EXPECT_EQ(result.sourceNote(&service::Settings::http_bind), "") << c.error;
  }
  service::Settings settings = fromCommandLine();
  // Index 3 is the case with two refused values and a usable HrsProxyRoutes, so a case inserted
  // before it shifts this index. The loop above does not look at hrsproxy_routes.
  service::applyPolicy(policyOf(cases[3].values), settings);
  EXPECT_EQ(settings.hrsproxy_routes, "D:\\r.txt");
}

}  // namespace
