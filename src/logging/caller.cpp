// logging caller names: from a compiler's function signature to "package.Function".
#include "logging/caller.h"

#include <vector>

namespace logging {

namespace {

bool opens(char c) { return c == '(' || c == '<' || c == '[' || c == '{'; }
bool closes(char c) { return c == ')' || c == '>' || c == ']' || c == '}'; }

// Index of the bracket that opens the group closing at s[end], or npos.
std::size_t matchingOpen(std::string_view s, std::size_t end) {
  int depth = 0;
  for (std::size_t i = end + 1; i-- > 0;) {
    if (closes(s[i])) ++depth;
    if (opens(s[i]) && --depth == 0) return i;
  }
  return std::string_view::npos;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// Drops trailing qualifiers and the parameter list: "f(int) const" gives "f".
std::string_view dropParameters(std::string_view s) {
  for (;;) {
    s = trim(s);
    bool changed = false;
    for (std::string_view q : {"const", "volatile", "noexcept", "&&", "&"}) {
      if (s.size() >= q.size() && s.substr(s.size() - q.size()) == q &&
          (q[0] == '&' || s.size() == q.size() || s[s.size() - q.size() - 1] == ' ' ||
           s[s.size() - q.size() - 1] == ')')) {
        s.remove_suffix(q.size());
        changed = true;
        break;
      }
    }
    if (!changed) break;
  }
  if (!s.empty() && s.back() == ')') {
    std::size_t open = matchingOpen(s, s.size() - 1);
    if (open != std::string_view::npos) s = s.substr(0, open);
  }
  return trim(s);
}

// Splits "a::b<c::d>::f" at the top-level "::".
std::vector<std::string_view> splitScopes(std::string_view s) {
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (opens(s[i])) ++depth;
    if (closes(s[i]) && depth > 0) --depth;
    if (depth == 0 && s[i] == ':' && i + 1 < s.size() && s[i + 1] == ':') {
      parts.push_back(s.substr(start, i - start));
      start = i + 2;
      ++i;
    }
  }
  parts.push_back(s.substr(start));
  return parts;
}

}  // namespace

std::string QualifiedFuncName(std::string_view signature) {
  std::string_view s = signature;
  // " [with T = int]" after a template's signature.
  if (auto with = s.find(" [with "); with != std::string_view::npos) s = s.substr(0, with);
  s = dropParameters(s);
  // The name starts after the last top-level blank (the return type stands before it).
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (opens(s[i])) ++depth;
    if (closes(s[i]) && depth > 0) --depth;
    if (depth == 0 && s[i] == ' ') start = i + 1;
  }
  s = s.substr(start);
  while (!s.empty() && (s.front() == '*' || s.front() == '&')) s.remove_prefix(1);

  std::vector<std::string> names;
  for (std::string_view part : splitScopes(s)) {
    part = trim(part);
    if (part.empty() || part.front() == '<' || part.front() == '{') continue;  // lambda, anonymous
    part = dropParameters(part);  // an enclosing function: "main()" in "main()::<lambda()>"
    if (!part.empty() && part.back() == '>' && part.rfind("operator", 0) != 0) {
      std::size_t open = matchingOpen(part, part.size() - 1);
      if (open != std::string_view::npos && open > 0) part = part.substr(0, open);
    }
    if (!part.empty()) names.emplace_back(part);
  }
  if (names.empty()) return {};
  std::string qualified = names.size() == 1 ? "main" : names.front();
  for (std::size_t i = names.size() == 1 ? 0 : 1; i < names.size(); ++i) {
    qualified += '.';
    qualified += names[i];
  }
  return qualified;
}

}  // namespace logging
