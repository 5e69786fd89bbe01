// Tests of service::HrsProxyHealth: one report per fault of an address, and one for its recovery.
#include "service/hrsproxy_health.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Plays lists of exchange outcomes through one HrsProxyHealth and compares what its two callbacks
// report, in order. reports builds a new HrsProxyHealth per call, so a fault is remembered from
// one exchange to the next within a list but not between two expectations. In these lists 520, 521
// and 523 open a fault, 200 ends one, and 525 and 400 do neither.
struct Exchange {
  const char* address;
  std::int32_t status;
  const char* reason;
};

std::vector<std::string> reports(const std::vector<Exchange>& exchanges) {
  std::vector<std::string> seen;
  // Both callbacks append to the same vector, so the expected lists also fix the order of failures
  // and recoveries.
  service::HrsProxyHealth health(
      [&seen](std::string_view address, std::string_view reason) {
        seen.push_back("failed " + std::string(address) + ": " + std::string(reason));
      },
      [&seen](std::string_view address) { seen.push_back("recovered " + std::string(address)); });
  for (const Exchange& e : exchanges) health.Note(e.address, e.status, e.reason);
  return seen;
}

TEST(HrsProxyHealth, ReportsTheFirstFaultAndTheRecoveryOfEachAddress) {
  EXPECT_EQ(reports({{"a:1", 200, ""}, {"a:1", 200, ""}}), std::vector<std::string>{});
  EXPECT_EQ(reports({{"a:1", 520, "connect: refused"}, {"a:1", 522, "read length: closed"}, {"a:1", 524, "x"},
                     {"a:1", 200, ""}, {"a:1", 200, ""}, {"a:1", 523, "read length: Invalid length"}}),
            (std::vector<std::string>{"failed a:1: connect: refused", "recovered a:1",
                                      "failed a:1: read length: Invalid length"}));
  // Each address on its own: a terminal down at one desk says nothing about another.
  EXPECT_EQ(reports({{"a:1", 520, "r"}, {"b:2", 200, ""}, {"b:2", 521, "write: reset"}, {"a:1", 200, ""}}),
            (std::vector<std::string>{"failed a:1: r", "failed b:2: write: reset", "recovered a:1"}));
}

TEST(HrsProxyHealth, OtherOutcomesSayNothingAboutTheHrsProxy) {
  EXPECT_EQ(reports({{"a:1", 525, "encoded: 3"}, {"a:1", 400, ""}, {"a:1", 200, ""}}), std::vector<std::string>{});
  // The 525 must leave the open fault as it is: taken for a recovery, it would make the second 520
  // report "failed a:1" again.
  EXPECT_EQ(reports({{"a:1", 520, "r"}, {"a:1", 525, "e"}, {"a:1", 520, "r"}}), std::vector<std::string>{"failed a:1: r"});
}

TEST(HrsProxyHealth, AReasonStaysOneLine) {
  // The expected text holds backslashes and letters, not control characters: a CR LF inside a
  // reason comes out as four visible characters.
  EXPECT_EQ(reports({{"a:1", 523, "read length: Invalid length: 1\r\n345678 (invalid syntax)"}}),
            std::vector<std::string>{"failed a:1: read length: Invalid length: 1\\r\\n345678 (invalid syntax)"});
}

}  // namespace
