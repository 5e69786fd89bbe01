// logging::Record: one log event, with its lazily built and cached message and rendering.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "logging/arg.h"
#include "logging/level.h"
#include "logging/rendering.h"
#include "logging/timestamp.h"

namespace logging {

class Formatter;

// A record belongs to the log call that creates it and lives no longer than that call.
// Copies (one for each destination) are shallow: they share the list of values (a view of
// the call's stack array), so a Redactor replaced in one copy is replaced for all, and they
// share the message of the record first created, built once for all of them by whichever
// asks first; each renders on its own. So the record first created must outlive its
// copies. A record that is moved (into a growing vector, say) takes its message along and
// holds it itself from then on.
class Record {
 public:
  Record(std::uint64_t id, Timestamp time, std::string_view module, ::logging::Level level,
         std::string_view format, std::span<Arg> args, std::source_location caller)
      : Id(id), Time(time), Module(module), Level(level), fmt(format), args(args), caller(caller),
        messageHolder(this) {}
  Record(const Record& other)
      : Id(other.Id), Time(other.Time), Module(other.Module), Level(other.Level),
        formatter(other.formatter), fmt(other.fmt), args(other.args), caller(other.caller),
        messageHolder(other.messageHolder) {}
  Record(Record&& other) noexcept
      : Id(other.Id), Time(other.Time), Module(other.Module), Level(other.Level),
        formatter(other.formatter), fmt(other.fmt), args(other.args), caller(other.caller),
        messageHolder(other.messageHolder == &other ? this : other.messageHolder),
        message(std::exchange(other.message, std::nullopt)),
        formatted(std::exchange(other.formatted, {})),
        messageAt(other.messageAt) {}
  Record& operator=(const Record&) = delete;

  std::uint64_t Id;
  Timestamp Time;
  std::string_view Module;
  ::logging::Level Level;

  // The printf-style formatting of fmt with args, after replacing every Redactor in the list
  // by its substitute; built on the first call and cached.
  const std::string& Message();
  // The rendering by `formatter`, built on the first call and cached unless it came out
  // empty; its message piece is a view of Message(). `formatter` must be set.
  Rendering Formatted(int calldepth);

  // Where the log call was made: the code that called the level operation.
  const std::source_location& Caller() const { return caller; }

  const Formatter* formatter = nullptr;  // set by the backends on their copies

 private:
  std::string_view fmt;
  std::span<Arg> args;
  std::source_location caller;
  Record* messageHolder;                // this record, or the one its copies came from
  std::optional<std::string> message;   // built in messageHolder only
  std::string formatted;                // the rendering without its message piece
  std::size_t messageAt = std::string::npos;  // where in `formatted` the message stands
};

}  // namespace logging
