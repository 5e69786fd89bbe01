// logging::LineWriter: one whole line per write.
#include "logging/line_writer.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/os.h"

namespace logging {

const std::shared_ptr<Stream>& StandardError() {
  // Never destroyed, so that code running during the process's exit can still log.
  static const auto& stream =
      *new std::shared_ptr<Stream>(std::make_shared<StandardErrorStream>());
  return stream;
}

base::Error LineWriter::Output(int calldepth, std::string_view text) const {
  Rendering line{text, {}, {}};
  return OutputLines(calldepth, {&line, 1});
}

base::Error LineWriter::OutputLines(int /*calldepth*/, std::span<const Rendering> lines) const {
  char header[32];
  std::string_view headerText;
  if (header_ == Header::LocalDateTime) {
    platform::CivilTime t = platform::LocalTime(std::chrono::system_clock::now());
    int n = std::snprintf(header, sizeof header, "%04d/%02d/%02d %02d:%02d:%02d ", t.year,
                          t.month, t.day, t.hour, t.minute, t.second);
    headerText = std::string_view(header, static_cast<std::size_t>(n));
  }
  // Six pieces a line; a usual unit (one record, or a dump with its date line) fits on
  // the stack, so that a line costs no allocation.
  constexpr std::size_t kPiecesPerLine = 6;
  std::array<std::string_view, 8 * kPiecesPerLine> onStack;
  std::vector<std::string_view> onHeap;
  std::span<std::string_view> pieces(onStack);
  if (lines.size() * kPiecesPerLine > onStack.size()) {
    onHeap.resize(lines.size() * kPiecesPerLine);
    pieces = onHeap;
  }
  std::size_t n = 0;
  for (const Rendering& line : lines) {
    pieces[n++] = prefix_;
    pieces[n++] = headerText;
    pieces[n++] = line.before;
    pieces[n++] = line.message;
    pieces[n++] = line.after;
    pieces[n++] = line.endsWith('\n') ? "" : "\n";
  }
  return stream_->WriteLine(pieces.first(n));
}

}  // namespace logging
