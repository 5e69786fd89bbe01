// Tests of http::StopSignal: the action runs once, whether the request comes before or
// after it is attached, and never once it is detached.
#include "http/stop_signal.h"

#include <gtest/gtest.h>

namespace {

TEST(StopSignalTest, ARequestBeforeTheActionIsAttachedRunsItOnAttach) {
  http::StopSignal stop;
  int runs = 0;
  stop.Request();
  EXPECT_EQ(runs, 0);
  stop.Attach([&runs] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST(StopSignalTest, TheActionRunsOnceForManyRequests) {
  http::StopSignal stop;
  int runs = 0;
  stop.Attach([&runs] { ++runs; });
  EXPECT_EQ(runs, 0);
  stop.Request();
  stop.Request();
  EXPECT_EQ(runs, 1);
}

TEST(StopSignalTest, ADetachedActionDoesNotRun) {
  http::StopSignal stop;
  int runs = 0;
  stop.Attach([&runs] { ++runs; });
  stop.Detach();
  stop.Request();
  EXPECT_EQ(runs, 0);
}

}  // namespace
