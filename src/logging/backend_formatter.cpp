// logging::backendFormatter: copies that carry the backend's own formatter.
#include "logging/backend_formatter.h"

#include "logging/record.h"
#include "logging/record_list.h"

namespace logging {

base::Error backendFormatter::Log(Level level, int calldepth, Record& record) {
  Record copy = record;
  // Set on the copy alone, so the caller's record keeps the formatter it came with; the pointer is
  // a bare one, and f keeps its target alive during the call.
  copy.formatter = f.get();
  return b->Log(level, calldepth + 1, copy);
}

base::Error backendFormatter::LogGroup(int calldepth, std::span<Record> records) {
  RecordList copies(records.size());
  for (const Record& record : records) copies.emplace_back(record).formatter = f.get();
  return b->LogGroup(calldepth + 1, copies.span());
}

std::shared_ptr<Backend> AttachFormatter(std::shared_ptr<Backend> backend,
                                         std::shared_ptr<const Formatter> formatter) {
  return std::make_shared<backendFormatter>(std::move(backend), std::move(formatter));
}

}  // namespace logging
