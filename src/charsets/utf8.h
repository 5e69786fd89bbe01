// UTF-8 decoding and encoding of single code points (RFC 3629), for the converters' hot path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace charsets::utf8 {

// A decoded character; length 0 means the bytes are not well-formed UTF-8.
struct Decoded {
  std::int32_t codePoint;
  int length;
};

inline bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the character that starts at p, a byte of 0x80 or above, with `left` bytes
// available. The second byte's range excludes overlong forms (E0, F0), surrogates (ED) and
// values above U+10FFFF (F4), which is all RFC 3629 demands beyond the plain bit layout.
inline Decoded decodeMultiByte(const unsigned char* p, std::size_t left) {
  constexpr Decoded illFormed{0, 0};
  const unsigned char lead = p[0];
  if (lead < 0xC2) return illFormed;  // a continuation byte, or the lead of an overlong pair
  if (lead < 0xE0) {
    if (left < 2 || !isContinuation(p[1])) return illFormed;
    return {((lead & 0x1F) << 6) | (p[1] & 0x3F), 2};
  }
  if (lead < 0xF0) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    if (left < 3 || p[1] < low || p[1] > high || !isContinuation(p[2])) return illFormed;
    return {((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F), 3};
  }
  if (lead < 0xF5) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    if (left < 4 || p[1] < low || p[1] > high || !isContinuation(p[2]) ||
        !isContinuation(p[3])) {
      return illFormed;
    }
    return {((lead & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F),
            4};
  }
  return illFormed;  // F5 to FF never occur in UTF-8
}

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
