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

// The declaration's grammar: "<?xml", white space, pseudo-attributes, "?>", where the
// encoding's value stands in single or double quotes after "=" and optional white space.
std::string_view declaredEncoding(std::string_view xml) {
  constexpr std::string_view opening = "<?xml";
  if (!xml.starts_with(opening) || xml.size() == opening.size() ||
      kWhiteSpace.find(xml[opening.size()]) == std::string_view::npos) {
    return {};
  }
  const std::size_t end = xml.find("?>");
  if (end == std::string_view::npos) return {};
  const std::string_view declaration = xml.substr(opening.size(), end - opening.size());
  const std::size_t name = declaration.find("encoding");
  if (name == std::string_view::npos) return {};
  std::string_view rest = skipWhiteSpace(declaration.substr(name + std::string_view("encoding").size()));
  if (!rest.starts_with('=')) return {};
  rest = skipWhiteSpace(rest.substr(1));
  if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return {};
  const std::size_t closing = rest.find(rest.front(), 1);
  if (closing == std::string_view::npos) return {};
  return rest.substr(1, closing - 1);
}

std::string answerText(std::string answer) {
  if (base::utf8::isValid(answer)) return answer;
  const charsets::Converter* declared = charsets::GetConverterByName(declaredEncoding(answer));
  const charsets::Converter* converter =
      declared != nullptr ? declared : charsets::GetConverter(charsets::ISO_8859_15);
  return converter->Decode(answer);
}

}  // namespace service
