// charsets::utf8: the UTF-8 bytes of one code point, for the tables' reverse direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace charsets::utf8 {

// The UTF-8 bytes of a code point from the Basic Multilingual Plane, where every table lives.
inline std::string encodeBmp(std::int32_t codePoint) {
  std::string bytes;
  if (codePoint < 0x80) {
    bytes += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    bytes += static_cast<char>(0xC0 | (codePoint >> 6));
    bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    bytes += static_cast<char>(0xE0 | (codePoint >> 12));
    bytes += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return bytes;
}

}  // namespace charsets::utf8
