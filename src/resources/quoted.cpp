// resources::quoted: double-quoted text with backslash escapes.
#include "resources/quoted.h"

#include <cstddef>
#include <cstdio>

namespace resources {

namespace {

void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s%0*x", prefix, digits, value);
  out += buffer;
}

const char* namedEscape(unsigned char c) {
  switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\v': return "\\v";
    case '"': return "\\\"";
    case '\\': return "\\\\";
    default: return nullptr;
  }
}

// Length of the well-formed UTF-8 sequence of two to four bytes at the start of `rest`,
// or 0 when there is none (overlong forms and surrogates count as ill-formed).
std::size_t utf8SequenceLength(std::string_view rest, unsigned& codePoint) {
  auto lead = static_cast<unsigned char>(rest[0]);
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || rest.size() < length) return 0;
  codePoint = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(rest[i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
  bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (overlong || surrogate || codePoint > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (const char* escape = namedEscape(c)) {
      out += escape;
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      appendHex(out, "\\x", c, 2);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      unsigned codePoint = 0;
      std::size_t length = utf8SequenceLength(text.substr(i), codePoint);
      if (length == 0) {
        appendHex(out, "\\x", c, 2);
        ++i;
      } else if (codePoint < 0xA0) {
        appendHex(out, "\\u", codePoint, 4);
        i += length;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
    }
  }
  out += '"';
  return out;
}

}  // namespace resources
