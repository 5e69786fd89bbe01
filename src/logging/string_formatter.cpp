// logging::stringFormatter: rendering a record through the parsed parts.
#include "logging/string_formatter.h"

#include <source_location>
#include <unordered_map>

#include "logging/caller.h"
#include "logging/process_identity.h"
#include "logging/record.h"

namespace logging {

namespace {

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

}  // namespace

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

}  // namespace logging
