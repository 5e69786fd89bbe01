// logging::Logger: the non-template core of one log call.
#include "logging/logger.h"

#include "logging/backend.h"
#include "logging/group_commit.h"
#include "logging/printf.h"
#include "logging/record.h"
#include "logging/record_list.h"
#include "logging/timestamp.h"
#include "platform/os.h"


namespace logging {

constinit std::atomic<std::uint64_t> sequenceNo{0};

bool Logger::IsEnabledFor(Level level) const {
  return defaultBackend().IsEnabledFor(level, Module);
}

void Logger::logEnabled(Level level, const FormatString& format, std::span<Arg> values) const {
  std::uint64_t id = sequenceNo.fetch_add(1, std::memory_order_relaxed) + 1;
  Record record(id, timeNow(), Module, level, format.text, values, format.caller);
  // Calldepth 2: the level operation and this step. A log call never
  // reports a failure: the error is dropped, and so is an exception (out of memory).
  try {
    (void)defaultBackend().Log(level, 2, record);
  } catch (...) {
  }
}

void Logger::logGroupEnabled(Level level, std::span<const GroupEntry> entries) const {
  try {
    RecordList records(entries.size());
    for (const GroupEntry& entry : entries) {
      std::uint64_t id = sequenceNo.fetch_add(1, std::memory_order_relaxed) + 1;
      records.emplace_back(id, timeNow(), Module, level, entry.format.text, entry.values, entry.format.caller);
    }
    (void)defaultBackend().LogGroup(2, records.span());
  } catch (...) {
  }
}

void Logger::fatalJoined(const std::source_location& caller, std::span<Arg> values) const {
  if (IsEnabledFor(Level::CRITICAL)) {
    std::string text;
    Sprint(text, values);
    Arg only[] = {Arg(text)};
    logEnabled(Level::CRITICAL, FormatString("%s", caller), only);
  }
  (void)CommitDeferred();
  platform::Exit(1);
}

void Logger::fatalFormatted(const FormatString& format, std::span<Arg> values) const {
  if (IsEnabledFor(Level::CRITICAL)) logEnabled(Level::CRITICAL, format, values);
  (void)CommitDeferred();  // the line is in the file before the end, also on a thread that defers
  platform::Exit(1);
}

}  // namespace logging
