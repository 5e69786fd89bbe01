// Tests of service::parseOptions and service::usageText.
#include "service/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs parseOptions over argument lists and checks the outcome, the error text and the settings it
// leaves. parse starts from new Settings on each call, so an option that is not given shows its
// default and nothing carries over between cases. The lists hold only the arguments, without the
// program's name. The last test compares the whole usage text.
struct ParseRun {
  service::OptionsResult result;
  service::Settings settings;
};

ParseRun parse(std::vector<std::string_view> args) {
  ParseRun parsed;
  parsed.result = service::parseOptions(args, parsed.settings);
  return parsed;
}

TEST(Options, AcceptsEveryForm) {
  struct Case {
    std::vector<std::string_view> args;
    const char* bind;
    const char* hrsproxy;
  };
  // An option without "=" takes the next argument even if that looks like an option, so "-bind"
  // "-hrsproxy" binds to "-hrsproxy". Only the first "=" separates name and value, and the last of
  // two equal options wins. Parsing ends at the first argument that is no option, at "--" and at a
  // lone "-"; what follows is ignored without an error.
  const Case cases[] = {
      {{}, "127.0.0.1:7501", "127.0.0.1:7500"},
      {{"-bind=0.0.0.0:7501"}, "0.0.0.0:7501", "127.0.0.1:7500"},
      {{"--bind=0.0.0.0:7501"}, "0.0.0.0:7501", "127.0.0.1:7500"},
      {{"-bind", ":8080", "--hrsproxy", "h:1"}, ":8080", "h:1"},
      {{"-bind="}, "", "127.0.0.1:7500"},
      {{"-bind", "-hrsproxy"}, "-hrsproxy", "127.0.0.1:7500"},
      {{"-bind=a:1", "-bind=b:2"}, "b:2", "127.0.0.1:7500"},
      {{"-bind=a=b"}, "a=b", "127.0.0.1:7500"},
      {{"-bind=a:1", "rest", "-bind=b:2"}, "a:1", "127.0.0.1:7500"},
      {{"-bind=a:1", "--", "-bind=b:2"}, "a:1", "127.0.0.1:7500"},
      {{"-", "-bind=b:2"}, "127.0.0.1:7501", "127.0.0.1:7500"},
      {{"-hrsproxy=h:65535"}, "127.0.0.1:7501", "h:65535"},
      {{"-hrsproxy=h:http"}, "127.0.0.1:7501", "h:http"},  // a service name is looked up when used
  };
  for (const Case& c : cases) {
    const ParseRun parsed = parse(c.args);
    EXPECT_EQ(parsed.result.outcome, service::OptionsOutcome::Parsed) << parsed.result.error;
    EXPECT_EQ(parsed.settings.http_bind, c.bind);
    EXPECT_EQ(parsed.settings.hrsproxy, c.hrsproxy);
  }
}

TEST(Options, TakesTheRoutingFileApartFromTheHrsProxy) {
  const ParseRun parsed = parse({"-hrsproxy-routes=routes.txt", "-hrsproxy", "h:1"});
  EXPECT_EQ(parsed.result.outcome, service::OptionsOutcome::Parsed) << parsed.result.error;
  // Both names begin with "-hrsproxy", so the option must be matched by its full name, not by a
  // prefix.
  EXPECT_EQ(parsed.settings.hrsproxy_routes, "routes.txt");
  EXPECT_EQ(parsed.settings.hrsproxy, "h:1");
  // An empty path is the default when no routing file is given.
  EXPECT_EQ(parse({}).settings.hrsproxy_routes, "");
}

