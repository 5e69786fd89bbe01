// logging::multiLogger: fan-out.
#include "logging/multi.h"

#include "logging/module_leveled.h"
#include "logging/record.h"

#include <exception>

namespace logging {

Level multiLogger::GetLevel(std::string_view module) const {
  Level level = Level::CRITICAL;
  for (const auto& backend : backends) {
    Level l = backend->GetLevel(module);
    if (l > level) level = l;
  }
  return level;
}

bool multiLogger::IsEnabledFor(Level level, std::string_view module) const {
  for (const auto& backend : backends) {
    if (backend->IsEnabledFor(level, module)) return true;
  }
  return false;
}

base::Error multiLogger::Log(Level level, int calldepth, Record& record) {
  base::Error last;
  for (const auto& backend : backends) {
    if (!backend->IsEnabledFor(level, record.Module)) continue;
    // A backend that throws counts as one that failed; the others still get the record.
    try {
      Record copy = record;
      if (base::Error err = backend->Log(level, calldepth + 1, copy)) last = std::move(err);
    } catch (const std::exception& e) {
      last = base::Error(e.what());
    } catch (...) {
      last = base::Error("logger: backend failed");
    }
  }
  return last;
}

void multiLogger::SetLevel(Level level, std::string_view module) {
  for (const auto& backend : backends) backend->SetLevel(level, module);
}

std::shared_ptr<LeveledBackend> MultiLogger(std::vector<std::shared_ptr<Backend>> backends) {
  std::vector<std::shared_ptr<LeveledBackend>> leveled;
  leveled.reserve(backends.size());
  for (auto& backend : backends) leveled.push_back(EnsureLeveled(std::move(backend)));
  return std::make_shared<multiLogger>(std::move(leveled));
}

}  // namespace logging
