// Tests of http::httpDate.
#include "http/http_date.h"

#include <gtest/gtest.h>

namespace {

// Formats three fixed instants and compares the whole text; a fraction is dropped, not rounded, so
// 999 ms past midnight still gives 00:00:00, and the last instant falls on a leap day.
TEST(HttpDate, FormatsUtcInTheDateHeaderForm) {
  using namespace std::chrono;
  EXPECT_EQ(http::httpDate(system_clock::time_point(seconds(784111777))), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(http::httpDate(system_clock::time_point(seconds(1473292800) + milliseconds(999))),
            "Thu, 08 Sep 2016 00:00:00 GMT");
  EXPECT_EQ(http::httpDate(system_clock::time_point(seconds(951825599))), "Tue, 29 Feb 2000 11:59:59 GMT");
}

}  // namespace
