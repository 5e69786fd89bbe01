// logging::LogBackend: the stream backend that writes one line per record.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <optional>
#include <string>

#include "logging/backend.h"
#include "logging/day_boundary.h"
#include "logging/formatter.h"
#include "logging/line_writer.h"
#include "platform/os.h"

namespace logging {

// The console text attribute of each level (Windows console bits 1 blue, 2 green, 4 red).
inline constexpr std::array<std::uint16_t, 6> colors = {5, 4, 6, 2, 7, 3};

class LogBackend : public Backend {
 public:
  LogBackend(std::shared_ptr<Stream> stream, std::string prefix, Header header);

  // Renders the record (its formatter must be set) and writes it as one line; with Color
  // set and a platform handle, between the level's console attribute and the attribute 7.
  base::Error Log(Level level, int calldepth, Record& record) override;
  // Renders the records and writes their lines as one unit; with Color, in the colour of
  // the first record's level.
  base::Error LogGroup(int calldepth, std::span<Record> records) override;

  LineWriter Logger;
  bool Color = false;
  // Puts a NOTICE line with the date before the first line written and before the first
  // line of each new day (by the record's time, in its zone), in the same unit as that
  // line: "Date: " and the time in ISO 8601 with its UTC offset, 2026-12-17T00:00:00+01:00.
  bool DateLines = false;
  std::optional<platform::Handle> f;  // the stream's handle, when it has one

  // The date line of `time`'s day as this backend writes it, for the head of a new file.
  std::string DateLineText(const Formatter& formatter, std::string_view module, const Timestamp& time) const;

 private:
  base::Error writeInColour(Level level, int calldepth, std::span<Record> records);
  base::Error write(int calldepth, std::span<Record> records);

  DayBoundary day_;
  std::mutex dayChange_;  // one thread writes a day's date line; the others wait for it
};

// CreateLogBackend: a line writer over the stream; Color off.
std::shared_ptr<LogBackend> CreateLogBackend(std::shared_ptr<Stream> stream, std::string prefix,
                                             Header header);

}  // namespace logging
