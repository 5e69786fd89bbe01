// logging::moduleLeveled: per-module thresholds in front of one backend.
#include "logging/module_leveled.h"

#include "logging/formatter_slot.h"
#include "logging/record.h"
#include "logging/record_list.h"

namespace logging {

// Holds back records above a module's threshold before one backend sees them. The threshold is the
// module's own entry, else the one under the empty name, else DEBUG. Log and LogGroup both test
// it, then give what passes the cached formatter.
Level moduleLeveled::GetLevel(std::string_view module) const {
  if (auto it = levels.find(module); it != levels.end()) return it->second;
  if (auto it = levels.find(std::string_view()); it != levels.end()) return it->second;
  return Level::DEBUG;
}

bool moduleLeveled::IsEnabledFor(Level level, std::string_view module) const {
  return level <= GetLevel(module);
}

base::Error moduleLeveled::Log(Level level, int calldepth, Record& record) {
  if (!IsEnabledFor(level, record.Module)) return {};
  record.formatter = getFormatterAndCacheCurrent();
  return backend->Log(level, calldepth + 1, record);
}

base::Error moduleLeveled::LogGroup(int calldepth, std::span<Record> records) {
  // The group is filtered into copies, so the caller's records keep the formatter they came with.
  RecordList passed(records.size());
  for (Record& record : records) {
    if (IsEnabledFor(record.Level, record.Module)) passed.emplace_back(record);
  }
  if (passed.span().empty()) return {};
  for (Record& record : passed.span()) record.formatter = getFormatterAndCacheCurrent();
  return backend->LogGroup(calldepth + 1, passed.span());
}

void moduleLeveled::SetLevel(Level level, std::string_view module) {
  levels.insert_or_assign(std::string(module), level);
}

const Formatter* moduleLeveled::getFormatterAndCacheCurrent() {
  // The first record to pass fixes the formatter for this object's lifetime; if getFormatter
  // throws, the flag stays unset and the next record tries again.
  std::call_once(once, [this] {
    if (!formatter) formatter = getFormatter();
  });
  return formatter.get();
}

std::shared_ptr<LeveledBackend> EnsureLeveled(std::shared_ptr<Backend> backend) {
  if (auto leveled = std::dynamic_pointer_cast<LeveledBackend>(backend)) return leveled;
  return std::make_shared<moduleLeveled>(std::move(backend));
}

}  // namespace logging
