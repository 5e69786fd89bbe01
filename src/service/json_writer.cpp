// service::JsonObject: writes one flat JSON object of text and integer members.
#include "service/json_writer.h"

#include <utility>

#include "base/utf8.h"

namespace service {

namespace {

// Builds the object's text in a single string that begins with "{" and grows with each member; the
// closing brace is added when the text is taken. Names and text values both pass through
// appendJsonString, which copies plain runs whole and handles the remaining characters one at a
// time.
constexpr std::string_view hexDigits = "0123456789abcdef";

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

// ASCII that goes out as it is; an answer's XML is mostly such runs, copied whole.
bool isPlainAscii(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t plain = i;
    while (i < text.size() && isPlainAscii(static_cast<unsigned char>(text[i]))) ++i;
    out.append(text.substr(plain, i - plain));
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      appendAsciiEscaped(out, c);
      ++i;
      continue;
    }
    // A length of 0 marks a byte that starts no valid sequence. Stepping over that one byte keeps
    // the loop moving and lets decoding resume at the next.
    const std::size_t length = base::utf8::decode(text, i).length;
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

// The 6 extra bytes are the comma, the colon and two pairs of quotes. Escapes can still make the
// string grow further.
JsonObject& JsonObject::Member(std::string_view name, std::string_view value) {
  // Room for the value unescaped and its quotes: one allocation for most texts.
  text_.reserve(text_.size() + name.size() + value.size() + 6);
  appendName(name);
  appendJsonString(text_, value);
  return *this;
}

JsonObject& JsonObject::Member(std::string_view name, std::int32_t value) {
  appendName(name);
  text_ += std::to_string(value);
  return *this;
}

// Works on a copy, so the object stays open and can take more members.
std::string JsonObject::Text() const& { return text_ + '}'; }

// Gives the buffer away; the object must not be used for further members afterwards.
std::string JsonObject::Text() && {
  text_ += '}';
  return std::move(text_);
}

void JsonObject::appendName(std::string_view name) {
  // The opening brace alone has size 1, so a longer text already has a member and needs the comma.
  if (text_.size() > 1) text_ += ',';
  appendJsonString(text_, name);
  text_ += ':';
}

}  // namespace service
