// Tests of the backends: level filter, fan-out, SetBackend, LogBackend, Reset.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>

#include "capture.h"
#include "logging/backend.h"
#include "logging/backend_formatter.h"
#include "logging/format.h"
#include "logging/formatter_slot.h"
#include "logging/predefined_formatters.h"
#include "logging/log_backend.h"
#include "logging/logger.h"
#include "logging/module_leveled.h"
#include "logging/multi.h"
#include "logging/record.h"
#include "logging/startup.h"
#include "platform/os.h"

namespace logging {
namespace {

using testing::CaptureBackend;
using testing::MemoryStream;

// Builds a record that has no formatter yet, so each test sees whether a filter, an attached
// formatter or the test itself supplies one.
Record makeRecord(std::string_view module, Level level = Level::NOTICE) {
  return Record(1, {}, module, level, "msg", {}, {});
}

// With no entry at all, not even one for the empty name, the threshold falls back to DEBUG, the
// most verbose level.
TEST(ModuleLeveled, EmptyTableLetsDebugThrough) {
  moduleLeveled filter(std::make_shared<CaptureBackend>());
  EXPECT_EQ(filter.GetLevel("any"), Level::DEBUG);
  EXPECT_TRUE(filter.IsEnabledFor(Level::DEBUG, "any"));
}

TEST(ModuleLeveled, ThresholdPerModuleWithDefault) {
  auto capture = std::make_shared<CaptureBackend>();
  moduleLeveled filter(capture);
  // The empty module name holds the threshold for modules without an entry of their own: "other"
  // falls back to NOTICE here, while the named module keeps DEBUG.
  filter.SetLevel(Level::NOTICE, "");
  filter.SetLevel(Level::DEBUG, "selvano-gkt-proxy");
  EXPECT_TRUE(filter.IsEnabledFor(Level::DEBUG, "selvano-gkt-proxy"));
  EXPECT_FALSE(filter.IsEnabledFor(Level::INFO, "other"));
  EXPECT_TRUE(filter.IsEnabledFor(Level::NOTICE, "other"));

  Record debugOwn = makeRecord("selvano-gkt-proxy", Level::DEBUG);
  Record infoOther = makeRecord("other", Level::INFO);
  Record noticeOther = makeRecord("other", Level::NOTICE);
  filter.Log(Level::DEBUG, 2, debugOwn);
  filter.Log(Level::INFO, 2, infoOther);
  filter.Log(Level::NOTICE, 2, noticeOther);
  // Log applies the threshold itself, without a prior IsEnabledFor: the INFO record of "other" is
  // below NOTICE and never reaches the capture, so two of the three arrive.
  ASSERT_EQ(capture->records.size(), 2u);
  EXPECT_EQ(capture->records[0].level, Level::DEBUG);
  EXPECT_EQ(capture->records[1].level, Level::NOTICE);
}

TEST(ModuleLeveled, CachesTheFormatterOfItsFirstCall) {
  // Formatter and backend are process-wide, so the test starts from the defaults and must restore
  // them at its end; otherwise the glog formatter would stay in place for later tests.
  Reset();
  auto capture = std::make_shared<CaptureBackend>();
  moduleLeveled filter(capture);
  Record first = makeRecord("m");
  filter.Log(Level::NOTICE, 2, first);
  EXPECT_EQ(first.formatter, DefaultFormatter().get());  // the filter changes the record itself
  SetFormatter(GlogFormatter());
  Record second = makeRecord("m");
  filter.Log(Level::NOTICE, 2, second);
  // The filter took its formatter at the first Log, so a SetFormatter after that does not reach
  // it; the bare "msg" captured below confirms that the rendering kept the old layout as well.
  EXPECT_EQ(second.formatter, DefaultFormatter().get());
  EXPECT_EQ(capture->records[1].formatted, "msg");
  Reset();
}

TEST(MultiLogger, LevelsAndFanOut) {
  auto notice = std::make_shared<CaptureBackend>();
  auto debug = std::make_shared<CaptureBackend>();
  auto first = std::make_shared<moduleLeveled>(notice);
  auto second = std::make_shared<moduleLeveled>(debug);
  first->SetLevel(Level::NOTICE, "");
  second->SetLevel(Level::DEBUG, "");
  auto multi = MultiLogger({first, second});
  // The fan-out reports the most verbose level of its backends, DEBUG out of NOTICE and DEBUG, so
  // that a record wanted by just one of them is still let in; each filter then decides for itself.
  EXPECT_EQ(multi->GetLevel("m"), Level::DEBUG);
  EXPECT_TRUE(multi->IsEnabledFor(Level::INFO, "m"));
  Record info = makeRecord("m", Level::INFO);
  // An error converts to true when it holds a failure, so EXPECT_FALSE means that logging
  // succeeded. A record filtered out by the first backend does not count as a failure.
  EXPECT_FALSE(multi->Log(Level::INFO, 2, info));
  EXPECT_TRUE(notice->records.empty());
  ASSERT_EQ(debug->records.size(), 1u);

  // Setting a level on the fan-out passes it on to each backend, replacing their differing
  // defaults for module "m" with the same threshold.
  multi->SetLevel(Level::ERROR, "m");
  EXPECT_EQ(first->GetLevel("m"), Level::ERROR);
  EXPECT_EQ(second->GetLevel("m"), Level::ERROR);
}

TEST(MultiLogger, EachBackendGetsACopy) {
  auto a = std::make_shared<CaptureBackend>();
  auto b = std::make_shared<CaptureBackend>();
  auto multi = MultiLogger({AttachFormatter(a, MustStringFormatter("A:%{message}")),
                            AttachFormatter(b, MustStringFormatter("B:%{message}"))});
  Record record = makeRecord("m");
  multi->Log(Level::NOTICE, 2, record);
  EXPECT_EQ(a->records.at(0).formatted, "A:msg");
  EXPECT_EQ(b->records.at(0).formatted, "B:msg");
  // Attaching a formatter writes into the record a backend receives. The caller's record still has
  // none, so both backends worked on copies and A's formatter could not carry over to B.
  EXPECT_EQ(record.formatter, nullptr);
}

TEST(MultiLogger, EmptyFanOut) {
  auto multi = MultiLogger({});
  // The level alone does not say whether anything is logged: an empty fan-out reports CRITICAL,
  // yet is not enabled even for that.
  EXPECT_EQ(multi->GetLevel("m"), Level::CRITICAL);
  EXPECT_FALSE(multi->IsEnabledFor(Level::CRITICAL, "m"));
}

TEST(MultiLogger, FailingBackendDoesNotStopTheOthersAndTheLastErrorWins) {
  class Throwing : public Backend {
   public:
    base::Error Log(Level, int, Record&) override { throw std::runtime_error("thrown"); }
  };
  auto failA = std::make_shared<CaptureBackend>();
  failA->failWith = "disk full";
  auto ok = std::make_shared<CaptureBackend>();
  auto failB = std::make_shared<CaptureBackend>();
  failB->failWith = "console closed";
  Record record = makeRecord("m");
  // Each backend is called in list order whatever the earlier ones returned, and a later failure
  // replaces an earlier one: "disk full" gives way to "console closed".
  EXPECT_EQ(MultiLogger({failA, ok, failB})->Log(Level::NOTICE, 2, record).Text(), "console closed");
  EXPECT_EQ(ok->records.size(), 1u);
  EXPECT_EQ(failB->records.size(), 1u);

  auto after = std::make_shared<CaptureBackend>();
  Record again = makeRecord("m");
  // An exception from a backend is turned into an error with its text instead of leaving Log, and
  // the success of the backend after it does not clear that error.
  EXPECT_EQ(MultiLogger({std::make_shared<Throwing>(), after})->Log(Level::NOTICE, 2, again).Text(),
            "thrown");
  EXPECT_EQ(after->records.size(), 1u);
}

TEST(SetBackend, LeveledBackendIsInstalledUnchanged) {
  auto multi = MultiLogger({std::make_shared<CaptureBackend>()});
  EXPECT_EQ(SetBackend({multi}), multi);
  // Comparing addresses shows that the process-wide backend is this very object and not a filter
  // wrapped around it.
  EXPECT_EQ(&defaultBackend(), multi.get());
  Reset();
}

TEST(SetBackend, PlainBackendGetsANewFilter) {
  auto stream = CreateLogBackend(std::make_shared<MemoryStream>(), "", Header::None);
  auto installed = SetBackend({stream});
  // A backend without levels of its own is put behind a moduleLeveled, and SetBackend returns that
  // filter, through which its levels can be set.
  EXPECT_NE(std::dynamic_pointer_cast<moduleLeveled>(installed), nullptr);
  Reset();
}

TEST(SetBackend, EmptyListDropsEverything) {
  // An empty list still replaces the current backend, so even CRITICAL is disabled until Reset
  // brings the default back.
  SetBackend({});
  EXPECT_FALSE(MustGetLogger("m").IsEnabledFor(Level::CRITICAL));
  MustGetLogger("m").Notice("dropped");
  Reset();
}

TEST(LogBackend, WritesTheRenderingAsOneLine) {
  auto stream = std::make_shared<MemoryStream>();
  auto backend = CreateLogBackend(stream, "", Header::None);
  EXPECT_FALSE(backend->Color);
  EXPECT_FALSE(backend->f.has_value());  // an in-memory stream has no platform handle
  Record record = makeRecord("m");
  // No filter stands in front of the backend here, so the test sets the formatter that a filter
  // would have put into the record.
  record.formatter = DefaultFormatter().get();
  EXPECT_FALSE(backend->Log(Level::NOTICE, 2, record));
  EXPECT_EQ(stream->data, "msg\n");
  // Text and newline go out in a single write call, so a line is handed to the stream whole and
  // not in two steps.
  EXPECT_EQ(stream->writes, 1);
}

TEST(Colors, OnePerLevel) {
  EXPECT_EQ(colors.size(), 6u);
  // The table is indexed by the numeric value of the level, so its order must follow the
  // enumerators of Level.
  EXPECT_EQ(colors[static_cast<int>(Level::CRITICAL)], 5);
  EXPECT_EQ(colors[static_cast<int>(Level::WARNING)], 6);
  EXPECT_EQ(colors[static_cast<int>(Level::DEBUG)], 3);
}

TEST(Reset, NoticeReachesStandardErrorWithDateAndTime) {
  Reset();
  ::testing::internal::CaptureStderr();
  MustGetLogger("m").Notice("after %s", "reset");
  // Standard error is written by a thread of its own.
  EXPECT_TRUE(DrainConsole(std::chrono::seconds(5)));
  std::string err = ::testing::internal::GetCapturedStderr();
  // The whole captured text must match, so a second line or any other output on standard error
  // fails the test too. The drain above has to come before the capture ends, or the line might be
  // missing.
  EXPECT_TRUE(std::regex_match(err, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} after reset\n)")))
      << err;
  EXPECT_EQ(defaultBackend().GetLevel(""), Level::DEBUG);
  // Reset also starts the record numbering afresh: the notice above took number 1, whatever
  // earlier tests have logged.
  EXPECT_EQ(sequenceNo.load(), 1u);
  EXPECT_EQ(timeNow, &platformClock);
}

}  // namespace
}  // namespace logging
