// service::JsonObject: writes one flat JSON object of text and integer members.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace service {

// Written by hand because the replies must carry one exact escaping that no JSON library
// produces as a whole: <, > and & as \u003c, \u003e and \u0026; U+2028 and U+2029
// escaped; control characters other than \n, \r and \t as \u00XX with lower-case digits;
// and one \ufffd for every byte that is not part of valid UTF-8 (overlong forms,
// surrogates and code points above U+10FFFF count byte by byte), everything else raw.
void appendJsonString(std::string& out, std::string_view text);

// Members come out in the order they are added, without white space between tokens.
class JsonObject {
 public:
  JsonObject& Member(std::string_view name, std::string_view value);
  JsonObject& Member(std::string_view name, std::int32_t value);
  // The object's text, closed; the last use of a temporary object hands its text over
  // instead of copying it (an answer's XML may be 100 MB).
  std::string Text() const&;
  std::string Text() &&;

 private:
  void appendName(std::string_view name);

  std::string text_ = "{";
};

}  // namespace service
