// Tests of the date lines of a LogBackend: before the first line, before the first line of
// each new day and nowhere else, in the destination's own layout, and the day's end in a
// zone whose offset changes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "logging/day_boundary.h"
#include "logging/format.h"
#include "logging/log_backend.h"
#include "logging/record.h"

namespace logging {
namespace {

using namespace std::chrono;
using testing::MemoryStream;

// A time given as local date and time in a zone one hour east of UTC.
Timestamp at(year_month_day date, hours h, minutes m = {}, milliseconds ms = {}) {
  // Local time minus one hour is UTC, and 3600 is the offset in seconds: 14:29 local is stored as
  // 13:29 UTC.
  auto local = sys_days{date} + h + m + ms;
  return {time_point_cast<system_clock::duration>(local - hours(1)), 3600};
}

// Records keep only the raw address of this formatter, so it has to outlive them; at namespace
// scope it does.
const std::shared_ptr<const Formatter> layout =
    MustStringFormatter("[%{time:15:04:05.000}][%{shortfunc}][%{level}] %{message}");

// Calls the backend directly, without a level filter. The location is taken in this function, so
// the lines show "log" as their function whichever test calls it, and date lines stand out by
// their "dateLine".
void log(LogBackend& backend, const Timestamp& time, const char* message) {
  Record record(7, time, "m", Level::DEBUG, message, {}, std::source_location::current());
  record.formatter = layout.get();
  EXPECT_FALSE(backend.Log(Level::DEBUG, 1, record));
}

TEST(DateLines, BeforeTheFirstLineAndTheFirstLineOfEachNewDay) {
  auto stream = std::make_shared<MemoryStream>();
  auto backend = CreateLogBackend(stream, "", Header::None);
  backend->DateLines = true;
  const year_month_day dec16 = 2026y / December / 16, dec17 = 2026y / December / 17, dec20 = 2026y / December / 20;
  log(*backend, at(dec16, 14h, 29min), "start");
  // 59999 ms is 59.999 s, the last millisecond before midnight.
  log(*backend, at(dec16, 23h, 59min, 59999ms), "last of the day");
  log(*backend, at(dec17, 0h), "first of the next");
  // A late record of the day before gets no date line and does not set the day back. If it did,
  // the next record, at 23:00 on the 17th, would bring a second date line for that day.
  log(*backend, at(dec16, 23h, 59min, 59999ms), "late from yesterday");
  log(*backend, at(dec17, 23h), "later the same day");
  // Days without records get no date lines of their own; going from the 17th to the 20th gives
  // just one.
  log(*backend, at(dec20, 9h), "days later");
  // Nine lines come from six calls. Each of the three date lines takes its time from the record
  // that causes it.
  EXPECT_EQ(stream->data,
            "[14:29:00.000][dateLine][NOTICE] Date: 2026-12-16T14:29:00+01:00\n"
            "[14:29:00.000][log][DEBUG] start\n"
            "[23:59:59.999][log][DEBUG] last of the day\n"
            "[00:00:00.000][dateLine][NOTICE] Date: 2026-12-17T00:00:00+01:00\n"
            "[00:00:00.000][log][DEBUG] first of the next\n"
            "[23:59:59.999][log][DEBUG] late from yesterday\n"
            "[23:00:00.000][log][DEBUG] later the same day\n"
            "[09:00:00.000][dateLine][NOTICE] Date: 2026-12-20T09:00:00+01:00\n"
            "[09:00:00.000][log][DEBUG] days later\n");
  EXPECT_EQ(stream->writes, 6) << "a date line goes out with its line, in one write";
}

TEST(DateLines, OffByDefault) {
  auto stream = std::make_shared<MemoryStream>();
  auto backend = CreateLogBackend(stream, "", Header::None);
  log(*backend, at(2026y / December / 16, 14h), "start");
  EXPECT_EQ(stream->data, "[14:00:00.000][log][DEBUG] start\n");
}

TEST(DateLines, ManyThreadsAtMidnightWriteOneDateLineBeforeTheNewDay) {
  auto stream = std::make_shared<MemoryStream>();
  auto backend = CreateLogBackend(stream, "", Header::None);
  backend->DateLines = true;
  // Uses up the date line of the 16th, so the threads below compete only for that of the 17th.
  log(*backend, at(2026y / December / 16, 23h), "before");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&backend] {
      // Each thread starts at midnight and moves on by one millisecond per record, so all eight
      // may try to open the new day at once.
      for (int i = 0; i < 200; ++i) log(*backend, at(2026y / December / 17, 0h, 0min, milliseconds(i)), "new day");
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string& data = stream->data;
  // The first match belongs to the 16th, the second to the new day.
  std::size_t second = data.find("[dateLine]", data.find("[dateLine]") + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(data.find("[dateLine]", second + 1), std::string::npos) << "one date line for the new day";
  EXPECT_GT(data.find("new day"), second) << "no line of the new day comes before its date line";
  // Whichever thread comes first, its first record has i = 0, so the date line must show exactly
  // midnight. The bracketed time in front of "[dateLine]" is 14 characters long.
  EXPECT_EQ(data.substr(second - 14, 14), "[00:00:00.000]");
}

#ifndef _WIN32  // the local zone is set through TZ, which the Windows runtime reads otherwise
// Central European time: 23 hours on 29 March 2026, 25 hours on 25 October 2026.
TEST(DayBoundary, MidnightOfDaysWithAChangeOfTheLocalOffset) {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  struct Case {
    const char* name;
    sys_seconds time;  // UTC
    sys_seconds midnight;
  };
  // The offset at the coming midnight counts, not the one at the given time. 00:00 UTC on 29 March
  // is 01:00 local at +1, but the day ends at +2, which is 22:00 UTC. 23:00 UTC on 24 October is
  // already 01:00 on the 25th at +2, and that day ends at +1, at 23:00 UTC.
  const Case cases[] = {
      {"a plain day", sys_days{2026y / March / 28} + 11h, sys_days{2026y / March / 28} + 23h},
      {"the short day, before the change", sys_days{2026y / March / 29}, sys_days{2026y / March / 29} + 22h},
      {"the short day, after the change", sys_days{2026y / March / 29} + 8h, sys_days{2026y / March / 29} + 22h},
      {"the long day, before the change", sys_days{2026y / October / 24} + 23h, sys_days{2026y / October / 25} + 23h},
      {"the long day, after the change", sys_days{2026y / October / 25} + 12h, sys_days{2026y / October / 25} + 23h},
  };
  for (const Case& c : cases) {
    // kLocalZone stands in place of a fixed offset, so the result depends on the zone set through
    // TZ above.
    Timestamp time{time_point_cast<system_clock::duration>(c.time), Timestamp::kLocalZone};
    EXPECT_EQ(DayBoundary::NextMidnight(time), c.midnight) << c.name;
  }
  ::unsetenv("TZ");
  ::tzset();
}
#endif

}  // namespace
}  // namespace logging
