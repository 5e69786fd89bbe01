// fuzz_request_checks: checkHost and transferCodingRefusal on arbitrary header values.
//
// The input's first line is the request target, its second the Host value, the rest the
// Transfer-Encoding value. A Host value the check accepts never carries user information.
#include <boost/beast/http/fields.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "http/host_header.h"
#include "http/transfer_coding.h"

namespace {

std::string_view nextLine(std::string_view& rest) {
  const std::size_t newline = rest.find('\n');
  const std::string_view line = rest.substr(0, newline);
  rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view target = nextLine(rest);
  const std::string_view host = nextLine(rest);
  boost::beast::http::fields headers;
  try {
    headers.insert(boost::beast::http::field::host, host);
    headers.insert(boost::beast::http::field::transfer_encoding, rest);
  } catch (const std::length_error&) {
    return 0;  // longer than a field can be; the server's buffer never holds such a header
  }
  const bool hostAccepted = !http::checkHost(headers, 11, target);
  if (hostAccepted && host.find('@') != std::string_view::npos) std::abort();
  const unsigned refusal = http::transferCodingRefusal(headers);
  if (refusal != 0 && refusal != 400 && refusal != 501) std::abort();
  return 0;
}
