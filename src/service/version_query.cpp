// service::versionInAnswer: the version in the HRSProxy's answer to the version query.
#include "service/version_query.h"

namespace service {

namespace {

constexpr std::string_view elementName = "responsevalue";

// Whether the tag that starts at `open` (after its "<") is a start tag of responsevalue,
// with or without a prefix; `contentStart` is then where its text begins.
bool isValueStartTag(std::string_view answer, std::size_t open, std::size_t& contentStart) {
  const std::size_t close = answer.find('>', open);
  if (close == std::string_view::npos || answer[close - 1] == '/') return false;
  std::string_view name = answer.substr(open, close - open);
  name = name.substr(0, name.find_first_of(" \t\r\n"));
  const std::size_t colon = name.find(':');
  if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
  if (name != elementName) return false;
  contentStart = close + 1;
  return true;
}

}  // namespace

std::string versionInAnswer(std::string_view answer) {
  std::string version;
  for (std::size_t at = answer.find('<'); at != std::string_view::npos; at = answer.find('<', at + 1)) {
    std::size_t contentStart = 0;
    if (!isValueStartTag(answer, at + 1, contentStart)) continue;
    const std::size_t contentEnd = answer.find('<', contentStart);
    if (contentEnd == std::string_view::npos) break;
    version += answer.substr(contentStart, contentEnd - contentStart);
    at = contentEnd - 1;
  }
  return version;
}

}  // namespace service
