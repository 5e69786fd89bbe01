// logging::moduleLeveled: a level filter with one threshold per module.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "logging/backend.h"
#include "logging/formatter.h"

namespace logging {

class moduleLeveled : public LeveledBackend {
 public:
  explicit moduleLeveled(std::shared_ptr<Backend> backend) : backend(std::move(backend)) {}

  Level GetLevel(std::string_view module) const override;
  bool IsEnabledFor(Level level, std::string_view module) const override;
  // Drops the record below the threshold; else sets its formatter to the one cached at the
  // first call and passes the record itself on.
  base::Error Log(Level level, int calldepth, Record& record) override;
  // The same for each record of the group; the ones that pass go on together.
  base::Error LogGroup(int calldepth, std::span<Record> records) override;
  void SetLevel(Level level, std::string_view module) override;

 private:
  const Formatter* getFormatterAndCacheCurrent();

  // Written only during start-up (SetLevel must not run while other threads log); the
  // transparent comparator lets a lookup by string_view allocate nothing.
  std::map<std::string, Level, std::less<>> levels;
  std::shared_ptr<Backend> backend;
  std::shared_ptr<const Formatter> formatter;
  std::once_flag once;
};

// EnsureLeveled: the backend itself when it is leveled, else a new moduleLeveled.
std::shared_ptr<LeveledBackend> EnsureLeveled(std::shared_ptr<Backend> backend);

}  // namespace logging
