// logging templates: verbs, the template parser, stringFormatter, the predefined
// and process-wide formatters, and backendFormatter.
//
// A template is parsed once, when its formatter is created, into a list of parts (runs of
// literal text merged, each verb's printf directive and time pattern prepared); rendering
// a record only walks that list.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "logging/backend.h"
#include "logging/formatter.h"
#include "logging/printf.h"
#include "logging/time_pattern.h"

namespace logging {

// Verb codes: the position in fmtVerbs. 14 is "no such verb", 15 a literal part.
enum fmtVerb : int {
  fmtVerbTime, fmtVerbLevel, fmtVerbID, fmtVerbPid, fmtVerbProgram, fmtVerbModule,
  fmtVerbMessage, fmtVerbLongfile, fmtVerbShortfile, fmtVerbLongpkg, fmtVerbShortpkg,
  fmtVerbLongfunc, fmtVerbShortfunc, fmtVerbColor, fmtVerbUnknown, fmtVerbStatic,
};

inline constexpr std::array<std::string_view, 14> fmtVerbs = {
    "time",     "level",     "id",      "pid",      "program",  "module",    "message",
    "longfile", "shortfile", "longpkg", "shortpkg", "longfunc", "shortfunc", "color"};

inline constexpr std::array<std::string_view, 14> defaultVerbsLayout = {
    kDefaultTimeLayout, "s", "d", "d", "s", "s", "s", "s", "s", "s", "s", "s", "s", ""};

// The code of a verb name (matched exactly, case included), or fmtVerbUnknown.
fmtVerb getFmtVerbByName(std::string_view name);

// The parsed template: a Formatter that renders records by walking its parts.
class stringFormatter : public Formatter {
 public:
  struct part {
    fmtVerb verb;
    std::string layout;                     // literal text, time pattern or "%"+layout
    std::optional<CompiledFormat> directive;  // prepared for the value verbs
    std::optional<TimePattern> time;          // prepared for "time"
  };

  explicit stringFormatter(std::vector<part> parts) : parts(std::move(parts)) {}
  base::Error Format(int calldepth, Record& record, std::string& output) const override;
  base::Error FormatAround(int calldepth, Record& record, std::string& output,
                           std::size_t& messageAt) const override;

 private:
  void render(Record& record, std::string& output, std::size_t* messageAt) const;

  const std::vector<part> parts;
};

struct FormatterOrError {
  std::shared_ptr<const Formatter> formatter;  // empty on failure
  base::Error err;
};

// NewStringFormatter: parses a template; fails with "logger: invalid log format: " and the
// template when it holds no verb, "logger: unknown variable: " and the name for a verb name
// not in fmtVerbs, or the error of the sample rendering.
FormatterOrError NewStringFormatter(std::string_view format);

// MustStringFormatter: the same for templates fixed in the program; on failure it stops the
// program (standard error "panic: Failed to initialized string formatter: " and the error's
// text, exit status 2).
std::shared_ptr<const Formatter> MustStringFormatter(std::string_view format);

// "%{message}" and the glog-like template; built once, on first use or at start-up.
const std::shared_ptr<const Formatter>& DefaultFormatter();
const std::shared_ptr<const Formatter>& GlogFormatter();

// The process-wide formatter behind a reader-writer lock.
void SetFormatter(std::shared_ptr<const Formatter> formatter);
std::shared_ptr<const Formatter> getFormatter();

// backendFormatter: applies a fixed formatter on a shallow copy, then hands the copy on.
class backendFormatter : public Backend {
 public:
  backendFormatter(std::shared_ptr<Backend> b, std::shared_ptr<const Formatter> f)
      : b(std::move(b)), f(std::move(f)) {}
  base::Error Log(Level level, int calldepth, Record& record) override;
  base::Error LogGroup(int calldepth, std::span<Record> records) override;

 private:
  const std::shared_ptr<Backend> b;
  const std::shared_ptr<const Formatter> f;
};

std::shared_ptr<Backend> AttachFormatter(std::shared_ptr<Backend> backend,
                                         std::shared_ptr<const Formatter> formatter);

// formatFuncName: the part of a qualified function name ("lib/store.Pool.Get") that one of
// the four function verbs shows, or "???" when the name has no point after its last slash.
// Any other verb stops the program ("panic: unexpected func formatter", exit status 2).
std::string_view formatFuncName(fmtVerb verb, std::string_view name);

namespace detail {
// SetFormatter without the start-up check, for the start-up itself.
void storeFormatter(std::shared_ptr<const Formatter> formatter);
}  // namespace detail

// pid and program, taken once.
int pid();
const std::string& program();

}  // namespace logging
