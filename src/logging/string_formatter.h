// logging::stringFormatter: a parsed template, which renders a record by walking its parts.
//
// A template is parsed once, when its formatter is created (logging/format.h), into a list
// of parts: runs of literal text merged, each verb's printf directive and time pattern
// prepared. Rendering a record only walks that list.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "logging/formatter.h"
#include "logging/printf.h"
#include "logging/time_pattern.h"
#include "logging/verbs.h"

namespace logging {

class stringFormatter : public Formatter {
 public:
  struct part {
    fmtVerb verb;
    std::string layout;                       // literal text, time pattern or "%"+layout
    std::optional<CompiledFormat> directive;  // prepared for the value verbs
    std::optional<TimePattern> time;          // prepared for "time"
  };

  explicit stringFormatter(std::vector<part> parts) : parts(std::move(parts)) {}
  base::Error Format(int calldepth, Record& record, std::string& output) const override;
  base::Error FormatAround(int calldepth, Record& record, std::string& output,
                           std::size_t& messageAt) const override;

 private:
  void render(Record& record, std::string& output, std::size_t* messageAt) const;

  const std::vector<part> parts;
};

}  // namespace logging