TEST(Options, TakesTheCheckSwitchAloneOrWithATruthValue) {
  struct Case {
    std::vector<std::string_view> args;
    bool check;
    const char* hrsproxy;
  };
  // The switch follows the rule of the last one wins too: "-check" and then "-check=false" leaves
  // it off.
  const Case cases[] = {
      {{}, false, "127.0.0.1:7500"},
      {{"-check"}, true, "127.0.0.1:7500"},
      {{"--check", "-hrsproxy=h:1"}, true, "h:1"},
      {{"-check=true"}, true, "127.0.0.1:7500"},
      {{"-check=1"}, true, "127.0.0.1:7500"},
      {{"-check", "-check=false"}, false, "127.0.0.1:7500"},
      {{"-check=0"}, false, "127.0.0.1:7500"},
      // A switch takes no next argument: what follows is parsed on its own.
      {{"-check", "h:1"}, true, "127.0.0.1:7500"},
  };
  for (const Case& c : cases) {
    const ParseRun parsed = parse(c.args);
    EXPECT_EQ(parsed.result.outcome, service::OptionsOutcome::Parsed) << parsed.result.error;
    // The first row has no arguments, and front() on an empty vector is undefined, hence the test
    // for empty.
    EXPECT_EQ(parsed.settings.check, c.check) << (c.args.empty() ? "" : c.args.front());
    EXPECT_EQ(parsed.settings.hrsproxy, c.hrsproxy);
  }
  // Unlike the switch, this option does take the next argument as its value.
  EXPECT_EQ(parse({"-export-log", "out.txt"}).settings.export_log, "out.txt");
}

TEST(Options, ReportsErrorsAndHelp) {
  struct Case {
    std::vector<std::string_view> args;
    service::OptionsOutcome outcome;
    const char* error;
  };
  using enum service::OptionsOutcome;
  // Errors name the option with one dash however it was typed, so "--x" is reported as -x, but a
  // syntax error quotes the argument unchanged. Help is recognised after a valid option as well. A
  // numeric port is checked during parsing, for both ways of giving the value.
  const Case cases[] = {
      {{"-h"}, HelpRequested, ""},
      {{"-help"}, HelpRequested, ""},
      {{"--help"}, HelpRequested, ""},
      {{"-bind=a:1", "-h"}, HelpRequested, ""},
      {{"-port=1"}, Invalid, "flag provided but not defined: -port"},
      {{"--x"}, Invalid, "flag provided but not defined: -x"},
      {{"-bind"}, Invalid, "flag needs an argument: -bind"},
      {{"---bind=a"}, Invalid, "bad flag syntax: ---bind=a"},
      {{"-=a"}, Invalid, "bad flag syntax: -=a"},
      // A port the system would wrap around (70000 is 4464) is no port.
      {{"-hrsproxy=127.0.0.1:70000"}, Invalid,
       "invalid value \"127.0.0.1:70000\" for flag -hrsproxy: port 70000 is not from 1 to 65535"},
      {{"-hrsproxy", "h:0"}, Invalid, "invalid value \"h:0\" for flag -hrsproxy: port 0 is not from 1 to 65535"},
      {{"-check=yes"}, Invalid, "invalid boolean value \"yes\" for -check"},
      {{"-export-log"}, Invalid, "flag needs an argument: -export-log"},
  };
  for (const Case& c : cases) {
    const ParseRun parsed = parse(c.args);
    EXPECT_EQ(parsed.result.outcome, c.outcome) << c.args.front();
    // For help the error has to be empty, so a caller can tell it from a mistake by the text as
    // well.
    EXPECT_EQ(parsed.result.error, c.error) << c.args.front();
  }
}

TEST(Options, UsageListsTheOptionsAlphabeticallyWithDefaults) {
  // The program name is printed as passed, path included. Switches carry no "string" after their
  // name, and options whose default is empty show no default. The text is compared byte for byte,
  // so a changed tab or help sentence must be changed here too.
  EXPECT_EQ(service::usageText("./selvano-gkt-proxy"),
            "Usage of ./selvano-gkt-proxy:\n"
            "  -bind string\n"
            "    \tIP und Port des Proxy. 0.0.0.0 angeben, dass der Proxy von außen erreichbar ist. "
            "(default \"127.0.0.1:7501\")\n"
            "  -check\n"
            "    \tPrüft Logdatei, Port, HRSProxy und Dienst, statt den Proxy zu starten (Rückgabewert 0: alles in "
            "Ordnung)\n"
            "  -export-log string\n"
            "    \tSchreibt eine Kopie des Logs ohne XML-Inhalte (für den Support) in diese Datei, statt den Proxy zu "
            "starten\n"
            "  -hrsproxy string\n"
            "    \tIP und Port des HRSProxy (default \"127.0.0.1:7500\")\n"
            "  -hrsproxy-routes string\n"
            "    \tDatei mit Regeln, welcher HRSProxy die Anfragen jeder Sitzung bekommt (Terminalserver)\n");
}

}  // namespace
