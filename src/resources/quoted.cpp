// resources::quoted: double-quoted text with backslash escapes.
#include "resources/quoted.h"

#include <cstddef>
#include <cstdio>

#include "base/utf8.h"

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

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // Named escapes are tried first; a newline would otherwise fall into the control range below
    // and come out as \x0a.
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
      const auto [codePoint, length] = base::utf8::decode(text, i);
      // Length 0 marks a byte that starts no valid sequence. Only that byte is escaped and
      // decoding resumes at the next one, so a valid character right behind it is kept.
      if (length == 0) {
        appendHex(out, "\\x", c, 2);
        ++i;
      } else if (codePoint < 0xA0) {
        // ASCII was handled above, so this is U+0080 to U+009F.
        appendHex(out, "\\u", static_cast<unsigned>(codePoint), 4);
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
