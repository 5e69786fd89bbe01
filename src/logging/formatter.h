// logging::Formatter: the contract that renders one record into bytes.
#pragma once

#include <string>

#include "base/error.h"

namespace logging {

class Record;

class Formatter {
 public:
  virtual ~Formatter() = default;
  // Appends the rendering of the record to output. calldepth counts the layers between the
  // level operation and this call; with captured caller locations it is informational.
  virtual base::Error Format(int calldepth, Record& record, std::string& output) const = 0;
};

}  // namespace logging
