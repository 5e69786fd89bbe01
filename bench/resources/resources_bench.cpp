// What one request pays for the store having no cache: a full decompression of the file.
#include <benchmark/benchmark.h>

#include "resources/resources.h"

namespace {

// The dialog's script is the largest file and the one every page load fetches.
void BM_AssetLargestFile(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    auto read = resources::Asset("static/gktproxy.js");
    size = read.bytes.size();
    benchmark::DoNotOptimize(read.bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["decompressed_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_AssetLargestFile);

// The page, fetched by every GET / and every unrouted path.
void BM_AssetPage(benchmark::State& state) {
  for (auto _ : state) {
    auto read = resources::Asset("static/index.html");
    benchmark::DoNotOptimize(read.bytes.data());
  }
}
BENCHMARK(BM_AssetPage);

}  // namespace
