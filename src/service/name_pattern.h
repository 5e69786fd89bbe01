// service::NamePattern: a text pattern with `*` for any run of characters, for the routing rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace service {

// Compares character by character (UTF-8 decoded), so `*` stands for whole characters.
// Without regard to case, letters fold as Windows folds names: A to Z, and the upper-case
// letters of Latin-1, Latin Extended-A, Greek and Cyrillic to their small forms.
class NamePattern {
 public:
  NamePattern() = default;
  NamePattern(std::string_view pattern, bool ignoreCase);

  bool Matches(std::string_view text) const;

 private:
  std::vector<char32_t> pattern_;
  bool ignoreCase_ = false;
};

}  // namespace service
