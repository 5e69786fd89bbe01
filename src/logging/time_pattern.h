// logging::TimePattern: a "time" layout, parsed once, rendered per record.
//
// The syntax spells each field with its value in one reference time, Mon Jan 2 15:04:05
// -0700 2006, in the subset
// the templates need: 2006 (year), 01 (month), 02 (day), 15 (hour, 24-hour clock),
// 04 (minute), 05 (second), a point or comma followed by zeros (that many fraction
// digits, cut, never rounded) or nines (up to that many, trailing zeros and a lone point
// dropped), Z07:00 / -07:00 / Z0700 / -0700 (zone offset; the Z forms write Z for UTC).
// Every other character is copied. So the clock pattern is "15:04:05.000" and the default
// layout "2006-01-02T15:04:05.999Z07:00".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "logging/timestamp.h"
#include "platform/os.h"

namespace logging {

inline constexpr std::string_view kClockPattern = "15:04:05.000";
inline constexpr std::string_view kDefaultTimeLayout = "2006-01-02T15:04:05.999Z07:00";

class TimePattern {
 public:
  explicit TimePattern(std::string_view layout);
  void Format(std::string& out, const Timestamp& time) const;

 private:
  enum class Field { Literal, Year, Month, Day, Hour, Minute, Second, FracFixed, FracTrim, Zone };
  struct Token {
    Field field;
    std::string literal;  // Literal: the text; FracFixed/FracTrim: the separator
    int digits = 0;       // fraction digits
    bool zForUtc = false; // Zone: Z for a zero offset
    bool colon = false;   // Zone: hh:mm rather than hhmm
  };
  std::vector<Token> tokens_;
};

// The civil time of a timestamp in its own zone (the local zone for kLocalZone).
platform::CivilTime CivilTimeOf(const Timestamp& time);

}  // namespace logging
