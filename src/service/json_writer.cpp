// service::JsonObject: writes one flat JSON object of text and integer members.
#include "service/json_writer.h"

namespace service {

namespace {

constexpr std::string_view hexDigits = "0123456789abcdef";

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when its first
// byte does not begin one. The ranges of the second byte exclude overlong forms,
// surrogates and code points above U+10FFFF.
std::size_t validSequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

void appendAsciiEscaped(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (c < 0x20 || c == '<' || c == '>' || c == '&') {
    out += "\\u00";
    out += hexDigits[c >> 4];
    out += hexDigits[c & 0xF];
    return;
  }
  out += static_cast<char>(c);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      appendAsciiEscaped(out, c);
      ++i;
      continue;
    }
    const std::size_t length = validSequenceLength(text.substr(i));
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    const std::string_view sequence = text.substr(i, length);
    if (sequence == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (sequence == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out += sequence;
    }
    i += length;
  }
  out += '"';
}

JsonObject& JsonObject::Member(std::string_view name, std::string_view value) {
  appendName(name);
  appendJsonString(text_, value);
  return *this;
}

JsonObject& JsonObject::Member(std::string_view name, std::int32_t value) {
  appendName(name);
  text_ += std::to_string(value);
  return *this;
}

std::string JsonObject::Text() const { return text_ + '}'; }

void JsonObject::appendName(std::string_view name) {
  if (text_.size() > 1) text_ += ',';
  appendJsonString(text_, name);
  text_ += ':';
}

}  // namespace service
