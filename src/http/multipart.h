// http::parseMultipartForm: the named values of a multipart/form-data body, and the
// header values with parameters that such bodies and their content types carry.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace http {

// A header value such as `multipart/form-data; boundary="x y"`: its first token, lower
// case, and its parameters in order (names lower case, quoted values unquoted).
struct HeaderValue {
  std::string token;
  std::vector<std::pair<std::string, std::string>> parameters;

  // The value of the first parameter with that (lower-case) name, or nullptr.
  const std::string* Parameter(std::string_view name) const;
};

base::Error parseHeaderValue(std::string_view text, HeaderValue& out);

struct FormField {
  std::string name;
  std::string value;
};

// The fields of the parts that carry a form value (a name and no file name), in body
// order. Any fault in the framing (a missing or misplaced delimiter, no closing
// delimiter, a malformed part header) makes the whole body unusable: out stays empty
// and the error says what was wrong.
base::Error parseMultipartForm(std::string_view body, std::string_view boundary,
                               std::vector<FormField>& out);

}  // namespace http
