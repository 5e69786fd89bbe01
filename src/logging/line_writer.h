// logging::LineWriter: writes whole lines to a stream, one write per line.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "logging/rendering.h"
#include "logging/stream.h"

namespace logging {

// The header fields in front of each line's text.
enum class Header {
  None,           // nothing
  LocalDateTime,  // "YYYY/MM/DD hh:mm:ss " in local time
};

class LineWriter {
 public:
  LineWriter(std::shared_ptr<Stream> stream, std::string prefix, Header header)
      : stream_(std::move(stream)), prefix_(std::move(prefix)), header_(header) {}

  // Writes prefix, header, text and a line feed (unless the text ends in one) as one line,
  // under the stream's lock and with one write; returns the write's error. calldepth is
  // for header fields that show the calling file, of which there are none here.
  base::Error Output(int calldepth, std::string_view text) const;
  // The same for several rendered records, each a line of its own, written together as
  // one unit under the stream's lock: no other line comes between them.
  base::Error OutputLines(int calldepth, std::span<const Rendering> lines) const;

  // The text of one line as Output writes it.
  std::string Text(std::string_view text) const;

  const std::shared_ptr<Stream>& stream() const { return stream_; }

 private:
  // The header fields of a line written now, in `buffer`.
  std::string_view headerText(std::span<char, 32> buffer) const;

  std::shared_ptr<Stream> stream_;
  std::string prefix_;
  Header header_;
};

}  // namespace logging
