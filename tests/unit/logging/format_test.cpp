// Tests of logging/format and logging/time_pattern: the template language.
#include "logging/backend_formatter.h"
#include "logging/format.h"
#include "logging/formatter_slot.h"
#include "logging/predefined_formatters.h"
#include "logging/verbs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "logging/record.h"
#include "logging/startup.h"

namespace service {
// Exercises the template language from parsing to rendered text. Most tests go through render,
// which parses a template and formats one fixed record, so a case is just a template and its
// expected text; parseError covers templates that must be refused. The later tests go below or
// around that path: splitting function names, the verb tables, the three-part Rendering that
// avoids copying a message, and the process-wide formatter. This function supplies a caller
// location with a known function name and namespace for the caller verbs.
std::source_location staticFileHandler() { return std::source_location::current(); }
}  // namespace service

namespace logging {
namespace {

using namespace std::chrono;

// The sample time of the template parser: 2010-02-04 21:00:57 at -08:00, plus an offset.
Timestamp sampleTime(nanoseconds extra = nanoseconds(0), int zone = -8 * 3600) {
  // Despite its name, this holds the wall clock time in the given zone. Subtracting the offset
  // below gives the real instant: 21:00:57 at -08:00 becomes 05:00:57 UTC on the next day, and at
  // +05:30 it becomes 15:30:57 UTC.
  sys_time<nanoseconds> utc = sys_days{year{2010} / February / 4} + hours{21} + seconds{57} + extra;
  return {time_point_cast<system_clock::duration>(utc - seconds(zone)), zone};
}

// Renders a record (CRITICAL, id 12345, module "logger", "hello %s" with "world") through the
// template; a one-line table case.
std::string render(std::string_view format, Timestamp time = sampleTime(),
                   std::source_location caller = {}) {
  // A template that fails to parse comes back as "error: ..." text, so a failed comparison shows
  // the reason and the missing formatter is never dereferenced.
  auto result = NewStringFormatter(format);
  if (result.err) return "error: " + result.err.Text();
  Arg args[] = {Arg("world")};
  Record record(12345, time, "logger", Level::CRITICAL, "hello %s", args, caller);
  std::string out;
  EXPECT_FALSE(result.formatter->Format(0, record, out));
  return out;
}

// Besides returning the text, it checks that a refused template yields no formatter at all.
std::string parseError(std::string_view format) {
  auto result = NewStringFormatter(format);
  EXPECT_FALSE(result.formatter);
  return result.err.Text();
}

// What follows the colon is a printf layout for the verb's value: -9s pads the eight letters of
// CRITICAL to nine, and 08d fills 12345 with three zeros. Under d a level shows its number, 0 for
// CRITICAL. The colour verbs add no text to this output.
TEST(Template, Verbs) {
  EXPECT_EQ(render("%{message}"), "hello world");
  EXPECT_EQ(render("%{level}"), "CRITICAL");
  EXPECT_EQ(render("%{level:.1s}"), "C");
  EXPECT_EQ(render("%{level:.10s}"), "CRITICAL");
  EXPECT_EQ(render("%{level:d}"), "0");
  EXPECT_EQ(render("%{id}"), "12345");
  EXPECT_EQ(render("%{id:08d}"), "00012345");
  EXPECT_EQ(render("%{module}"), "logger");
  EXPECT_EQ(render("%{pid}"), std::to_string(::getpid()));
  EXPECT_EQ(render("%{program}"), std::string("logging_format_test") + SELVANO_EXECUTABLE_SUFFIX);
  EXPECT_EQ(render("%{color}%{color:reset}x%{color:bold}"), "x");
  EXPECT_EQ(render("[%{level:-9s}]"), "[CRITICAL ]");
}

TEST(Template, LiteralTextIsCopiedByteForByte) {
  EXPECT_EQ(render("a\tb %{message} \xE2\x96\xB6 c\r"), "a\tb hello world \xE2\x96\xB6 c\r");
  EXPECT_EQ(render("%{level}%{module}"), "CRITICALlogger");
  // Percent signs outside a verb must not be taken as printf directives: they would consume or
  // miss arguments.
  EXPECT_EQ(render("100% %{message} %s %d"), "100% hello world %s %d");
}

// Text that does not match the verb syntax stays as it is, provided a real verb occurs elsewhere.
// In the case with an empty layout followed by another verb, the layout becomes "} %{level": its
// first directive, %}, is invalid and uses up the message, and the next, %{, finds no argument
// left.
TEST(Template, ThingsThatAreNoVerbAreLiteral) {
  EXPECT_EQ(render("%{Message} %{message}"), "%{Message} hello world");
  // A layout needs at least one character, and no later brace exists here to end a longer one, so
  // the text stays literal.
  EXPECT_EQ(render("%{level} %{message:}"), "CRITICAL %{message:}");
  // As with formatRe, an empty layout is no end: the lazy layout runs on to the next "}".
  EXPECT_EQ(render("%{message:} %{level}"), "%!}(string=hello world) %!{(MISSING)level");
  EXPECT_EQ(render("%{} %{level}"), "%{} CRITICAL");
  // The unclosed first opening is literal, and the search still finds the complete verb after it.
  EXPECT_EQ(render("%{level %{level}"), "%{level CRITICAL");
  // The layout ends at the first "}" not preceded by a backslash; the backslash stays.
  EXPECT_EQ(render("%{level:s\\}}"), "CRITICAL\\}");
  EXPECT_EQ(render("%{level:.1s}}"), "C}");
  // "." does not match a line feed, as in formatRe; the last character of the layout may.
  EXPECT_EQ(render("%{level:a\nb} %{id}"), "%{level:a\nb} 12345");
}

// Two different failures: a template without any well-formed verb is invalid as a whole, while a
// well-formed verb with an unknown name is reported by that name. %{Message} falls in the first
// group because the capital letter keeps it from matching the syntax. One unknown name refuses the
// template even when its other verbs are good.
TEST(Template, ParseErrors) {
  EXPECT_EQ(parseError("plain"), "logger: invalid log format: plain");
  EXPECT_EQ(parseError("%{Message}"), "logger: invalid log format: %{Message}");
  EXPECT_EQ(parseError("%{message} %{foo}"), "logger: unknown variable: foo");
  EXPECT_EQ(parseError(""), "logger: invalid log format: ");
}

TEST(TemplateDeathTest, MustStringFormatterStops) {
  EXPECT_EXIT(MustStringFormatter("plain"), ::testing::ExitedWithCode(2),
              "Failed to initialized string formatter: logger: invalid log format: plain");
}

// The default layout drops trailing zeros of the fraction and omits it when zero, so 500 ms gives
// .5, while .000 always shows three digits. Both cut instead of rounding: 123999 microseconds give
// .123. A zero offset is written as Z.
TEST(Template, Time) {
  EXPECT_EQ(render("%{time}"), "2010-02-04T21:00:57-08:00");
  EXPECT_EQ(render("%{time}", sampleTime(milliseconds(500))), "2010-02-04T21:00:57.5-08:00");
  EXPECT_EQ(render("%{time}", sampleTime(microseconds(123999))), "2010-02-04T21:00:57.123-08:00");
  EXPECT_EQ(render("%{time}", sampleTime(nanoseconds(0), 0)), "2010-02-04T21:00:57Z");
  EXPECT_EQ(render("%{time}", sampleTime(nanoseconds(0), 5 * 3600 + 1800)),
            "2010-02-04T21:00:57+05:30");
  EXPECT_EQ(render("%{time:15:04:05.000}"), "21:00:57.000");
  // 21:00:57 plus 12:04:06.0409 passes midnight and reads 09:05:03.0409 on the next day.
  EXPECT_EQ(render("%{time:15:04:05.000}", sampleTime(hours(12) + minutes(4) + seconds(6) +
                                                          microseconds(40900))),
            "09:05:03.040");
  // Rounding would carry 999.6 ms into the next second and show 21:00:58.000.
  EXPECT_EQ(render("%{time:15:04:05.000}", sampleTime(microseconds(999600))), "21:00:57.999");
  EXPECT_EQ(render("%{time:2006/01/02 -0700}"), "2010/02/04 -0800");
}

TEST(Template, LocalTime) {
  auto now = system_clock::now();
  // The same instant goes to the template and to the platform conversion, so the clock's progress
  // between the two cannot make them differ.
  std::string rendered = render("%{time:15:04:05.000}", {now, Timestamp::kLocalZone});
  platform::CivilTime local = platform::LocalTime(now);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%02d:%02d:%02d.%03d", local.hour, local.minute,
                local.second, local.nanosecond / 1000000);
  EXPECT_EQ(rendered, expected);
}

TEST(Template, CallerVerbs) {
  std::source_location caller = service::staticFileHandler();
  EXPECT_EQ(render("%{shortfunc:.15s}", sampleTime(), caller), "staticFileHandl");
  EXPECT_EQ(render("%{shortfunc}", sampleTime(), caller), "staticFileHandler");
  EXPECT_EQ(render("%{longfunc}", sampleTime(), caller), "staticFileHandler");
  EXPECT_EQ(render("%{longpkg}/%{shortpkg}", sampleTime(), caller), "service/service");
  EXPECT_EQ(render("%{shortfile}", sampleTime(), caller),
            "format_test.cpp:" + std::to_string(caller.line()));
  // File and line come from the location itself, so the test does not depend on the build
  // directory or on where the helper stands.
  EXPECT_EQ(render("%{longfile}", sampleTime(), caller),
            std::string(caller.file_name()) + ":" + std::to_string(caller.line()));
  // Unknown caller.
  EXPECT_EQ(render("%{shortfunc} %{longfunc} %{shortpkg} %{longpkg}"), "??? ??? ??? ???");
  EXPECT_EQ(render("%{shortfile} %{longfile}"), "???:0 ???:0");
}

// Threads that render callers and end, round after round: what a thread keeps of the names
// must neither outlive nor break its end (on Windows, the runtime frees a thread's storage
// in its own order), and each thread must get each call site's own name.
TEST(Template, CallerNamesInThreadsThatComeAndGo) {
  // Two call sites with different names, so a name kept for one and returned for the other is
  // noticed. The second is this test's own body, which the test framework names TestBody.
  const std::source_location callers[] = {service::staticFileHandler(), std::source_location::current()};
  for (int round = 0; round < 40; ++round) {
    std::vector<std::thread> threads;
    // Threads only count mismatches here; the comparison with zero waits until they have joined.
    // The joins also keep this counter and the round's other locals alive for as long as the
    // lambdas refer to them.
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) {
          wrong += render("%{shortfunc}", sampleTime(), callers[0]) != "staticFileHandler";
          wrong += render("%{shortfunc}", sampleTime(), callers[1]) != "TestBody";
        }
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(wrong, 0) << "round " << round;
  }
}

