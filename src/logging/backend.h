// logging::Backend and logging::LeveledBackend: the contracts records travel through,
// the default-backend slot, and SetBackend.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "logging/level.h"

namespace logging {

class Record;

// Takes one record for writing. The record belongs to the log call: a backend that keeps
// anything past the call must copy it out (its Message or Formatted text).
class Backend {
 public:
  virtual ~Backend() = default;
  virtual base::Error Log(Level level, int calldepth, Record& record) = 0;

  // Takes records that belong together (an XML dump between its marker lines), in order,
  // each at its own level. A backend that writes lines writes them as one unit, with no
  // other record between them; this default hands them to Log one by one and returns the
  // last error.
  virtual base::Error LogGroup(int calldepth, std::span<Record> records);
};

// A Backend with one threshold per module name; "" holds the threshold of all modules
// without one of their own.
class LeveledBackend : public Backend {
 public:
  virtual Level GetLevel(std::string_view module) const = 0;
  virtual bool IsEnabledFor(Level level, std::string_view module) const = 0;
  virtual void SetLevel(Level level, std::string_view module) = 0;
};

// defaultBackend: receives the records of every logger. Set by Reset and
// SetBackend during start-up only; reading it while another thread sets it is outside
// the contract, as in the Part.
LeveledBackend& defaultBackend();

// SetBackend: one backend is used as it is, any other number is joined by
// MultiLogger; EnsureLeveled of the result becomes defaultBackend and is returned.
std::shared_ptr<LeveledBackend> SetBackend(std::vector<std::shared_ptr<Backend>> backends);

}  // namespace logging
