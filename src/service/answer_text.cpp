// service::answerText: reading the answer's declaration and decoding the answer.
#include "service/answer_text.h"

#include "base/utf8.h"
#include "charsets/charsets.h"

namespace service {

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n";

std::string_view skipWhiteSpace(std::string_view text) {
  const std::size_t start = text.find_first_not_of(kWhiteSpace);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

}  // namespace

// The declaration's grammar: "<?xml", then pseudo-attributes, each after white space
// (a name, "=" with optional white space around it, the value in single or double
// quotes), then optional white space and "?>". A UTF-8 byte-order mark may stand before it.
std::string_view declaredEncoding(std::string_view xml) {
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  constexpr std::string_view opening = "<?xml";
  if (xml.starts_with(byteOrderMark)) xml.remove_prefix(byteOrderMark.size());
  if (!xml.starts_with(opening)) return {};
  const std::size_t end = xml.find("?>");
  if (end == std::string_view::npos) return {};
  std::string_view rest = xml.substr(opening.size(), end - opening.size());
  for (;;) {
    const std::string_view attribute = skipWhiteSpace(rest);
    if (attribute.empty() || attribute.size() == rest.size()) return {};
    const std::size_t nameEnd = attribute.find_first_of(" \t\r\n=");
    if (nameEnd == std::string_view::npos) return {};
    rest = skipWhiteSpace(attribute.substr(nameEnd));
    if (!rest.starts_with('=')) return {};
    rest = skipWhiteSpace(rest.substr(1));
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return {};
    const std::size_t closing = rest.find(rest.front(), 1);
    if (closing == std::string_view::npos) return {};
    if (attribute.substr(0, nameEnd) == "encoding") return rest.substr(1, closing - 1);
    rest.remove_prefix(closing + 1);
  }
}

std::string answerText(std::string answer) {
  if (base::utf8::isValid(answer)) return answer;
  const charsets::Converter* declared = charsets::GetConverterByName(declaredEncoding(answer));
  const charsets::Converter* converter =
      declared != nullptr ? declared : charsets::GetConverter(charsets::ISO_8859_15);
  return converter->Decode(answer);
}

}  // namespace service
