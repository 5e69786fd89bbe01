// logging: the process-wide formatter behind its reader-writer lock.
#include "logging/formatter_slot.h"

#include <mutex>
#include <shared_mutex>

namespace logging {

namespace {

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

}  // namespace logging
