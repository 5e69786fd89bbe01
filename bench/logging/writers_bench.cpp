// Concurrent requests logging their lines with the log file on: 1, 4 and 16 writers, each
// logging what one POST /request logs (the incoming line, the request's dump, the two
// connection steps, the answer's dump and the reply's line) into the service's two
// layouts, as the service does: the console through its own writer (run it with standard
// error sent to /dev/null, 2>/dev/null, so that no terminal is measured), the file a real
// rotating file at the service's setting.
// With one writer it counts the allocations of a request's lines.
//
// Two ways to write the file: every line with a write of its own under the stream's lock
// (line_by_line), and the service's, a request's lines appended and committed once before
// its reply, together with those of the requests beside it (group_commit). Each iteration
// is one request; the figure is requests per second of wall time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "counting_new.h"
#include "logging/backend_formatter.h"
#include "logging/group_commit.h"
#include "logging/log_backend.h"
#include "logging/logger.h"
#include "logging/rotating_file.h"
#include "logging/startup.h"
#include "service/log_destinations.h"
#include "service/service_log.h"

namespace {

namespace fs = std::filesystem;

enum class FileWriting { LineByLine, GroupCommit };

// The destinations of one run, installed by the first thread before the threads start.
class Destinations {
 public:
  Destinations(FileWriting writing)
      : folder_(fs::temp_directory_path() / ("selvano-writers-bench-" + std::to_string(std::random_device()()))) {
    fs::create_directory(folder_);
    logging::OpenedRotatingFile opened =
        logging::OpenRotatingFile((folder_ / "windows-service.txt").string(), {10 * 1024 * 1024, 3});
    if (opened.err) {
      error_ = opened.err.Text();
      return;
    }
    std::shared_ptr<logging::Stream> file = opened.file;
    if (writing == FileWriting::GroupCommit) file = std::make_shared<logging::GroupCommit>(file);
    logging::Reset();
    auto console = logging::CreateLogBackend(logging::StandardError(), "", logging::Header::None);
    auto record = logging::CreateLogBackend(file, "", logging::Header::None);
    logging::SetBackend({logging::AttachFormatter(console, service::console_format),
                         logging::AttachFormatter(record, service::file_format)});
  }
  ~Destinations() {
    logging::Reset();  // the backends, and the file with them, go before their folder
    fs::remove_all(folder_);
  }
  const std::string& error() const { return error_; }

 private:
  fs::path folder_;
  std::string error_;
};

std::unique_ptr<Destinations> destinations;

void logOneRequest(const std::string& xml, const std::string& answer) {
  using logging::Entry;
  using logging::Level;
  service::log.Notice(" o Received incoming request");
  service::log.LogTogether(Level::DEBUG, Entry(""), Entry("===== REQUEST XML START ====="), Entry("\n%s\n", xml),
                           Entry("===== REQUEST XML END ====="));
  service::log.Debug("Dialing to %s", "127.0.0.1:7500");
  service::log.Debug("Reading response length");
  service::log.LogTogether(Level::DEBUG, Entry("===== RESPONSE XML START ====="), Entry("\n%s\n", answer),
                           Entry("===== RESPONSE XML END ====="));
  service::log.Notice("Writing response: %d (%s)\n", 200, "OK");
}

void BM_RequestLines(benchmark::State& state, FileWriting writing) {
  if (state.thread_index() == 0) destinations = std::make_unique<Destinations>(writing);
  if (writing == FileWriting::GroupCommit) logging::DeferCommits();
  const std::string xml(300, 'q'), answer(600, 'a');
  const long before = logging::testing::allocationCount();
  for (auto _ : state) {
    logOneRequest(xml, answer);
    (void)logging::CommitDeferred();  // the reply's moment; nothing to do line by line
  }
  state.SetItemsProcessed(state.iterations());
  // Of all threads, divided by this thread's requests: a figure for the first thread only.
  if (state.thread_index() == 0 && state.threads() == 1) {
    state.counters["allocs/request"] = static_cast<double>(logging::testing::allocationCount() - before) /
                                       static_cast<double>(state.iterations());
  }
  if (state.thread_index() == 0) {
    if (!destinations->error().empty()) state.SkipWithError(destinations->error().c_str());
    destinations.reset();
  }
}
BENCHMARK_CAPTURE(BM_RequestLines, line_by_line, FileWriting::LineByLine)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK_CAPTURE(BM_RequestLines, group_commit, FileWriting::GroupCommit)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
