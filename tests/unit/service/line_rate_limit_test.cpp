// Tests of service::LineRateLimit: which lines pass, and the count handed to the next one.
#include "service/line_rate_limit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = service::LineRateLimit::Clock;

struct Line {
  Clock::duration at;   // since the first line
  bool admitted;
  std::uint64_t leftOut;  // told to an admitted line
};

TEST(LineRateLimitTest, OneLinePerSecondAndTheCountOfTheLinesBetween) {
  const std::vector<Line> lines = {
      {0ms, true, 0},       // the first line always passes
      {10ms, false, 0},     //
      {999ms, false, 0},    // still within the second
      {1000ms, true, 2},    // a second after the last admitted line: with the two left out
      {1500ms, false, 0},   //
      {5000ms, true, 1},    // a pause does not lose the count
      {6000ms, true, 0},    // nothing left out in between
  };
  service::LineRateLimit limit(1s);
  const Clock::time_point start = Clock::now();
  for (const Line& line : lines) {
    std::uint64_t leftOut = 99;
    EXPECT_EQ(limit.Admit(start + line.at, leftOut), line.admitted) << "at " << line.at.count();
    if (line.admitted) {
      EXPECT_EQ(leftOut, line.leftOut) << "at " << line.at.count();
    }
  }
}

// The count is due when the spell after the last line written ends, taken once; a line
// written before it was taken takes it along instead.
TEST(LineRateLimitTest, TheCountIsDueWhenTheQuietSpellEnds) {
  service::LineRateLimit limit(1s);
  const Clock::time_point start = Clock::now();
  std::uint64_t leftOut = 0;
  ASSERT_TRUE(limit.Admit(start, leftOut));
  EXPECT_EQ(limit.CountDue(), std::nullopt) << "nothing left out yet";
  EXPECT_FALSE(limit.Admit(start + 10ms, leftOut));
  EXPECT_EQ(leftOut, 1u) << "the first of the spell";
  EXPECT_FALSE(limit.Admit(start + 20ms, leftOut));
  EXPECT_EQ(limit.CountDue(), start + 1s);
  EXPECT_EQ(limit.TakeDueCount(start + 999ms), 0u) << "not due within the spell";
  EXPECT_EQ(limit.TakeDueCount(start + 1s), 2u);
  EXPECT_EQ(limit.TakeDueCount(start + 1s), 0u) << "taken once";
  EXPECT_EQ(limit.CountDue(), std::nullopt);
  ASSERT_TRUE(limit.Admit(start + 1100ms, leftOut));
  EXPECT_EQ(leftOut, 0u) << "the next line goes without it";

  EXPECT_FALSE(limit.Admit(start + 1200ms, leftOut));
  ASSERT_TRUE(limit.Admit(start + 2100ms, leftOut));
  EXPECT_EQ(leftOut, 1u) << "untaken, it goes with the next line";
  EXPECT_EQ(limit.TakeDueCount(start + 5s), 0u);
}

}  // namespace
