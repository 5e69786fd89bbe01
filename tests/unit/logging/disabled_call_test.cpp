// A disabled log call allocates nothing, takes no id and reads no clock. This binary
// links counting_new.cpp, which replaces the global operator new to count allocations.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "capture.h"
#include "counting_new.h"
#include "logging/backend.h"
#include "logging/logger.h"
#include "logging/single_line.h"
#include "logging/startup.h"
#include "logging/timestamp.h"

namespace logging {
namespace {

std::atomic<int> clockReads{0};
Timestamp countingClock() {
  clockReads.fetch_add(1);
  return platformClock();
}

constinit Logger testLog = MustGetLogger("selvano-gkt-proxy");

TEST(DisabledCall, AllocatesNothingTakesNoIdReadsNoClock) {
  Reset();
  auto capture = std::make_shared<testing::CaptureBackend>();
  SetBackend({capture})->SetLevel(Level::NOTICE, "");
  timeNow = &countingClock;
  std::string xml(100, 'x');  // made before counting: the caller's value, not the call's
  base::Error err("some error text that is long enough not to fit in place");

  long before = testing::allocationCount();
  for (int i = 0; i < 1000; ++i) {
    testLog.Debug("\n%s\n", xml);
    testLog.Debugf("Dialing to %s %d %v", std::string_view("127.0.0.1:7500"), i, err);
    testLog.Info("%s => %s\n", "static/x.js", "text/js");
    testLog.Info("%s => 404\n", SingleLine("static/a\r\nforged line that is long enough"));
  }
  EXPECT_EQ(testing::allocationCount() - before, 0);
  EXPECT_EQ(sequenceNo.load(), 0u);
  EXPECT_EQ(clockReads.load(), 0);
  EXPECT_TRUE(capture->records.empty());

  // The same call enabled does all three.
  testLog.Notice("\n%s\n", xml);
  EXPECT_GT(testing::allocationCount() - before, 0);
  EXPECT_EQ(sequenceNo.load(), 1u);
  EXPECT_EQ(clockReads.load(), 1);
  Reset();
}

}  // namespace
}  // namespace logging
