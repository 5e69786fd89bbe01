// http::parseRequestTarget: the path and query of a request target.
#include "http/request_target.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace http {

namespace {

boost::system::result<boost::urls::url_view> parseEitherForm(std::string_view target) {
  if (target.starts_with('/')) return boost::urls::parse_origin_form(target);
  return boost::urls::parse_absolute_uri(target);
}

}  // namespace

base::Error parseRequestTarget(std::string_view target, RequestTarget& out) {
  auto parsed = parseEitherForm(target);
  if (!parsed) return base::Error("invalid request target: " + parsed.error().message());
  const boost::urls::url_view& url = *parsed;
  out.path = url.path();
  // push_back rather than `= "/"`, which GCC 12 at -O3 takes for an overlapping copy.
  if (out.path.empty()) out.path.push_back('/');
  out.rawQuery = url.encoded_query();
  return {};
}

}  // namespace http
