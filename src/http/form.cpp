// http::FormValue: one field of a request's form, from the body and the query.
#include "http/form.h"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

#include <vector>

#include "http/multipart.h"

namespace http {

namespace {

// Decodes one name or value of URL-encoded text, where '+' is a space. Browsers and curl
// send characters such as '<' unescaped in form bodies, so only the escapes are checked,
// not the stricter character set of a URL's query.
std::optional<std::string> decodeFormText(std::string_view text) {
  const auto checked = boost::urls::make_pct_string_view(text);
  if (!checked) return std::nullopt;
  boost::urls::encoding_opts options;
  options.space_as_plus = true;
  return checked->decode(options);
}

// The first value of `name` in URL-encoded text ("a=1&b=2"). A bad escape anywhere
// makes the whole text unusable.
std::optional<std::string> findUrlEncoded(std::string_view text, std::string_view name) {
  std::optional<std::string> found;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    const std::optional<std::string> key = decodeFormText(pair.substr(0, equals));
    const std::optional<std::string> value =
        decodeFormText(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    if (!key || !value) return std::nullopt;
    if (!found && *key == name) found = std::move(*value);
  }
  return found;
}

std::optional<std::string> findInMultipart(const Request& r, const HeaderValue& contentType,
                                           std::string_view name) {
  const std::string* boundary = contentType.Parameter("boundary");
  if (!boundary) return std::nullopt;
  std::vector<FormField> fields;
  if (parseMultipartForm(r.body, *boundary, fields)) return std::nullopt;
  for (FormField& field : fields) {
    if (field.name == name) return std::move(field.value);
  }
  return std::nullopt;
}

std::optional<std::string> findInBody(const Request& r, std::string_view name) {
  if (r.bodyUnread) return std::nullopt;
  const auto header = r.headers.find(boost::beast::http::field::content_type);
  if (header == r.headers.end()) return std::nullopt;
  HeaderValue contentType;
  if (parseHeaderValue(header->value(), contentType)) return std::nullopt;
  if (contentType.token == "application/x-www-form-urlencoded") return findUrlEncoded(r.body, name);
  if (contentType.token == "multipart/form-data") return findInMultipart(r, contentType, name);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FormValue(const Request& r, std::string_view name) {
  if (std::optional<std::string> value = findInBody(r, name)) return value;
  return findUrlEncoded(r.rawQuery, name);
}

}  // namespace http
