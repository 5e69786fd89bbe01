// Log calls: a disabled DEBUG call (no allocation), and an enabled NOTICE call rendered by
// the service's console and file templates into two streams that discard their bytes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "counting_new.h"
#include "logging/backend.h"
#include "logging/backend_formatter.h"
#include "logging/log_backend.h"
#include "logging/logger.h"
#include "logging/single_line.h"
#include "logging/startup.h"
#include "service/log_destinations.h"
#include "service/service_log.h"

namespace {

class DiscardStream : public logging::Stream {
 protected:
  base::Error write(std::span<const std::string_view>) override { return {}; }
};

void installDiscardingDestinations() {
  logging::Reset();
  auto console = logging::CreateLogBackend(std::make_shared<DiscardStream>(), "", logging::Header::None);
  auto file = logging::CreateLogBackend(std::make_shared<DiscardStream>(), "", logging::Header::None);
  logging::SetBackend({logging::AttachFormatter(console, service::console_format),
                       logging::AttachFormatter(file, service::file_format)});
}

void reportAllocations(benchmark::State& state, long before) {
  state.counters["allocs/call"] = benchmark::Counter(
      static_cast<double>(logging::testing::allocationCount() - before) / static_cast<double>(state.iterations()));
}

}  // namespace

namespace service {

void BM_DisabledDebug(benchmark::State& state) {
  installDiscardingDestinations();
  logging::defaultBackend().SetLevel(logging::Level::NOTICE, "");
  std::string xml(200, 'x');
  long before = logging::testing::allocationCount();
  for (auto _ : state) log.Debug("\n%s\n", xml);
  reportAllocations(state, before);
  if (logging::sequenceNo.load() != 0) state.SkipWithError("a disabled call took an id");
}
BENCHMARK(BM_DisabledDebug);

void BM_EnabledNoticeBothTemplates(benchmark::State& state) {
  installDiscardingDestinations();
  std::string message("Connection failed");
  long before = logging::testing::allocationCount();
  for (auto _ : state) log.Notice("Writing response: %d (%s)\n", 520, message);
  reportAllocations(state, before);
}
BENCHMARK(BM_EnabledNoticeBothTemplates);

// The static handler's line. The client's path is kept on one line: a usual path is
// logged as it is, one with line breaks is escaped into a copy. The raw path, which the
// line may no longer take, is the yardstick.
constexpr const char* kUsualPath = "static/glyphicons-halflings-regular.woff";
constexpr const char* kForgedPath = "static/x\r\n[04:00:00.000][requestHandler][NOTICE] forged";

void BM_EnabledInfoPath(benchmark::State& state, const char* path, bool singleLine) {
  installDiscardingDestinations();
  std::string filename(path);
  long before = logging::testing::allocationCount();
  for (auto _ : state) {
    if (singleLine) {
      log.Info("%s => 404\n", logging::SingleLine(filename));
    } else {
      log.Info("%s => 404\n", filename);
    }
  }
  reportAllocations(state, before);
}
BENCHMARK_CAPTURE(BM_EnabledInfoPath, raw_usual, kUsualPath, false);
BENCHMARK_CAPTURE(BM_EnabledInfoPath, single_line_usual, kUsualPath, true);
BENCHMARK_CAPTURE(BM_EnabledInfoPath, raw_forged, kForgedPath, false);
BENCHMARK_CAPTURE(BM_EnabledInfoPath, single_line_forged, kForgedPath, true);

}  // namespace service

BENCHMARK_MAIN();
