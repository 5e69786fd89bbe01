// Encode against glibc's iconv on 64 KiB XML requests to ISO-8859-15: German text with
// umlauts, ß and euro signs, and pure ASCII. Both sides allocate their output once per call;
// Encode's counter allocs_per_call shows that it allocates exactly once.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdlib>
#include <new>
#include <string>

#include "charsets/charsets.h"

namespace {

// Every allocation of the process, counted by the replacement operator new below.
std::size_t allocations = 0;

}  // namespace

// All three out of line, so the compiler never pairs an inlined malloc or free with a new
// or delete expression elsewhere.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

constexpr std::size_t kRequestSize = 64 * 1024;

// A request of whole records, as the host application sends them, up to kRequestSize bytes.
std::string xmlRequest(const std::string& record) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<wcs><request>\n";
  const std::string end = "</request></wcs>\n";
  while (xml.size() + record.size() + end.size() <= kRequestSize) xml += record;
  return xml + end;
}

const std::string& germanRequest() {
  static const std::string xml = xmlRequest(
      "  <patient><name>Müller-Lüdenscheidt</name><vorname>Jürgen Björn</vorname>"
      "<strasse>Große Straße 17</strasse><ort>Gößweinstein</ort>"
      "<bemerkung>Zuzahlung 10,00 € für Fußpflege; Überweisung erhält Dr. Weiß</bemerkung>"
      "</patient>\n");
  return xml;
}

const std::string& asciiRequest() {
  static const std::string xml = xmlRequest(
      "  <patient><name>Mueller-Luedenscheidt</name><vorname>Juergen Bjoern</vorname>"
      "<strasse>Grosse Strasse 17</strasse><ort>Goessweinstein</ort>"
      "<bemerkung>Zuzahlung 10,00 EUR fuer Fusspflege; Ueberweisung erhaelt Dr. Weiss</bemerkung>"
      "</patient>\n");
  return xml;
}

void encodeWithConverter(benchmark::State& state, const std::string& xml) {
  const charsets::Converter* converter = charsets::GetConverter(charsets::ISO_8859_15);
  std::size_t encodeAllocations = 0;
  for (auto _ : state) {
    const std::size_t before = allocations;
    charsets::EncodeResult r = converter->Encode(xml);
    encodeAllocations += allocations - before;
    if (r.err) state.SkipWithError(r.err->Error().c_str());
    benchmark::DoNotOptimize(r.bytes.data());
  }
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(encodeAllocations), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}

void encodeWithIconv(benchmark::State& state, const std::string& xml) {
  const iconv_t cd = iconv_open("ISO-8859-15", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv lacks ISO-8859-15");
    return;
  }
  std::string input = xml;
  for (auto _ : state) {
    std::string out(input.size(), '\0');
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
      state.SkipWithError("iconv failed");
    }
    out.resize(out.size() - outLeft);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
  iconv_close(cd);
}

void BM_EncodeGerman(benchmark::State& state) { encodeWithConverter(state, germanRequest()); }
void BM_IconvGerman(benchmark::State& state) { encodeWithIconv(state, germanRequest()); }
void BM_EncodeAscii(benchmark::State& state) { encodeWithConverter(state, asciiRequest()); }
void BM_IconvAscii(benchmark::State& state) { encodeWithIconv(state, asciiRequest()); }

BENCHMARK(BM_EncodeGerman);
BENCHMARK(BM_IconvGerman);
BENCHMARK(BM_EncodeAscii);
BENCHMARK(BM_IconvAscii);

}  // namespace

BENCHMARK_MAIN();
