// Tests of http::FormValue: which value of "xml" a request yields.
#include "http/form.h"

#include <gtest/gtest.h>

namespace {

// Builds a POST request from each row and checks what FormValue finds for "xml". The rows fix the
// order of the sources: a value in a usable body wins over the query, even when it is empty, and
// the query serves when the body is unusable or lacks the field. An expected nullopt means that
// neither source has the field, which is a different result from an empty string.
struct FormCase {
  const char* what;
  std::string contentType;  // empty: no Content-Type header
  std::string body;
  std::string query;
  std::optional<std::string> expected;
  bool bodyUnread = false;
};

// The boundary itself starts with two dashes, so with the two that every delimiter adds, the lines
// in the body start with "----zz".
const std::string multipartType = "multipart/form-data; boundary=\"--zz\"";
const std::string multipartBody =
    "----zz\r\nContent-Disposition: form-data; name=\"xml\"\r\n\r\n<m/>\r\n----zz--\r\n";
const std::string urlencoded = "application/x-www-form-urlencoded";

// One bad escape discards its whole source, even if "xml" was read correctly before it. The cut
// multipart body loses its last four characters, "--" and CRLF, so its final line is no longer a
// closing delimiter.
const std::vector<FormCase> formCases = {
    {"URL-encoded body, '+' is a space", urlencoded, "a=1&xml=%3Ca+b%2F%3E", "", "<a b/>"},
    {"unescaped characters as curl sends them", urlencoded, "xml=<a/>", "", "<a/>"},
    {"content type with parameters and in other case", "Application/X-WWW-Form-Urlencoded; charset=UTF-8",
     "xml=x", "", "x"},
    {"the first value wins", urlencoded, "xml=one&xml=two", "", "one"},
    {"body before query", urlencoded, "xml=body", "xml=query", "body"},
    {"an empty body value still comes first", urlencoded, "xml=", "xml=query", ""},
    {"a key without '=' has the empty value", urlencoded, "xml", "", ""},
    {"query when the body lacks the field", urlencoded, "other=1", "xml=%E2%82%AC", "\xE2\x82\xAC"},
    {"query alone", "", "", "a=&&xml=q", "q"},
    {"a bad escape makes the body unusable", urlencoded, "xml=ok&x=%zz", "xml=query", "query"},
    {"a bad escape makes the query unusable", "", "", "xml=ok&%4", std::nullopt},
    {"multipart body", multipartType, multipartBody, "xml=query", "<m/>"},
    {"multipart without closing delimiter gives no body values", multipartType,
     multipartBody.substr(0, multipartBody.size() - 4), "xml=query", "query"},
    {"multipart without boundary", "multipart/form-data", multipartBody, "", std::nullopt},
    {"raw XML body gives no field", "text/xml", "xml=<a/>", "", std::nullopt},
    {"no content type gives no field from the body", "", "xml=<a/>", "", std::nullopt},
    {"a body left unread gives no values", urlencoded, "", "xml=query", "query", true},
    {"missing everywhere", urlencoded, "a=b", "c=d", std::nullopt},
};

TEST(FormValue, Table) {
  for (const FormCase& c : formCases) {
    http::Request r;
    r.method = "POST";
    // An empty string leaves the header out altogether instead of sending it with an empty value.
    if (!c.contentType.empty()) r.headers.set(boost::beast::http::field::content_type, c.contentType);
    r.body = c.body;
    r.rawQuery = c.query;
    r.bodyUnread = c.bodyUnread;
    EXPECT_EQ(http::FormValue(r, "xml"), c.expected) << c.what;
  }
}

}  // namespace
