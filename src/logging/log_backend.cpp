// logging::LogBackend: the stream backend.
#include "logging/log_backend.h"

#include "logging/record.h"
#include "logging/stack_buffer.h"
#include "logging/time_pattern.h"

#include <array>
#include <source_location>
#include <string>
#include <vector>

namespace logging {

LogBackend::LogBackend(std::shared_ptr<Stream> stream, std::string prefix, Header header)
    : Logger(std::move(stream), std::move(prefix), header), f(Logger.stream()->Fd()) {}

namespace {

// The date line of `time`'s day, rendered by `formatter`. Its name is what the date line
// shows as its function; the text it shows lives in `date`.
Record dateLine(std::uint64_t id, const Timestamp& time, std::string_view module, const Formatter* formatter,
                std::string& date, Arg& arg) {
  static const TimePattern iso8601("2006-01-02T15:04:05Z07:00");
  iso8601.Format(date, time);
  arg = Arg(date);
  Record record(id, time, module, Level::NOTICE, "Date: %s", {&arg, 1}, std::source_location::current());
  record.formatter = formatter;
  return record;
}

// Writes the date line of `last`'s day, then the lines.
base::Error withDateLine(const Record& last, int calldepth, std::span<const Rendering> lines,
                         const LineWriter& writer) {
  std::string date;
  Arg arg;
  Record record = dateLine(last.Id, last.Time, last.Module, last.formatter, date, arg);
  std::vector<Rendering> withDate{record.Formatted(calldepth + 1)};
  withDate.insert(withDate.end(), lines.begin(), lines.end());
  return writer.OutputLines(calldepth + 1, withDate);
}

}  // namespace

base::Error LogBackend::Log(Level level, int calldepth, Record& record) {
  return writeInColour(level, calldepth + 1, {&record, 1});
}

base::Error LogBackend::LogGroup(int calldepth, std::span<Record> records) {
  if (records.empty()) return {};
  return writeInColour(records.front().Level, calldepth + 1, records);
}

base::Error LogBackend::writeInColour(Level level, int calldepth, std::span<Record> records) {
  if (Color && f) {
    (void)Logger.stream()->SetTextAttribute(colors[static_cast<int>(level)]);
    base::Error err = write(calldepth + 1, records);
    (void)Logger.stream()->SetTextAttribute(7);
    return err;
  }
  return write(calldepth + 1, records);
}

namespace {

// Renders the records one after another into `unit`, the caller's buffer, and sets the
// lines' views into it: a unit costs one buffer, not one per record. A message shown as it
// is stays where it was built (a dump's is not copied).
void renderUnit(int calldepth, std::span<Record> records, std::string& unit, std::span<Rendering> lines) {
  struct Placed {
    std::size_t from, messageAt, to;
  };
  StackBuffer<Placed, 8> room(records.size());
  const std::span<Placed> placed = room.span();
  unit.reserve(160 * records.size());  // the text around a usual line, to spare regrowth
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::size_t messageAt = std::string::npos;
    const std::size_t from = unit.size();
    (void)records[i].formatter->FormatAround(calldepth + 1, records[i], unit, messageAt);
    placed[i] = {from, messageAt, unit.size()};
  }
  const std::string_view text(unit);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto [from, messageAt, to] = placed[i];
    if (messageAt == std::string::npos) {
      lines[i] = {text.substr(from, to - from), {}, {}};
    } else {
      lines[i] = {text.substr(from, messageAt - from), records[i].Message(), text.substr(messageAt, to - messageAt)};
    }
  }
}

}  // namespace

base::Error LogBackend::write(int calldepth, std::span<Record> records) {
  StackBuffer<Rendering, 8> room(records.size());
  const std::span<Rendering> lines = room.span();
  std::string unit;
  renderUnit(calldepth + 1, records, unit, lines);

  // The hot path costs one atomic load. The day's line is written before the boundary
  // moves, so a thread that sees the new boundary writes after the date line, and one
  // that does not waits here and finds the day marked.
  // A line that the stream reports while the date line is written (a rotation after it)
  // comes back on the same thread, and goes out after the date line without waiting.
  static thread_local const LogBackend* writingDateLine = nullptr;
  const Timestamp& time = records.back().Time;
  if (DateLines && writingDateLine != this && day_.Passed(time)) {
    std::lock_guard lock(dayChange_);
    if (day_.Passed(time)) {
      writingDateLine = this;
      struct Done {
        ~Done() { writingDateLine = nullptr; }
      } done;
      base::Error err = withDateLine(records.back(), calldepth + 1, lines, Logger);
      day_.Mark(time);
      return err;
    }
  }
  return Logger.OutputLines(calldepth + 2, lines);
}

std::string LogBackend::DateLineText(const Formatter& formatter, std::string_view module,
                                     const Timestamp& time) const {
  std::string date;
  Arg arg;
  Record record = dateLine(0, time, module, &formatter, date, arg);
  return Logger.Text(record.Formatted(0).Text());
}

std::shared_ptr<LogBackend> CreateLogBackend(std::shared_ptr<Stream> stream, std::string prefix,
                                             Header header) {
  return std::make_shared<LogBackend>(std::move(stream), std::move(prefix), header);
}

bool setConsoleTextAttribute(platform::Handle f, std::uint16_t attribute) {
  return platform::SetConsoleTextAttribute(f, attribute);
}

}  // namespace logging