TEST(FormatFuncName, Table) {
  struct Case {
    std::string_view name, longpkg, shortpkg, longfunc, shortfunc;
  } cases[] = {
      {"lib/store.Pool.Get", "lib/store", "store", "Pool.Get", "Get"},
      {"main.requestHandler", "main", "main", "requestHandler", "requestHandler"},
      {"lib/x.ext.Run", "lib/x", "x", "ext.Run", "Run"},
      {"lib/noPoint", "???", "???", "???", "???"},
      {"lib/.Run", "???", "???", "???", "???"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatFuncName(fmtVerbLongpkg, c.name), c.longpkg) << c.name;
    EXPECT_EQ(formatFuncName(fmtVerbShortpkg, c.name), c.shortpkg) << c.name;
    EXPECT_EQ(formatFuncName(fmtVerbLongfunc, c.name), c.longfunc) << c.name;
    EXPECT_EQ(formatFuncName(fmtVerbShortfunc, c.name), c.shortfunc) << c.name;
  }
}

TEST(FormatFuncNameDeathTest, OtherVerbStops) {
  EXPECT_EXIT(formatFuncName(fmtVerbMessage, "main.main"), ::testing::ExitedWithCode(2),
              "unexpected func formatter");
}

// A record's rendering leaves a message shown unchanged where it was built (a dump may be
// 100 MB), and copies it into the line when the layout changes it.
TEST(Rendering, APlainMessageStaysOutOfTheLine) {
  struct Case {
    std::string_view format;
    std::string_view before, message, after;
  } cases[] = {
      {"[%{level:.4s}] %{message}\r", "[CRIT] ", "hello world", "\r"},
      {"%{message}", "", "hello world", ""},
      {"%{message} / %{message}", "", "hello world", " / hello world"},
      {"%{message:.5s}|", "hello|", "", ""},
      {"%{level}", "CRITICAL", "", ""},
  };
  for (const Case& c : cases) {
    Arg args[] = {Arg("world")};
    Record record(12345, sampleTime(), "logger", Level::CRITICAL, "hello %s", args, {});
    auto formatter = MustStringFormatter(c.format);
    // The record holds a plain pointer, so the formatter must stay alive while the record is
    // rendered.
    record.formatter = formatter.get();
    Rendering rendering = record.Formatted(0);
    EXPECT_EQ(rendering.before, c.before) << c.format;
    EXPECT_EQ(rendering.message, c.message) << c.format;
    EXPECT_EQ(rendering.after, c.after) << c.format;
    // Equal addresses prove that the rendering views the record's own message; equal text alone
    // would also pass for a copy. With two message verbs the first stays outside and the second is
    // copied into the text after it. A layout such as .5s changes the message, so everything lands
    // in before.
    if (!c.message.empty()) {
      EXPECT_EQ(rendering.message.data(), record.Message().data()) << c.format;
    }
  }
}

