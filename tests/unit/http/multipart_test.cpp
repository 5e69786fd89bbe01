// Tests of http::parseMultipartForm and http::parseHeaderValue.
#include "http/multipart.h"

#include <gtest/gtest.h>

namespace {

// Feeds raw bodies and header values to the two parsers. Each body row gives the fields expected,
// in body order, or says that the body as a whole is refused. A part that is well formed but is no
// plain named field, such as a file, is skipped without an error, while broken framing or a
// malformed header rejects everything. The remaining tests cover the limits on boundaries and the
// header syntax that parts and content types share.
struct MultipartCase {
  const char* what;
  std::string body;
  std::vector<std::pair<std::string, std::string>> fields;  // empty with ok=false: unusable
  bool ok = true;
};

// Ends with the blank line that closes the headers, so a value can be appended directly. It has to
// be defined before the table, whose initializers use it.
const std::string part = "Content-Disposition: form-data; name=\"xml\"\r\n\r\n";

// The CRLF before a delimiter belongs to the delimiter, not to the value. That is why "x--b" stays
// part of a value, and why the row that cuts two characters off `part` has no blank line left: the
// CRLF that follows is the closing delimiter's.
const std::vector<MultipartCase> multipartCases = {
    {"one field", "--b\r\n" + part + "<a/>\r\n--b--\r\n", {{"xml", "<a/>"}}},
    {"a preamble, padding after the delimiter and an epilogue",
     "junk\r\n--b  \r\n" + part + "v\r\n--b--\r\nafter", {{"xml", "v"}}},
    {"fields in body order, CRLF inside a value kept",
     "--b\r\n" + part + "1\r\n2\r\n--b\r\nContent-Disposition: form-data; name=other\r\n\r\n3\r\n--b--",
     {{"xml", "1\r\n2"}, {"other", "3"}}},
    {"header names in any case, other headers skipped",
     "--b\r\nContent-Type: text/xml\r\ncontent-DISPOSITION: form-data; name=\"xml\"\r\n\r\nv\r\n--b--",
     {{"xml", "v"}}},
    {"a file part, a part without name and a part without headers give no field",
     "--b\r\nContent-Disposition: form-data; name=\"xml\"; filename=\"a.xml\"\r\n\r\nfile\r\n"
     "--b\r\nContent-Disposition: form-data\r\n\r\nx\r\n--b\r\n\r\nbare\r\n--b--",
     {}},
    {"an empty value", "--b\r\n" + part + "\r\n--b--", {{"xml", ""}}},
    {"a boundary look-alike inside a value", "--b\r\n" + part + "x--b\r\n-b\r\n--b--", {{"xml", "x--b\r\n-b"}}},
    {"no closing delimiter", "--b\r\n" + part + "v\r\n--b\r\n", {}, false},
    {"no delimiter at all", part + "v", {}, false},
    {"the closing delimiter cut short", "--b\r\n" + part + "v\r\n--b-", {}, false},
    {"text after a delimiter on its line", "--b\r\n" + part + "v\r\n--bx\r\n", {}, false},
    {"a part without blank line after its headers", "--b\r\n" + part.substr(0, part.size() - 2) + "\r\n--b--",
     {}, false},
    {"a header line without colon", "--b\r\nno colon\r\n\r\nv\r\n--b--", {}, false},
    {"a delimiter without CRLF before it", "--b\r\n" + part + "v--b--", {}, false},
    {"an unterminated quoted name", "--b\r\nContent-Disposition: form-data; name=\"xml\r\n\r\nv\r\n--b--", {}, false},
};

TEST(ParseMultipartForm, Table) {
  for (const MultipartCase& c : multipartCases) {
    // Starts with a leftover entry, so a row passes only if the parser clears the list, on failure
    // too.
    std::vector<http::FormField> fields{{"stale", "value"}};
    const base::Error error = http::parseMultipartForm(c.body, "b", fields);
    EXPECT_EQ(!error, c.ok) << c.what << ": " << error.Text();
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& field : fields) got.emplace_back(field.name, field.value);
    EXPECT_EQ(got, c.fields) << c.what;
  }
}

TEST(ParseMultipartForm, RefusesBadBoundaries) {
  std::vector<http::FormField> fields;
  // Refused are an empty boundary, one of 71 characters, and those ending in a space or CR. The
  // body is framed with the same boundary, so a mismatch between the two is not the cause.
  for (const std::string& boundary : {std::string(), std::string(71, 'b'), std::string("b "), std::string("b\r")}) {
    EXPECT_TRUE(http::parseMultipartForm("--" + boundary + "\r\n\r\nv\r\n--" + boundary + "--", boundary, fields))
        << boundary;
  }
  // 70 characters is the longest boundary accepted.
  const std::string longest(70, 'b');
  EXPECT_FALSE(http::parseMultipartForm("--" + longest + "\r\n" + part + "v\r\n--" + longest + "--", longest, fields));
  ASSERT_EQ(fields.size(), 1u);
}

TEST(ParseHeaderValue, TokenAndParameters) {
  http::HeaderValue value;
  // The token is lowercased, "Boundary" is found as "boundary", escaped quotes lose their
  // backslash, and the final semicolon is allowed.
  ASSERT_FALSE(http::parseHeaderValue(" Multipart/Form-Data ; Boundary=\"a \\\"b\\\" c\";charset=utf-8;", value));
  EXPECT_EQ(value.token, "multipart/form-data");
  // Stops the test on null, because the next line dereferences the pointer.
  ASSERT_NE(value.Parameter("boundary"), nullptr);
  EXPECT_EQ(*value.Parameter("boundary"), "a \"b\" c");
  EXPECT_EQ(*value.Parameter("charset"), "utf-8");
  EXPECT_EQ(value.Parameter("name"), nullptr);
}

TEST(ParseHeaderValue, RefusesMalformedValues) {
  // "a=b; A=c" is refused as a duplicate, since parameter names ignore case; "a=b c" fails because
  // an unquoted value cannot contain a space.
  for (const char* text : {"", " ; a=b", "text/plain; a", "text/plain; a=", "text/plain; a=b c",
                           "text/plain; a=b; A=c", "text plain", "text/plain; a=\"open"}) {
    http::HeaderValue value;
    EXPECT_TRUE(http::parseHeaderValue(text, value)) << text;
  }
}

}  // namespace
