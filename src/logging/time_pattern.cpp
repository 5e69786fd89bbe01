// logging::TimePattern: reference-time layouts, parsed once.
#include "logging/time_pattern.h"

#include <chrono>

namespace logging {

namespace {

// Near the end of s, substr yields a piece shorter than prefix, which compares unequal, so callers
// need no length check. But i must not exceed s.size(), or substr throws.
bool startsWith(std::string_view s, std::size_t i, std::string_view prefix) {
  return s.substr(i, prefix.size()) == prefix;
}

// Fills buf from its end, lowest digit first, so nothing has to be reversed. The width is a
// minimum: 7 with width 2 gives "07", while 2024 with width 2 stays "2024". The value must not be
// negative, since its remainders would give characters below '0', and the width must not exceed
// the 12 bytes of buf.
void appendDigits(std::string& out, int value, int width) {
  char buf[12];
  int n = 0;
  do {
    buf[sizeof buf - ++n] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 || n < width);
  out.append(buf + sizeof buf - n, static_cast<std::size_t>(n));
}

// The local time of `when`, from the platform's conversion of its whole second, which each
// thread keeps: every destination shows each line's time, and lines come many to a second.
platform::CivilTime localTimeOf(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // The pair starts out consistent, the epoch with its own conversion, so even a first call for
  // second 0 finds a correct entry.
  thread_local sys_seconds convertedSecond{};
  thread_local platform::CivilTime converted = platform::LocalTime(convertedSecond);
  // Floor, not truncation, keeps the fraction non-negative before 1970: -0.25 s becomes second -1
  // plus 750,000,000 ns.
  const sys_seconds second = floor<seconds>(when);
  if (second != convertedSecond) {
    converted = platform::LocalTime(second);
    convertedSecond = second;
  }
  // The fraction goes into a copy; the kept value stands for the whole second and serves later
  // calls with other fractions.
  platform::CivilTime c = converted;
  c.nanosecond = static_cast<int>(duration_cast<nanoseconds>(when - second).count());
  return c;
}

}  // namespace

// Reads the layout from left to right; at each position a zone form, a field or a fraction becomes
// a token, and anything else is copied as one literal character. "15:04:05.000" becomes Hour, ":",
// Minute, ":", Second and FracFixed with 3 digits. Nothing can be escaped: a "01" meant as plain
// text still becomes the month.
TimePattern::TimePattern(std::string_view layout) {
  // Extends a preceding literal token, so a run of plain characters costs a single append when
  // rendering.
  auto literal = [this](std::string_view text) {
    if (!tokens_.empty() && tokens_.back().field == Field::Literal) {
      tokens_.back().literal += text;
    } else {
      tokens_.push_back({Field::Literal, std::string(text), 0, false, false});
    }
  };
  for (std::size_t i = 0; i < layout.size();) {
    struct Simple {
      std::string_view text;
      Field field;
    };
    static constexpr Simple kSimple[] = {{"2006", Field::Year},   {"15", Field::Hour},
                                         {"01", Field::Month},    {"02", Field::Day},
                                         {"04", Field::Minute},   {"05", Field::Second}};
    struct ZoneForm {
      std::string_view text;
      bool zForUtc, colon;
    };
    static constexpr ZoneForm kZones[] = {
        {"Z07:00", true, true}, {"-07:00", false, true}, {"Z0700", true, false}, {"-0700", false, false}};
    bool matched = false;
    for (const ZoneForm& z : kZones) {
      if (startsWith(layout, i, z.text)) {
        tokens_.push_back({Field::Zone, "", 0, z.zForUtc, z.colon});
        i += z.text.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    for (const Simple& simple : kSimple) {
      if (startsWith(layout, i, simple.text)) {
        tokens_.push_back({simple.field, "", 0, false, false});
        i += simple.text.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    char c = layout[i];
    if ((c == '.' || c == ',') && i + 1 < layout.size() &&
        (layout[i + 1] == '0' || layout[i + 1] == '9')) {
      char digit = layout[i + 1];
      std::size_t j = i + 1;
      while (j < layout.size() && layout[j] == digit) ++j;
      // A run that goes on into another digit is no fraction. In "02.01.2006" the first point is
      // followed by one '0' and then '1', so the point is copied and "01" is read as the month.
      bool moreDigits = j < layout.size() && layout[j] >= '0' && layout[j] <= '9';
      if (!moreDigits) {
        int digits = static_cast<int>(j - i - 1);
        // Format has nine digits of nanoseconds to cut from; a larger count would make its resize
        // pad the text with NUL characters.
        if (digits > 9) digits = 9;
        tokens_.push_back({digit == '0' ? Field::FracFixed : Field::FracTrim, std::string(1, c), digits, false, false});
        i = j;
        continue;
      }
    }
    literal(layout.substr(i, 1));
    ++i;
  }
}

platform::CivilTime CivilTimeOf(const Timestamp& time) {
  // Must come before the arithmetic: kLocalZone is a marker, not an offset to add.
  if (time.zoneOffsetSeconds == Timestamp::kLocalZone) return localTimeOf(time.when);
  using namespace std::chrono;
  // Adding the offset and then splitting as if in UTC gives the zone's own fields: 23:30 with
  // offset 7200 becomes 01:30 of the next day.
  auto shifted = time.when + seconds(time.zoneOffsetSeconds);
  auto day = floor<days>(shifted);
  year_month_day ymd{day};
  auto inDay = shifted - day;
  auto secs = floor<seconds>(inDay);
  hh_mm_ss<seconds> hms{secs};
  platform::CivilTime c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  c.hour = static_cast<int>(hms.hours().count());
  c.minute = static_cast<int>(hms.minutes().count());
  c.second = static_cast<int>(hms.seconds().count());
  c.nanosecond = static_cast<int>(duration_cast<nanoseconds>(inDay - secs).count());
  c.utcOffsetSeconds = time.zoneOffsetSeconds;
  return c;
}

void TimePattern::Format(std::string& out, const Timestamp& time) const {
  platform::CivilTime c = CivilTimeOf(time);
  for (const Token& t : tokens_) {
    switch (t.field) {
      case Field::Literal: out += t.literal; break;
      case Field::Year: appendDigits(out, c.year, 4); break;
      case Field::Month: appendDigits(out, c.month, 2); break;
      case Field::Day: appendDigits(out, c.day, 2); break;
      case Field::Hour: appendDigits(out, c.hour, 2); break;
      case Field::Minute: appendDigits(out, c.minute, 2); break;
      case Field::Second: appendDigits(out, c.second, 2); break;
      case Field::FracFixed:
      case Field::FracTrim: {
        std::string digits;
        appendDigits(digits, c.nanosecond, 9);
        // Nine zero-padded digits make the cut right: 45,600,000 ns is "045600000", so three
        // digits show "045".
        digits.resize(static_cast<std::size_t>(t.digits));  // cut, never rounded
        if (t.field == Field::FracTrim) {
          while (!digits.empty() && digits.back() == '0') digits.pop_back();
          // Leaves the switch before the separator is written, so a fraction of zeros shows
          // nothing at all.
          if (digits.empty()) break;
        }
        out += t.literal;
        out += digits;
        break;
      }
      case Field::Zone: {
        int offset = c.utcOffsetSeconds;
        if (offset == 0 && t.zForUtc) {
          out += 'Z';
          break;
        }
        // The sign is written first because appendDigits takes no negative values. An offset of
        // -12600 gives "-", then 3 hours and 210 % 60 = 30 minutes: "-03:30".
        out += offset < 0 ? '-' : '+';
        if (offset < 0) offset = -offset;
        appendDigits(out, offset / 3600, 2);
        if (t.colon) out += ':';
        appendDigits(out, offset / 60 % 60, 2);
        break;
      }
    }
  }
}

}  // namespace logging
