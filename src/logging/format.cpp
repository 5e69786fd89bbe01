// logging templates.
#include "logging/format.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "logging/caller.h"
#include "logging/record.h"
#include "logging/startup.h"
#include "platform/os.h"

namespace logging {

namespace {

// Stops the program for a fault in the program itself: the message on standard error, status 2.
[[noreturn]] void panic(std::string_view message) {
  std::string line = "panic: ";
  line += message;
  line += '\n';
  std::string_view piece(line);
  (void)platform::WritePieces(platform::StandardError(), {&piece, 1});
  platform::Exit(2);
}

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

std::string_view lastPathElement(std::string_view path) {
#ifdef _WIN32
  auto slash = path.find_last_of("/\\");
#else
  auto slash = path.find_last_of('/');
#endif
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The qualified name of the caller's function. Each destination renders the same record,
// and a request's lines come from a few functions in turn, so every thread keeps the names
// it has converted, by call site: the program has a fixed number of them. The key is the
// address of the compiler's signature text, which is fixed for a call site.
const std::string& qualifiedCaller(const std::source_location& caller) {
  thread_local std::unordered_map<const char*, std::string> names;
  const char* signature = caller.function_name();
  auto [name, added] = names.try_emplace(signature);
  if (added && signature != nullptr) name->second = QualifiedFuncName(signature);
  return name->second;
}

struct FormatterSlot {
  std::shared_mutex mutex;
  std::shared_ptr<const Formatter> formatter;
};

// Never destroyed (as every process-wide value of the log path), so that code running
// during the process's exit can still log.
FormatterSlot& formatterSlot() {
  static FormatterSlot& slot = *new FormatterSlot;
  return slot;
}

}  // namespace

fmtVerb getFmtVerbByName(std::string_view name) {
  for (std::size_t i = 0; i < fmtVerbs.size(); ++i) {
    if (fmtVerbs[i] == name) return static_cast<fmtVerb>(i);
  }
  return fmtVerbUnknown;
}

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

base::Error stringFormatter::Format(int /*calldepth*/, Record& record, std::string& output) const {
  render(record, output, nullptr);
  return {};
}

base::Error stringFormatter::FormatAround(int /*calldepth*/, Record& record, std::string& output,
                                          std::size_t& messageAt) const {
  render(record, output, &messageAt);
  return {};
}

// With messageAt given, the first message shown as it is ("%s") is left out and its place
// stored there.
void stringFormatter::render(Record& record, std::string& output, std::size_t* messageAt) const {
  const std::source_location& caller = record.Caller();
  for (const part& p : parts) {
    if (p.verb == fmtVerbMessage && messageAt && *messageAt == std::string::npos && p.layout == "%s") {
      *messageAt = output.size();
      continue;
    }
    switch (p.verb) {
      case fmtVerbStatic: output += p.layout; continue;
      case fmtVerbTime: p.time->Format(output, record.Time); continue;
      case fmtVerbColor: continue;  // colours come from the stream backend
      default: break;
    }
    auto write = [&](const Arg& value) { p.directive->Format(output, {&value, 1}); };
    switch (p.verb) {
      case fmtVerbLevel: write(Arg(record.Level)); break;
      case fmtVerbID: write(Arg(record.Id)); break;
      case fmtVerbPid: write(Arg(pid())); break;
      case fmtVerbProgram: write(Arg(program())); break;
      case fmtVerbModule: write(Arg(record.Module)); break;
      case fmtVerbMessage: write(Arg(record.Message())); break;
      case fmtVerbLongfile:
      case fmtVerbShortfile: {
        std::string_view file = caller.file_name();
        std::string text = file.empty() ? "???" : std::string(p.verb == fmtVerbShortfile
                                                                  ? lastPathElement(file)
                                                                  : file);
        text += ':';
        text += std::to_string(file.empty() ? 0 : caller.line());
        write(Arg(text));
        break;
      }
      default: {  // the four function verbs
        const std::string& name = qualifiedCaller(caller);
        write(Arg(name.empty() ? std::string_view("???") : formatFuncName(p.verb, name)));
        break;
      }
    }
  }
}

std::string_view formatFuncName(fmtVerb verb, std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::string_view afterSlash = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::size_t point = afterSlash.find('.');
  if (point == std::string_view::npos || point == 0) return "???";
  std::size_t split = (afterSlash.data() - name.data()) + point;
  std::string_view pkg = name.substr(0, split);
  std::string_view fun = name.substr(split + 1);
  switch (verb) {
    case fmtVerbLongpkg: return pkg;
    case fmtVerbShortpkg: return lastPathElement(pkg);
    case fmtVerbLongfunc: return fun;
    case fmtVerbShortfunc: {
      std::size_t last = fun.rfind('.');
      return last == std::string_view::npos ? fun : fun.substr(last + 1);
    }
    default: panic("unexpected func formatter");
  }
}

const std::shared_ptr<const Formatter>& DefaultFormatter() {
  static const auto& formatter = *new std::shared_ptr<const Formatter>(MustStringFormatter("%{message}"));
  return formatter;
}

const std::shared_ptr<const Formatter>& GlogFormatter() {
  static const auto& formatter = *new std::shared_ptr<const Formatter>(
      MustStringFormatter("%{level:.1s}%{time:0102 15:04:05.999999} %{pid} %{shortfile}] %{message}"));
  return formatter;
}

void SetFormatter(std::shared_ptr<const Formatter> formatter) {
  detail::ensureStarted();
  detail::storeFormatter(std::move(formatter));
}

void detail::storeFormatter(std::shared_ptr<const Formatter> formatter) {
  FormatterSlot& slot = formatterSlot();
  std::unique_lock lock(slot.mutex);
  slot.formatter = std::move(formatter);
}

std::shared_ptr<const Formatter> getFormatter() {
  FormatterSlot& slot = formatterSlot();
  std::shared_lock lock(slot.mutex);
  return slot.formatter;
}

base::Error backendFormatter::Log(Level level, int calldepth, Record& record) {
  Record copy = record;
  copy.formatter = f.get();
  return b->Log(level, calldepth + 1, copy);
}

base::Error backendFormatter::LogGroup(int calldepth, std::span<Record> records) {
  std::vector<Record> copies(records.begin(), records.end());
  for (Record& copy : copies) copy.formatter = f.get();
  return b->LogGroup(calldepth + 1, copies);
}

std::shared_ptr<Backend> AttachFormatter(std::shared_ptr<Backend> backend,
                                         std::shared_ptr<const Formatter> formatter) {
  return std::make_shared<backendFormatter>(std::move(backend), std::move(formatter));
}

int pid() {
  static const int value = platform::ProcessId();
  return value;
}

const std::string& program() {
  static const std::string& value = *new std::string(platform::ProgramName());
  return value;
}

}  // namespace logging
