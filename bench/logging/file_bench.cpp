// One 100-byte line written to a log file: the plain file stream against the rotating file
// at the service's setting (10 MiB, three copies), which also pays for its rotations.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "logging/rotating_file.h"
#include "logging/stream.h"
#include "platform/os.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for each run, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(fs::temp_directory_path() /
              ("selvano-file-bench-" + std::to_string(std::random_device()()))) {
    fs::create_directory(path_);
  }
  ~ScratchFolder() { fs::remove_all(path_); }
  std::string file() const { return (path_ / "windows-service.txt").string(); }

 private:
  fs::path path_;
};

void writeLines(benchmark::State& state, logging::Stream& stream) {
  const std::string line(99, 'x');
  const std::string_view pieces[] = {line, "\n"};
  for (auto _ : state) {
    if (base::Error err = stream.WriteLine(pieces)) state.SkipWithError(err.Text().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 100);
}

void BM_PlainFileLine(benchmark::State& state) {
  ScratchFolder folder;
  platform::OpenResult opened = platform::OpenForAppend(folder.file());
  if (opened.err) return state.SkipWithError(opened.err.Text().c_str());
  logging::FileStream stream(opened.handle);
  writeLines(state, stream);
  platform::Close(opened.handle);
}
BENCHMARK(BM_PlainFileLine);

void BM_RotatingFileLine(benchmark::State& state) {
  ScratchFolder folder;
  logging::OpenedRotatingFile opened =
      logging::OpenRotatingFile(folder.file(), {10 * 1024 * 1024, 3});
  if (opened.err) return state.SkipWithError(opened.err.Text().c_str());
  writeLines(state, *opened.file);
}
BENCHMARK(BM_RotatingFileLine);

}  // namespace

BENCHMARK_MAIN();
