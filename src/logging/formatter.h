// logging::Formatter: the contract that renders one record into bytes.
#pragma once

#include <cstddef>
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
  // The same, except that a formatter may leave out a message that its layout shows
  // unchanged, setting messageAt to the place in output where it belongs (it stays npos
  // otherwise): the caller writes the message from where it is.
  virtual base::Error FormatAround(int calldepth, Record& record, std::string& output,
                                   std::size_t& /*messageAt*/) const {
    return Format(calldepth, record, output);
  }
};

}  // namespace logging
