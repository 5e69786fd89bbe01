// logging templates: finding the verbs of a template and building its parts.
#include "logging/format.h"

#include <chrono>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "logging/panic.h"
#include "logging/record.h"
#include "logging/string_formatter.h"
#include "logging/verbs.h"

namespace logging {

namespace {

// One match of formatRe, "%{([a-z]+)(?::(.*?[^\\]))?}".
struct VerbMatch {
  std::size_t begin = 0, end = 0;
  std::string_view name;
  std::optional<std::string_view> layout;
};

// A hand parser equivalent to formatRe ("." does not match a line
// feed, the lazy layout ends at the first "}" whose preceding character is not a
// backslash). Returns the leftmost match at or after `from`.
std::optional<VerbMatch> findVerb(std::string_view t, std::size_t from) {
  for (std::size_t i = t.find("%{", from); i != std::string_view::npos; i = t.find("%{", i + 1)) {
    std::size_t j = i + 2;
    while (j < t.size() && t[j] >= 'a' && t[j] <= 'z') ++j;
    if (j == i + 2 || j >= t.size()) continue;
    VerbMatch m{i, 0, t.substr(i + 2, j - i - 2), std::nullopt};
    if (t[j] == '}') {
      m.end = j + 1;
      return m;
    }
    if (t[j] != ':') continue;
    std::size_t start = j + 1;
    for (std::size_t k = start + 1; k < t.size(); ++k) {
      if (k >= start + 2 && t[k - 2] == '\n') break;  // ".*?" stops at a line feed
      if (t[k] == '}' && t[k - 1] != '\\') {
        m.layout = t.substr(start, k - start);
        m.end = k + 1;
        return m;
      }
    }
  }
  return std::nullopt;
}

// The record of step 5 of the parsing: id 12345, 2010-02-04 21:00:57 at -08:00, module
// "logger", CRITICAL, "hello %s" with one short text.
base::Error renderSample(const Formatter& formatter) {
  using namespace std::chrono;
  Timestamp time{sys_days{year{2010} / February / 4} + hours{21 + 8} + seconds{57}, -8 * 3600};
  Arg args[] = {Arg("world")};
  Record sample(12345, time, "logger", Level::CRITICAL, "hello %s", args, std::source_location{});
  std::string scratch;
  return formatter.Format(0, sample, scratch);
}

}  // namespace

FormatterOrError NewStringFormatter(std::string_view format) {
  std::vector<stringFormatter::part> parts;
  auto literal = [&parts](std::string_view text) {
    if (text.empty()) return;
    parts.push_back({fmtVerbStatic, std::string(text), std::nullopt, std::nullopt});
  };
  std::size_t previous = 0;
  bool any = false;
  for (auto m = findVerb(format, 0); m; m = findVerb(format, m->end)) {
    any = true;
    literal(format.substr(previous, m->begin - previous));
    previous = m->end;
    fmtVerb verb = getFmtVerbByName(m->name);
    if (verb == fmtVerbUnknown) {
      return {nullptr, base::Error("logger: unknown variable: " + std::string(m->name))};
    }
    std::string layout(m->layout ? *m->layout : defaultVerbsLayout[verb]);
    stringFormatter::part p{verb, {}, std::nullopt, std::nullopt};
    if (verb == fmtVerbTime) {
      p.time.emplace(layout);
    } else if (verb != fmtVerbColor) {
      std::string directive;
      directive.reserve(layout.size() + 1);
      directive += '%';
      directive += layout;
      layout = std::move(directive);
      p.directive.emplace(layout);
    }
    p.layout = std::move(layout);
    parts.push_back(std::move(p));
  }
  if (!any) return {nullptr, base::Error("logger: invalid log format: " + std::string(format))};
  literal(format.substr(previous));
  auto formatter = std::make_shared<const stringFormatter>(std::move(parts));
  if (base::Error err = renderSample(*formatter)) return {nullptr, std::move(err)};
  return {formatter, {}};
}

std::shared_ptr<const Formatter> MustStringFormatter(std::string_view format) {
  FormatterOrError result = NewStringFormatter(format);
  if (result.err) panic("Failed to initialized string formatter: " + result.err.Text());
  return result.formatter;
}

}  // namespace logging
