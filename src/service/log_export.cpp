// service::exportLog: the log's files, oldest first, with every XML dump replaced by its length and a keyed hash.
#include "service/log_export.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "logging/rotating_file.h"
#include "platform/os.h"
#include "service/keyed_hash.h"
#include "service/log_destinations.h"
#include "service/xml_dump.h"

namespace service {

namespace {

namespace fs = std::filesystem;

// What support sees of a dump: 8 bytes of the keyed hash tell two dumps of one export
// apart, or the same; the key, new for each export, keeps anyone from testing a guessed
// patient's XML against it.
constexpr std::size_t shownHashBytes = 8;
constexpr std::size_t keyBytes = 32;

// Whether `line` is the marker line as the file writes it: "[hh:mm:ss.mmm][function][DEBUG] "
// and the marker, then its line end. Only the whole line counts, so text that a request
// put into another line (a path, a host) cannot open or close a dump.
bool isMarkerLine(std::string_view line, std::string_view marker) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  constexpr std::string_view timePattern = "[00:00:00.000][";
  if (line.size() < timePattern.size()) return false;
  for (std::size_t i = 0; i < timePattern.size(); ++i) {
    const bool digit = timePattern[i] == '0';
    if (digit ? !(line[i] >= '0' && line[i] <= '9') : line[i] != timePattern[i]) return false;
  }
  line.remove_prefix(timePattern.size());
  const std::size_t functionEnd = line.find(']');
  if (functionEnd == std::string_view::npos || functionEnd > 15) return false;
  line.remove_prefix(functionEnd);
  constexpr std::string_view level = "][DEBUG] ";
  return line.starts_with(level) && line.substr(level.size()) == marker;
}

// The log's files that exist, oldest first: the copies from the highest number down, then
// the file itself.
std::vector<std::string> logFiles(const std::string& logfile) {
  std::vector<std::string> files;
  for (int n = keptLogCopies; n >= 1; --n) {
    const std::string copy = logging::RotatedCopyPath(logfile, n);
    if (platform::PathExists(copy)) files.push_back(copy);
  }
  if (platform::PathExists(logfile)) files.push_back(logfile);
  return files;
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // Narrow paths, as the platform's calls and the command line take them.
  return fs::equivalent(a, b, error);
}

base::Error scrubFile(const std::string& file, LogScrubber& scrubber) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return base::Error("open " + file + ": cannot be read");
  std::string line;
  while (std::getline(in, line)) {
    if (!in.eof()) line += '\n';
    scrubber.Line(line);
  }
  if (in.bad()) return base::Error("read " + file + ": failed");
  scrubber.End();
  return {};
}

}  // namespace

void LogScrubber::Line(std::string_view line) {
  if (dump_ == nullptr) {
    write_(line);
    for (const XmlDumpMarkers& markers : xmlDumps) {
      if (isMarkerLine(line, markers.start)) {
        dump_ = &markers;
        record_.clear();
      }
    }
    return;
  }
  if (isMarkerLine(line, dump_->end)) {
    replaceDump(true);
    write_(line);
    return;
  }
  record_ += line;
}

void LogScrubber::End() {
  if (dump_ != nullptr) replaceDump(false);
}

// The dump's record is the line's head ("[time][function][DEBUG] "), a line feed, the XML,
// a line feed and the file's line end: the head stays, the XML is measured and hashed. A
// record of another shape is measured and hashed whole.
void LogScrubber::replaceDump(bool ended) {
  dump_ = nullptr;
  ++dumps_;
  std::string_view head;
  std::string_view xml = record_;
  const std::size_t headEnd = record_.find('\n');
  constexpr std::string_view tail = "\n\r\n";
  if (ended && headEnd != std::string::npos && record_.size() >= headEnd + 1 + tail.size() &&
      std::string_view(record_).ends_with(tail)) {
    head = std::string_view(record_).substr(0, headEnd);
    xml = std::string_view(record_).substr(headEnd + 1, record_.size() - headEnd - 1 - tail.size());
  }
  const Digest digest = hmacSha256(key_, xml);
  std::string line = std::string(head) + "(XML of " + std::to_string(xml.size()) + " bytes removed, keyed hash " +
                     toHex(std::span(digest).first(shownHashBytes));
  line += ended ? ")\r\n" : ", the file ends before its END line)\r\n";
  write_(line);
  record_.clear();
}

base::Error exportLog(const std::string& logfile, const std::string& target, LogExport& done) {
  done.files = logFiles(logfile);
  if (done.files.empty()) return base::Error("no log file at " + logfile);
  for (const std::string& file : done.files) {
    if (sameFile(file, target)) return base::Error(target + " is a file of the log itself");
  }
  std::array<std::uint8_t, keyBytes> key{};
  if (base::Error error = platform::RandomBytes(key)) return base::Error("no key for the hash: " + error.Text());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return base::Error("open " + target + ": cannot be written");
  LogScrubber scrubber(key, [&out](std::string_view piece) { out.write(piece.data(), static_cast<std::streamsize>(piece.size())); });
  for (const std::string& file : done.files) {
    if (base::Error error = scrubFile(file, scrubber)) return error;
  }
  out.close();
  if (!out) return base::Error("write " + target + ": failed");
  done.dumps = scrubber.dumps();
  return {};
}

int runLogExport(const std::string& target) {
  LogExport done;
  if (base::Error error = exportLog(logFilePath(), target, done)) {
    const std::string text = "Export des Logs fehlgeschlagen: " + error.Text() + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    return 1;
  }
  std::string text = "Log ohne XML-Inhalte nach " + target + " geschrieben: " + std::to_string(done.dumps) +
                     " XML-Blöcke durch Länge und Prüfwert ersetzt, aus\n";
  for (const std::string& file : done.files) text += "  " + file + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace service
