// http::parseMultipartForm and http::parseHeaderValue: multipart/form-data bodies, strictly.
#include "http/multipart.h"

#include <algorithm>
#include <functional>

namespace http {

namespace {

constexpr std::string_view crlf = "\r\n";
constexpr std::size_t maxBoundaryLength = 70;

bool isTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The characters a boundary may hold; it must not end in a blank.
bool isBoundaryChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  return lower;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

void skipBlanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && isBlank(text[pos])) ++pos;
}

std::string_view readToken(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size() && isTokenChar(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

// A quoted string starting at pos (on the opening quote), with backslash escapes.
base::Error readQuoted(std::string_view text, std::size_t& pos, std::string& out) {
  for (++pos; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c == '"') {
      ++pos;
      return {};
    }
    if (c == '\\') {
      if (++pos == text.size()) break;
      c = text[pos];
    }
    out.push_back(c);
  }
  return base::Error("unterminated quoted string");
}

base::Error readParameter(std::string_view text, std::size_t& pos, HeaderValue& out) {
  const std::string_view name = readToken(text, pos);
  if (name.empty() || pos == text.size() || text[pos] != '=') {
    return base::Error("malformed parameter");
  }
  ++pos;
  std::string value;
  if (pos < text.size() && text[pos] == '"') {
    if (base::Error error = readQuoted(text, pos, value)) return error;
  } else {
    value = readToken(text, pos);
    if (value.empty()) return base::Error("parameter without value");
  }
  std::string lowerName = lowerCase(name);
  if (out.Parameter(lowerName)) return base::Error("duplicate parameter " + lowerName);
  out.parameters.emplace_back(std::move(lowerName), std::move(value));
  return {};
}

// ---------------------------------------------------------------------------------------
// Parts

// The part's Content-Disposition, from its header lines; headerBlock ends with the CRLF
// of its last line (or is empty).
base::Error readDisposition(std::string_view headerBlock, HeaderValue& disposition) {
  while (!headerBlock.empty()) {
    const std::size_t eol = headerBlock.find(crlf);
    const std::string_view line = headerBlock.substr(0, eol);
    headerBlock.remove_prefix(eol + crlf.size());
    std::size_t pos = 0;
    const std::string_view name = readToken(line, pos);
    if (name.empty() || pos == line.size() || line[pos] != ':') {
      return base::Error("malformed part header");
    }
    if (lowerCase(name) != "content-disposition") continue;
    if (!disposition.token.empty()) return base::Error("duplicate Content-Disposition");
    if (base::Error error = parseHeaderValue(line.substr(pos + 1), disposition)) return error;
  }
  return {};
}

// Appends the part's field when it is a form value: "form-data" with a name and no file.
base::Error readPart(std::string_view part, std::vector<FormField>& out) {
  if (part.empty()) return {};
  const std::size_t blankLine = (part.starts_with(crlf) ? 0 : part.find("\r\n\r\n"));
  if (blankLine == std::string_view::npos) return base::Error("part without blank line after its headers");
  const std::size_t headerEnd = blankLine == 0 ? 0 : blankLine + crlf.size();
  HeaderValue disposition;
  if (base::Error error = readDisposition(part.substr(0, headerEnd), disposition)) return error;
  const std::string* name = disposition.Parameter("name");
  if (disposition.token != "form-data" || !name || name->empty() || disposition.Parameter("filename")) {
    return {};
  }
  out.push_back({*name, std::string(part.substr(headerEnd + crlf.size()))});
  return {};
}

base::Error checkBoundary(std::string_view boundary) {
  if (boundary.empty() || boundary.size() > maxBoundaryLength || boundary.back() == ' ' ||
      !std::all_of(boundary.begin(), boundary.end(), isBoundaryChar)) {
    return base::Error("invalid boundary");
  }
  return {};
}

}  // namespace

const std::string* HeaderValue::Parameter(std::string_view name) const {
  for (const auto& [key, value] : parameters) {
    if (key == name) return &value;
  }
  return nullptr;
}

base::Error parseHeaderValue(std::string_view text, HeaderValue& out) {
  const std::size_t semicolon = text.find(';');
  const std::string_view token = trimBlanks(text.substr(0, semicolon));
  if (token.empty() || std::any_of(token.begin(), token.end(), isBlank)) {
    return base::Error("malformed header value");
  }
  out.token = lowerCase(token);
  if (semicolon == std::string_view::npos) return {};
  std::size_t pos = semicolon;
  while (pos < text.size()) {
    ++pos;  // the ';'
    skipBlanks(text, pos);
    if (pos == text.size()) break;
    if (text[pos] != ';') {
      if (base::Error error = readParameter(text, pos, out)) return error;
      skipBlanks(text, pos);
      if (pos < text.size() && text[pos] != ';') return base::Error("malformed parameter");
    }
  }
  return {};
}

// The body is: an optional preamble ending in CRLF, then "--boundary", then parts each
// introduced by a delimiter line, and last "--boundary--" with an epilogue that is ignored.
// A delimiter inside the body is always CRLF "--boundary", so a part is the text between
// the CRLF ending its delimiter line and the next such delimiter.
base::Error parseMultipartForm(std::string_view body, std::string_view boundary,
                               std::vector<FormField>& out) {
  out.clear();
  if (base::Error error = checkBoundary(boundary)) return error;
  const std::string delimiter = "\r\n--" + std::string(boundary);
  const std::boyer_moore_horspool_searcher findDelimiter(delimiter.begin(), delimiter.end());
  const auto find = [&](std::size_t from) -> std::size_t {
    const auto it = std::search(body.begin() + static_cast<std::ptrdiff_t>(from), body.end(), findDelimiter);
    return it == body.end() ? std::string_view::npos : static_cast<std::size_t>(it - body.begin());
  };

  const std::string_view dashBoundary = std::string_view(delimiter).substr(crlf.size());
  std::size_t pos;
  if (body.starts_with(dashBoundary)) {
    pos = dashBoundary.size();
  } else {
    pos = find(0);
    if (pos == std::string_view::npos) return base::Error("no opening delimiter");
    pos += delimiter.size();
  }
  std::vector<FormField> fields;
  for (;;) {
    if (body.substr(pos, 2) == "--") break;  // the closing delimiter
    skipBlanks(body, pos);
    if (body.substr(pos, 2) != crlf) return base::Error("delimiter line not ended by CRLF");
    const std::size_t partStart = pos + crlf.size();
    const std::size_t next = find(pos);
    if (next == std::string_view::npos) return base::Error("no closing delimiter");
    // A delimiter right after the delimiter line is an empty part, which holds no field.
    if (next >= partStart) {
      if (base::Error error = readPart(body.substr(partStart, next - partStart), fields)) return error;
    }
    pos = next + delimiter.size();
  }
  out = std::move(fields);
  return {};
}

}  // namespace http
