// Test helpers: an in-memory backend that captures records, and an in-memory stream.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/backend.h"
#include "logging/record.h"
#include "logging/stream.h"

namespace logging::testing {

// What a backend saw of one record; the record itself dies with its log call.
struct Captured {
  Level level;
  std::uint64_t id;
  std::string module;
  std::string message;
  std::string formatted;  // empty when no formatter was set
  std::string function;   // the caller's function signature
};

class CaptureBackend : public Backend {
 public:
  base::Error Log(Level level, int calldepth, Record& record) override {
    Captured c{level, record.Id, std::string(record.Module), record.Message(),
               record.formatter ? record.Formatted(calldepth + 1).Text() : std::string(),
               record.Caller().function_name()};
    std::lock_guard lock(mutex);
    records.push_back(std::move(c));
    return failWith.empty() ? base::Error() : base::Error(failWith);
  }

  std::mutex mutex;
  std::vector<Captured> records;
  std::string failWith;  // when set, Log returns this error
};

// A stream that keeps its bytes; `writes` counts the write calls.
class MemoryStream : public Stream {
 public:
  std::string data;
  int writes = 0;

 protected:
  base::Error write(std::span<const std::string_view> pieces) override {
    ++writes;
    for (auto piece : pieces) data += piece;
    return {};
  }
};

// A stream that drops its bytes (benchmarks).
class DiscardStream : public Stream {
 protected:
  base::Error write(std::span<const std::string_view>) override { return {}; }
};

}  // namespace logging::testing
