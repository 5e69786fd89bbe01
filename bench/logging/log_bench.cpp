// Log calls: a disabled DEBUG call (no allocation), and an enabled NOTICE call rendered by
// the service's console and file templates into two streams that discard their bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "logging/backend.h"
#include "logging/format.h"
#include "logging/log_backend.h"
#include "logging/logger.h"
#include "logging/startup.h"
#include "service/log_destinations.h"
#include "service/service_log.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// Counts every allocation of the process, so each benchmark can report allocations per call.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

}  // namespace

namespace service {

void BM_DisabledDebug(benchmark::State& state) {
  installDiscardingDestinations();
  logging::defaultBackend().SetLevel(logging::Level::NOTICE, "");
  std::string xml(200, 'x');
  long before = allocations.load();
  for (auto _ : state) log.Debug("\n%s\n", xml);
  reportAllocations(state, before);
  if (logging::sequenceNo.load() != 0) state.SkipWithError("a disabled call took an id");
}
BENCHMARK(BM_DisabledDebug);

void BM_EnabledNoticeBothTemplates(benchmark::State& state) {
  installDiscardingDestinations();
  std::string message("Connection failed");
  long before = allocations.load();
  for (auto _ : state) log.Notice("Writing response: %d (%s)\n", 520, message);
  reportAllocations(state, before);
}
BENCHMARK(BM_EnabledNoticeBothTemplates);

}  // namespace service

BENCHMARK_MAIN();
