// fuzz_logging_format: a log template and a printf-style format from the input, and values
// of every kind from the input, as a request's path, origin or the HRSProxy's bytes reach
// the log.
//
// The template is parsed (a template that does not parse is an error value) and, when it
// parses, renders a record whose message is the format filled with the values. The same
// format is also filled once directly and once prepared in advance: the two must agree.
// Text logged as a single line must come out without a control character.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "logging/arg.h"
#include "logging/format.h"
#include "logging/level.h"
#include "logging/printf.h"
#include "logging/record.h"
#include "logging/single_line.h"

namespace {

constexpr std::size_t maxArgs = 8;
// Widths and precisions add up to this at most: each may be up to a million, and a format
// full of them would only measure the allocator.
constexpr std::uint64_t maxTotalWidth = 8'000'000;

std::uint64_t totalOfNumbers(std::string_view text) {
  std::uint64_t total = 0;
  std::uint64_t number = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      number = std::min<std::uint64_t>(number * 10 + static_cast<unsigned>(c - '0'), maxTotalWidth + 1);
    } else {
      total += number;
      number = 0;
    }
  }
  return total + number;
}

// The values, with the objects that text, error and single-line values view.
struct Values {
  std::deque<std::string> texts;
  std::deque<base::Error> errors;
  std::deque<logging::SingleLine> singleLines;
  std::vector<logging::Arg> args;
};

void addValue(FuzzedDataProvider& input, Values& v) {
  switch (input.ConsumeIntegralInRange(0, 8)) {
    case 0: v.args.emplace_back(v.texts.emplace_back(input.ConsumeRandomLengthString(256))); break;
    case 1: v.args.emplace_back(input.ConsumeIntegral<std::int64_t>()); break;
    case 2: v.args.emplace_back(input.ConsumeIntegral<std::uint64_t>()); break;
    case 3: v.args.emplace_back(input.ConsumeFloatingPoint<double>()); break;
    case 4: v.args.emplace_back(input.ConsumeBool()); break;
    case 5: v.args.emplace_back(v.errors.emplace_back(input.ConsumeRandomLengthString(256))); break;
    case 6: v.args.emplace_back(v.errors.emplace_back()); break;
    case 7: v.args.emplace_back(static_cast<logging::Level>(input.ConsumeIntegralInRange(0, 5))); break;
    default:
      v.args.emplace_back(v.singleLines.emplace_back(v.texts.emplace_back(input.ConsumeRandomLengthString(256))));
  }
}

logging::Timestamp timestamp(FuzzedDataProvider& input) {
  logging::Timestamp t;
  // From 1970 to 2100, as a clock can show it.
  t.when = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(input.ConsumeIntegralInRange<std::int64_t>(0, 4'102'444'800'000)));
  if (input.ConsumeBool()) t.zoneOffsetSeconds = input.ConsumeIntegralInRange(-14 * 3600, 14 * 3600);
  return t;
}

void checkSingleLine(const logging::SingleLine& text) {
  const logging::Arg substitute = text.Redacted();
  for (const char c : substitute.text()) {
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string layout = input.ConsumeRandomLengthString(512);
  const std::string format = input.ConsumeRandomLengthString(512);
  if (totalOfNumbers(layout) + totalOfNumbers(format) > maxTotalWidth) return 0;
  const logging::Timestamp time = timestamp(input);
  Values values;
  const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, maxArgs);
  for (std::size_t i = 0; i < count; ++i) addValue(input, values);

  for (const logging::SingleLine& text : values.singleLines) checkSingleLine(text);

  // What the record's message holds: every single-line value replaced by its substitute.
  std::vector<logging::Arg> redacted;
  for (const logging::Arg& arg : values.args) redacted.push_back(logging::Redact(arg));
  std::string direct;
  logging::Sprintf(direct, format, redacted);
  std::string prepared;
  logging::CompiledFormat(format).Format(prepared, redacted);
  if (direct != prepared) std::abort();

  const logging::FormatterOrError parsed = logging::NewStringFormatter(layout);
  if (parsed.err) return 0;
  logging::Record record(1, time, "fuzz", logging::Level::NOTICE, format, values.args, std::source_location::current());
  std::string output;
  (void)parsed.formatter->Format(0, record, output);
  if (record.Message() != direct) std::abort();
  // The line as written, with the message left where it was built, is the same line; a
  // copy renders it from the message the record built.
  logging::Record copy = record;
  copy.formatter = parsed.formatter.get();
  if (copy.Formatted(0).Text() != output) std::abort();
  return 0;
}
