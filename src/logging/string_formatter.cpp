// logging::stringFormatter: rendering a record through the parsed parts.
#include "logging/string_formatter.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <source_location>
#include <unordered_map>

#include "logging/caller.h"
#include "logging/process_identity.h"
#include "logging/record.h"

namespace logging {

namespace {

// The qualified names of the callers' functions, by call site, for the whole process: the
// program has a fixed number of call sites, so the names are kept to its end. The key is
// the address of the compiler's signature text, which is fixed for a call site.
const std::string& sharedCallerName(const char* signature) {
  static std::mutex& mutex = *new std::mutex;
  static auto& names = *new std::unordered_map<const char*, std::string>;
  std::lock_guard lock(mutex);
  auto [name, added] = names.try_emplace(signature);
  if (added && signature != nullptr) name->second = QualifiedFuncName(signature);
  return name->second;
}

// The qualified name of the caller's function. Each destination renders the same record,
// and a request's lines come from a few functions in turn, so every thread remembers where
// the names it used stand, without a lock. What a thread keeps has no destructor: MinGW's
// runtime may free a thread's storage before it runs the destructors of the objects in it.
const std::string& qualifiedCaller(const std::source_location& caller) {
  struct Seen {
    const char* signature;
    const std::string* name;
  };
  thread_local std::array<Seen, 127> seen{};  // a prime, to spread texts of any alignment
  const char* signature = caller.function_name();
  Seen& slot = seen[reinterpret_cast<std::uintptr_t>(signature) % seen.size()];
  if (slot.name == nullptr || slot.signature != signature) slot = {signature, &sharedCallerName(signature)};
  return *slot.name;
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
