// service::exportLog: the -export-log option, a copy of the log that can leave the machine.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "service/xml_dump.h"

namespace service {

// Turns one log file's text into its export: each XML dump between a START line and its
// END line (the markers of xmlDumps) becomes
// one line with the dump's length in bytes and a short keyed hash of it; every other byte
// stays. A dump whose END line is missing (the file ends inside it) is replaced up to the
// end. `write` receives the output in pieces, `dumps` counts the dumps replaced.
class LogScrubber {
 public:
  LogScrubber(std::span<const std::uint8_t> key, std::function<void(std::string_view)> write)
      : key_(key), write_(std::move(write)) {}
  // One line of the file, with its line feed when it has one.
  void Line(std::string_view line);
  // The end of a file: a dump still open is replaced as it stands.
  void End();
  std::size_t dumps() const { return dumps_; }

 private:
  void replaceDump(bool ended);

  std::span<const std::uint8_t> key_;
  std::function<void(std::string_view)> write_;
  const XmlDumpMarkers* dump_ = nullptr;  // the dump under way, if any
  std::string record_;                    // its record, from its first line up to the END line
  std::size_t dumps_ = 0;
};

// What an export wrote: the files it read, oldest first, and the dumps it replaced.
struct LogExport {
  std::vector<std::string> files;
  std::size_t dumps = 0;
};

// Writes the log at `logfile` (its rotated copies first, oldest first, then the file
// itself, one after another) to `target`, scrubbed, under a key made anew for this export.
// Refuses a target that is one of the log's own files.
base::Error exportLog(const std::string& logfile, const std::string& target, LogExport& done);

// Runs the export for the option: a summary on standard output, or the error on standard
// error; the exit status, 0 or 1.
int runLogExport(const std::string& target);

}  // namespace service
