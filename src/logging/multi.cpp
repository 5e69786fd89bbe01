// logging::multiLogger: fan-out.
#include "logging/multi.h"

#include "logging/module_leveled.h"
#include "logging/record.h"
#include "logging/record_list.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace logging {

// Hands records to several leveled backends and merges their answers. The level reported is the
// most verbose among them, and one willing backend is enough for IsEnabledFor. Log and LogGroup
// differ in what they copy; both leave the enabled test, the order and the errors to handToEach.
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
  return handToEach(level, record.Module, [&](LeveledBackend& backend) {
    // moduleLeveled writes its formatter into the record it receives, so a shared record would
    // carry one backend's formatter into the next.
    Record copy = record;
    return backend.Log(level, calldepth + 1, copy);
  });
}

base::Error multiLogger::LogGroup(int calldepth, std::span<Record> records) {
  // front() below needs a record; an empty group counts as success.
  if (records.empty()) return {};
  // The records of one group share their module; the filter behind sorts out the levels.
  Level mostVerbose = Level::CRITICAL;
  for (const Record& record : records) mostVerbose = std::max(mostVerbose, record.Level);
  return handToEach(mostVerbose, records.front().Module, [&](LeveledBackend& backend) {
    RecordList copies(records.size());
    for (const Record& record : records) copies.emplace_back(record);
    return backend.LogGroup(calldepth + 1, copies.span());
  });
}

template <class Hand>
base::Error multiLogger::handToEach(Level level, std::string_view module, Hand hand) {
  base::Error last;
  for (const auto& backend : backends) {
    if (!backend->IsEnabledFor(level, module)) continue;
    // A backend that throws counts as one that failed; the others still get the record.
    try {
      // A success leaves an earlier error standing: if the first of three backends fails and the
      // others succeed, the first one's error is returned.
      if (base::Error err = hand(*backend)) last = std::move(err);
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
  // A backend without levels gets a moduleLeveled of its own, with separate thresholds and a
  // separate cached formatter.
  for (auto& backend : backends) leveled.push_back(EnsureLeveled(std::move(backend)));
  return std::make_shared<multiLogger>(std::move(leveled));
}

}  // namespace logging
