// logging::Backend: the default hand-over of a group of records.
#include "logging/backend.h"

#include "logging/record.h"

namespace logging {

base::Error Backend::LogGroup(int calldepth, std::span<Record> records) {
  base::Error last;
  for (Record& record : records) {
    if (base::Error err = Log(record.Level, calldepth + 1, record)) last = std::move(err);
  }
  return last;
}

}  // namespace logging
