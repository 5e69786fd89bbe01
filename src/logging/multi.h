// logging::multiLogger: the fan-out over several leveled backends.
#pragma once

#include <memory>
#include <vector>

#include "logging/backend.h"

namespace logging {

class multiLogger : public LeveledBackend {
 public:
  explicit multiLogger(std::vector<std::shared_ptr<LeveledBackend>> backends)
      : backends(std::move(backends)) {}

  Level GetLevel(std::string_view module) const override;
  bool IsEnabledFor(Level level, std::string_view module) const override;
  // Each enabled backend gets its own shallow copy; a failing one does not stop the
  // others, and the error returned is the last one.
  base::Error Log(Level level, int calldepth, Record& record) override;
  // Each backend gets its own shallow copies of the group, handed on together.
  base::Error LogGroup(int calldepth, std::span<Record> records) override;
  void SetLevel(Level level, std::string_view module) override;

 private:
  // Calls hand with each backend enabled for the level and module, in order.
  template <class Hand>
  base::Error handToEach(Level level, std::string_view module, Hand hand);

  const std::vector<std::shared_ptr<LeveledBackend>> backends;
};

// MultiLogger: a fan-out over EnsureLeveled of each backend, in order.
std::shared_ptr<LeveledBackend> MultiLogger(std::vector<std::shared_ptr<Backend>> backends);

}  // namespace logging
