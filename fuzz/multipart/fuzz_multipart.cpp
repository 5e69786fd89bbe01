// fuzz_multipart: parseMultipartForm and parseHeaderValue on arbitrary input.
//
// The first line of the input is the boundary (the header value, for the header parser),
// the rest is the body. Every field found must lie inside the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "http/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view first = input.substr(0, newline);
  const std::string_view body = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  http::HeaderValue header;
  (void)http::parseHeaderValue(first, header);

  std::vector<http::FormField> fields;
  const base::Error error = http::parseMultipartForm(body, first, fields);
  if (error && !fields.empty()) std::abort();
  for (const http::FormField& field : fields) {
    if (field.value.size() > body.size() || body.find(field.value) == std::string_view::npos) std::abort();
  }
  return 0;
}
