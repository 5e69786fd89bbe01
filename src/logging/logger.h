// logging::Logger: named loggers and their level operations.
//
// One log call, step by step:
//  1. The level test comes first, inline in the template wrapper: a disabled call returns
//     before any value is converted, so it allocates nothing, takes no id, reads no clock.
//  2. The values become logging::Arg views in an array on the caller's stack.
//  3. The non-template core (logger.cpp) takes an id from sequenceNo, reads timeNow, builds
//     the Record and hands it to defaultBackend with calldepth 2.
//  4. The backends filter, copy, render and write; their error is dropped.
//
// The caller's place is captured with std::source_location as a default argument of the
// small wrapper types FormatString and FatalValue, so it names the code that called the
// level operation. Its conversion into the form "package.Function" (caller.h) happens only
// when a template shows the function.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "logging/arg.h"
#include "logging/level.h"

namespace logging {

// A printf-style format with the place of the log call.
struct FormatString {
  constexpr FormatString(const char* text,
                         std::source_location caller = std::source_location::current())
      : text(text), caller(caller) {}
  constexpr FormatString(std::string_view text,
                         std::source_location caller = std::source_location::current())
      : text(text), caller(caller) {}
  FormatString(const std::string& text,
               std::source_location caller = std::source_location::current())
      : text(text), caller(caller) {}

  std::string_view text;
  std::source_location caller;
};

// The first value of Fatal, with the place of the call (Fatal has no format to carry it).
struct FatalValue {
  template <class T>
  FatalValue(const T& value, std::source_location caller = std::source_location::current())
      : value(value), caller(caller) {}

  Arg value;
  std::source_location caller;
};

// One record of a group (Logger::LogTogether): a format and its values, which must live
// until the log call returns, as for every log call.
template <class... Args>
struct Entry {
  Entry(FormatString format, const Args&... args) : format(format), values{Arg(args)...} {}
  FormatString format;
  std::array<Arg, sizeof...(Args)> values;
};
template <class... Args>
Entry(FormatString, const Args&...) -> Entry<Args...>;

// sequenceNo: the number of the last record created; Reset sets it to 0.
extern std::atomic<std::uint64_t> sequenceNo;

class Logger {
 public:
  // The module name must outlive the logger (a literal, in practice): loggers are
  // constinit-friendly and live until the process ends.
  constexpr explicit Logger(std::string_view module) : Module(module) {}

  std::string_view Module;

  // defaultBackend's IsEnabledFor for this logger's module.
  bool IsEnabledFor(Level level) const;

  // Fatal: the values joined with a space between two neighbouring values only when
  // neither is a text, logged at CRITICAL with "%s"; then the process ends with status 1.
  template <class... Rest>
  [[noreturn]] void Fatal(FatalValue first, const Rest&... rest) const {
    std::array<Arg, 1 + sizeof...(Rest)> values{first.value, Arg(rest)...};
    fatalJoined(first.caller, values);
  }
  [[noreturn]] void Fatal(std::source_location caller = std::source_location::current()) const {
    fatalJoined(caller, {});
  }
  template <class... Args>
  [[noreturn]] void Fatalf(FormatString format, const Args&... args) const {
    std::array<Arg, sizeof...(Args)> values{Arg(args)...};
    fatalFormatted(format, values);
  }

  template <class... Args>
  void Notice(FormatString format, const Args&... args) const {
    log(Level::NOTICE, format, args...);
  }
  template <class... Args>
  void Noticef(FormatString format, const Args&... args) const {
    log(Level::NOTICE, format, args...);
  }
  template <class... Args>
  void Info(FormatString format, const Args&... args) const {
    log(Level::INFO, format, args...);
  }
  template <class... Args>
  void Debug(FormatString format, const Args&... args) const {
    log(Level::DEBUG, format, args...);
  }
  template <class... Args>
  void Debugf(FormatString format, const Args&... args) const {
    log(Level::DEBUG, format, args...);
  }

  // Logs the entries at one level as records that reach each destination together, with
  // no other record between them, each in its own line layout (an XML dump between its
  // marker lines). Each record takes its id and time as a log call of its own would.
  template <class... Entries>
  void LogTogether(Level level, Entries&&... entries) const {
    if (!IsEnabledFor(level)) return;
    std::array<GroupEntry, sizeof...(Entries)> group{GroupEntry{entries.format, entries.values}...};
    logGroupEnabled(level, group);
  }

  // The shared log step: logs at any level and returns.
  template <class... Args>
  void log(Level level, FormatString format, const Args&... args) const {
    if (!IsEnabledFor(level)) return;
    std::array<Arg, sizeof...(Args)> values{Arg(args)...};
    logEnabled(level, format, values);
  }

 private:
  struct GroupEntry {
    const FormatString& format;
    std::span<Arg> values;
  };

  // The non-template core: id, clock, record and hand-over, the level already tested.
  void logEnabled(Level level, const FormatString& format, std::span<Arg> values) const;
  void logGroupEnabled(Level level, std::span<const GroupEntry> entries) const;
  [[noreturn]] void fatalJoined(const std::source_location& caller, std::span<Arg> values) const;
  [[noreturn]] void fatalFormatted(const FormatString& format, std::span<Arg> values) const;
};

// MustGetLogger: a new logger for the module name; it cannot fail.
constexpr Logger MustGetLogger(std::string_view module) { return Logger(module); }

}  // namespace logging
