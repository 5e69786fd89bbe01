// The service's two templates and many threads logging through both
// destinations at once: every line whole, every id unique.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "logging/backend_formatter.h"
#include "logging/log_backend.h"
#include "logging/record.h"
#include "logging/startup.h"
#include "service/log_destinations.h"
#include "service/service_log.h"

namespace service {
// Checks the exact text that the console and file templates produce, then checks both destinations
// under concurrent use. A fixed record goes straight through a template for the layout checks. For
// the concurrent check, worker threads log through the service's shared logger into in-memory
// streams, which are split into lines and matched after the threads have joined. Backend and id
// counter are process-wide, so that test resets them before and after.
std::source_location staticFileHandler() { return std::source_location::current(); }

void worker(int id, int lines) {
  for (int i = 0; i < lines; ++i) log.Notice("worker %d line %d", id, i);
}
}  // namespace service

namespace logging {
namespace {

using namespace std::chrono;

std::string render(const Formatter& formatter, std::string_view message, Level level) {
  // The 40900 microseconds are 40.9 ms; the expected .040 shows that milliseconds are cut off, not
  // rounded to .041.
  sys_time<nanoseconds> utc = sys_days{year{2010} / February / 4} + hours{9} + minutes{5} +
                              seconds{3} + microseconds{40900};
  Timestamp time{time_point_cast<system_clock::duration>(utc), 0};
  Arg args[] = {Arg(message)};
  Record record(1, time, "selvano-gkt-proxy", level, "%s", args, service::staticFileHandler());
  std::string out;
  formatter.Format(0, record, out);
  return out;
}

TEST(Destinations, ConsoleAndFileLayouts) {
  EXPECT_EQ(render(*service::console_format, "static/x.js => text/js\n", Level::INFO),
            " 09:05:03.040 staticFileHandl \xE2\x96\xB6 INFO  static/x.js => text/js\n");
  // The message brings its own line feed and the template adds a carriage return after it, hence
  // \n\r here.
  EXPECT_EQ(render(*service::file_format, "static/x.js => text/js\n", Level::INFO),
            "[09:05:03.040][staticFileHandl][INFO] static/x.js => text/js\n\r");
  EXPECT_EQ(render(*service::console_format, "x", Level::CRITICAL),
            " 09:05:03.040 staticFileHandl \xE2\x96\xB6 CRITICAL  x");
}

// Returns the pieces before each separator. For "a\nb\n", start moves 0, 2, 4 and ends at the
// data's size; an unfinished last piece would leave it short and fail the check. The separator
// must not be empty, or start would never advance.
std::vector<std::string> split(const std::string& data, std::string_view separator) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = data.find(separator, start)) != std::string::npos;
       start = end + separator.size()) {
    lines.push_back(data.substr(start, end - start));
  }
  EXPECT_EQ(start, data.size()) << "data does not end with a whole line";
  return lines;
}

TEST(Destinations, ConcurrentLinesStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  Reset();
  auto console = std::make_shared<testing::MemoryStream>();
  auto file = std::make_shared<testing::MemoryStream>();
  auto ids = std::make_shared<testing::CaptureBackend>();
  SetBackend({AttachFormatter(CreateLogBackend(console, "", Header::None), service::console_format),
              AttachFormatter(CreateLogBackend(file, "", Header::None), service::file_format), ids});

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(service::worker, t, kLines);
  for (auto& thread : threads) thread.join();

  const std::regex consoleLine(
      R"( \d\d:\d\d:\d\d\.\d{3} worker \xE2\x96\xB6 NOTICE  worker (\d+) line (\d+))");
  // The template's \r comes before the writer's \n, so splitting at \n leaves it on the line.
  const std::regex fileLine(R"(\[\d\d:\d\d:\d\d\.\d{3}\]\[worker\]\[NOTICE\] worker (\d+) line (\d+)\r)");
  for (auto [data, pattern] : {std::pair{&console->data, &consoleLine}, std::pair{&file->data, &fileLine}}) {
    std::vector<std::string> lines = split(*data, "\n");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    // Distinct pairs equal in number to the lines mean that no line was written twice in place of
    // a lost one.
    std::set<std::pair<int, int>> seen;
    for (const std::string& line : lines) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, *pattern)) << line;
      seen.insert({std::stoi(m[1]), std::stoi(m[2])});
    }
    EXPECT_EQ(seen.size(), lines.size());
  }
  EXPECT_EQ(console->writes, kThreads * kLines);
  EXPECT_EQ(file->writes, kThreads * kLines);

  std::set<std::uint64_t> unique;
  for (const auto& record : ids->records) unique.insert(record.id);
  EXPECT_EQ(unique.size(), static_cast<std::size_t>(kThreads * kLines));
  // With 3200 distinct ids, a lowest of 1 and a highest of 3200 leave no room for a gap.
  EXPECT_EQ(*unique.begin(), 1u);
  EXPECT_EQ(*unique.rbegin(), static_cast<std::uint64_t>(kThreads * kLines));
  Reset();
}

}  // namespace
}  // namespace logging
