// Tests of records logged together (Logger::LogTogether): each destination gets the
// group's lines as one unit with nothing between them, each line in its own layout, also
// while other threads log; the filters still apply to each record.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "logging/backend_formatter.h"
#include "logging/format.h"
#include "logging/log_backend.h"
#include "logging/logger.h"
#include "logging/module_leveled.h"
#include "logging/startup.h"

namespace logging {
namespace {

using testing::MemoryStream;

// Logs groups of entries through backends that write to memory, then checks the text and the
// number of writes at each destination. A test builds its destinations, installs them with
// SetBackend, logs, and reads the streams back. The installed backends are shared by the whole
// process, so each test calls Reset before and after its work.
constexpr Logger log = MustGetLogger("together");

// The test keeps its own share of the stream, so it can read what arrived after the backend has
// been handed to SetBackend.
struct Destination {
  std::shared_ptr<MemoryStream> stream = std::make_shared<MemoryStream>();
  std::shared_ptr<Backend> backend;
};

Destination destination(const char* layout) {
  Destination d;
  d.backend = AttachFormatter(CreateLogBackend(d.stream, "", Header::None), MustStringFormatter(layout));
  return d;
}

// Splits at line feeds only, so a carriage return stays at the end of its line. The final line
// feed adds no empty entry.
std::vector<std::string> lines(const std::string& data) {
  std::vector<std::string> all;
  std::istringstream in(data);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

// The function's name is part of the expected output, through %{shortfunc}. The XML is an argument
// and not the format, so a percent sign in it would not be read as a directive.
void dump(const std::string& xml) {
  log.LogTogether(Level::DEBUG, Entry("===== XML START ====="), Entry("%s", xml), Entry("===== XML END ====="));
}

TEST(LogTogether, EachDestinationGetsTheLinesInOneWriteEachInItsLayout) {
  Reset();
  Destination console = destination(" %{shortfunc} %{level:.1s} %{message}");
  // The layout ends in a carriage return and the line feed is added after it, so these lines end
  // in \r\n.
  Destination file = destination("[%{level}] %{message}\r");
  SetBackend({console.backend, file.backend});
  dump("<a/>");
  EXPECT_EQ(console.stream->data, " dump D ===== XML START =====\n dump D <a/>\n dump D ===== XML END =====\n");
  EXPECT_EQ(file.stream->data, "[DEBUG] ===== XML START =====\r\n[DEBUG] <a/>\r\n[DEBUG] ===== XML END =====\r\n");
  EXPECT_EQ(console.stream->writes, 1);
  EXPECT_EQ(file.stream->writes, 1);
  Reset();
}

TEST(LogTogether, ADestinationWhoseThresholdIsAboveTheLevelGetsNothing) {
  Reset();
  Destination verbose = destination("%{message}");
  Destination quiet = destination("%{message}");
  auto quietFilter = EnsureLeveled(quiet.backend);
  quietFilter->SetLevel(Level::NOTICE, "");
  // The filter is installed in place of the backend it was made from, so the quiet destination's
  // records pass its threshold first.
  SetBackend({verbose.backend, quietFilter});
  dump("<a/>");
  EXPECT_EQ(lines(verbose.stream->data).size(), 3u);
  EXPECT_EQ(quiet.stream->data, "");
  // Not even an empty write may reach the stream.
  EXPECT_EQ(quiet.stream->writes, 0);
  Reset();
}

TEST(LogTogether, NoOtherLineComesBetweenAGroupsLinesWhileManyThreadsLog) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  Reset();
  Destination console = destination("%{message}");
  Destination file = destination("%{message}\r");
  SetBackend({console.backend, file.backend});
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop changes t while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < kRounds; ++i) {
        // Unique to one round of one thread, such as "3-17", so lines from different groups cannot
        // be mistaken for each other.
        std::string id = std::to_string(t) + "-" + std::to_string(i);
        log.Debug("single %s", id);
        log.LogTogether(Level::DEBUG, Entry("start %s", id), Entry("body %s\nsecond body line %s", id, id),
                        Entry("end %s", id));
      }
    });
  }
  // The streams are read only after every thread has finished.
  for (auto& thread : threads) thread.join();
  for (Destination* d : {&console, &file}) {
    std::vector<std::string> all = lines(d->stream->data);
    // Each round gives one single line and a group of four, as the body holds a line feed: 8 * 200
    // * 5 = 8000 lines.
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kRounds * 5));
    const std::regex start("start (\\d+-\\d+)\r?");
    int groups = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      std::smatch m;
      if (!std::regex_match(all[i], m, start)) continue;
      ++groups;
      const std::string id = m[1];
      const std::string cr = all[i].back() == '\r' ? "\r" : "";
      // Stops the test before the checks below could read past the last line.
      ASSERT_LT(i + 3, all.size());
      // The layout's carriage return follows the whole message, so the first body line has none
      // and only the second carries it.
      EXPECT_EQ(all[i + 1], "body " + id);
      EXPECT_EQ(all[i + 2], "second body line " + id + cr);
      EXPECT_EQ(all[i + 3], "end " + id + cr);
    }
    // Without this count, the loop would also pass if no start line had matched.
    EXPECT_EQ(groups, kThreads * kRounds);
  }
  Reset();
}

}  // namespace
}  // namespace logging
