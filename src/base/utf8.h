// base::utf8: decoding one UTF-8 character (RFC 3629), shared by the encoders, the log
// formatting, the JSON writer and the reading of the HRSProxy's answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace base::utf8 {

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

// Decodes the character at text[i], ASCII included; i must be inside text.
inline Decoded decode(std::string_view text, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data() + i);
  if (p[0] < 0x80) return {p[0], 1};
  return decodeMultiByte(p, text.size() - i);
}

// Whether the whole text is well-formed UTF-8.
inline bool isValid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const int length = decode(text, i).length;
    if (length == 0) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

}  // namespace base::utf8