// Lookup is case-sensitive, and a name that is not found gives fmtVerbUnknown. Verbs also serve as
// indexes into the table of default layouts.
TEST(Verbs, Tables) {
  ASSERT_EQ(fmtVerbs.size(), 14u);
  EXPECT_EQ(getFmtVerbByName("shortfunc"), fmtVerbShortfunc);
  EXPECT_EQ(getFmtVerbByName("color"), fmtVerbColor);
  EXPECT_EQ(getFmtVerbByName("Color"), fmtVerbUnknown);
  EXPECT_EQ(defaultVerbsLayout[fmtVerbID], "d");
  EXPECT_EQ(defaultVerbsLayout[fmtVerbColor], "");
}

TEST(Predefined, DefaultAndGlog) {
  Arg args[] = {Arg("world")};
  std::source_location caller = service::staticFileHandler();
  Record record(7, sampleTime(microseconds(250)), "m", Level::NOTICE, "hello %s", args, caller);
  std::string out;
  DefaultFormatter()->Format(0, record, out);
  EXPECT_EQ(out, "hello world");
  out.clear();
  // The 250 microseconds appear as .00025, since this layout drops the trailing zero of .000250.
  GlogFormatter()->Format(0, record, out);
  EXPECT_EQ(out, "N0204 21:00:57.00025 " + std::to_string(::getpid()) + " format_test.cpp:" +
                     std::to_string(caller.line()) + "] hello world");
}

// The formatter is process-wide state, so the final reset also keeps the glog choice from reaching
// later tests.
TEST(ProcessWideFormatter, SetAndGet) {
  Reset();
  EXPECT_EQ(getFormatter(), DefaultFormatter());
  SetFormatter(GlogFormatter());
  EXPECT_EQ(getFormatter(), GlogFormatter());
  Reset();
  EXPECT_EQ(getFormatter(), DefaultFormatter());
}

TEST(BackendFormatter, WorksOnACopy) {
  auto capture = std::make_shared<testing::CaptureBackend>();
  auto attached = AttachFormatter(capture, MustStringFormatter("<%{message}>"));
  Record record(1, sampleTime(), "m", Level::NOTICE, "x", {}, {});
  ASSERT_FALSE(attached->Log(Level::NOTICE, 2, record));
  ASSERT_EQ(capture->records.size(), 1u);
  EXPECT_EQ(capture->records[0].formatted, "<x>");
  // The caller's record must stay without a formatter; otherwise one destination's layout could
  // leak into another that receives the same record.
  EXPECT_EQ(record.formatter, nullptr);
}

}  // namespace
}  // namespace logging
