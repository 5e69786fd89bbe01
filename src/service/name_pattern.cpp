// service::NamePattern: a text pattern with `*` for any run of characters, for the routing rules.
#include "service/name_pattern.h"

#include "base/utf8.h"

namespace service {

namespace {

// The simple small form of the upper-case letters user and computer names are made of.
char32_t foldCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;  // Latin-1, but the multiplication sign
  if (c >= 0x100 && c <= 0x17F) {                    // Latin Extended-A: upper and small in pairs
    if (c == 0x178) return 0xFF;
    const bool pairsFromEven = (c <= 0x137 && c != 0x130 && c != 0x131) || (c >= 0x14A && c <= 0x177);
    const bool pairsFromOdd = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((pairsFromEven && c % 2 == 0) || (pairsFromOdd && c % 2 == 1)) return c + 1;
    return c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

// The text's characters, folded to small letters when asked; ill-formed bytes stand for
// themselves (a user name from the system is well-formed, a rule was checked when read).
std::vector<char32_t> nameCharacters(std::string_view text, bool ignoreCase) {
  std::vector<char32_t> characters;
  characters.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const base::utf8::Decoded decoded = base::utf8::decode(text, i);
    const char32_t c = decoded.length != 0 ? static_cast<char32_t>(decoded.codePoint)
                                           : static_cast<char32_t>(static_cast<unsigned char>(text[i]));
    characters.push_back(ignoreCase ? foldCase(c) : c);
    i += decoded.length != 0 ? static_cast<std::size_t>(decoded.length) : 1;
  }
  return characters;
}

}  // namespace

NamePattern::NamePattern(std::string_view pattern, bool ignoreCase)
    : pattern_(nameCharacters(pattern, ignoreCase)), ignoreCase_(ignoreCase) {}

// The classic matcher with one backtrack point: on a mismatch, the last `*` takes one more
// character. Linear in practice, and never worse than the product of the two lengths.
bool NamePattern::Matches(std::string_view text) const {
  const std::vector<char32_t> name = nameCharacters(text, ignoreCase_);
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = pattern_.size();  // none yet
  std::size_t starMatched = 0;
  while (n < name.size()) {
    if (p < pattern_.size() && pattern_[p] == U'*') {
      star = p++;
      starMatched = n;
    } else if (p < pattern_.size() && pattern_[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != pattern_.size()) {
      p = star + 1;
      n = ++starMatched;
    } else {
      return false;
    }
  }
  while (p < pattern_.size() && pattern_[p] == U'*') ++p;
  return p == pattern_.size();
}

}  // namespace service
