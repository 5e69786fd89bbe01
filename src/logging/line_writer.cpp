// logging::LineWriter: one whole line per write.
#include "logging/line_writer.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include "logging/stack_buffer.h"
#include "platform/os.h"

namespace logging {

base::Error LineWriter::Output(int calldepth, std::string_view text) const {
  Rendering line{text, {}, {}};
  return OutputLines(calldepth, {&line, 1});
}

std::string_view LineWriter::headerText(std::span<char, 32> buffer) const {
  if (header_ != Header::LocalDateTime) return {};
  platform::CivilTime t = platform::LocalTime(std::chrono::system_clock::now());
  int n = std::snprintf(buffer.data(), buffer.size(), "%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day,
                        t.hour, t.minute, t.second);
  return std::string_view(buffer.data(), static_cast<std::size_t>(n));
}

std::string LineWriter::Text(std::string_view text) const {
  std::array<char, 32> buffer;
  std::string line = prefix_;
  line.append(headerText(buffer)).append(text);
  if (text.empty() || text.back() != '\n') line += '\n';
  return line;
}

base::Error LineWriter::OutputLines(int /*calldepth*/, std::span<const Rendering> lines) const {
  std::array<char, 32> header;
  const std::string_view headerText = this->headerText(header);
  // Six pieces a line; a usual unit (one record, or a dump with its date line) fits on
  // the stack, so that a line costs no allocation.
  constexpr std::size_t kPiecesPerLine = 6;
  StackBuffer<std::string_view, 8 * kPiecesPerLine> room(lines.size() * kPiecesPerLine);
  const std::span<std::string_view> pieces = room.span();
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
