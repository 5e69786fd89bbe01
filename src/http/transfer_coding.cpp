// http::transferCodingRefusal: the Transfer-Encoding values the server reads.
#include "http/transfer_coding.h"

#include <boost/beast/http/rfc7230.hpp>

#include <string_view>
#include <vector>

#include "base/ascii.h"

namespace http {

// Gathers the codings of all Transfer-Encoding fields into one list, in order, so that a list
// split over several fields is judged like a single one.
unsigned transferCodingRefusal(const boost::beast::http::fields& headers) {
  const auto [first, last] = headers.equal_range(boost::beast::http::field::transfer_encoding);
  if (first == last) return 0;
  std::vector<std::string_view> codings;
  for (auto field = first; field != last; ++field) {
    for (const auto& coding : boost::beast::http::token_list(field->value())) codings.push_back(coding);
  }
  const auto isChunked = [](std::string_view coding) { return base::ascii::equalsIgnoringCase(coding, "chunked"); };
  // The last coding is exempt: "chunked, gzip" and "chunked, chunked" give 400, "gzip, chunked"
  // goes on to 501.
  for (std::size_t i = 0; i + 1 < codings.size(); ++i) {
    if (isChunked(codings[i])) return 400;
  }
  // A field that yields no coding leaves the list empty and ends in 501, not 0.
  if (codings.size() == 1 && isChunked(codings.front())) return 0;
  return 501;
}

}  // namespace http
