// http::sniffContentType: a Content-Type for a body that was written without one.
#include "http/content_sniffer.h"

#include <array>

#include "base/ascii.h"

namespace http {

namespace {

constexpr std::size_t sniffLength = 512;

// Openings of an HTML document; each must be followed by a blank or '>' to count.
constexpr std::array<std::string_view, 17> htmlOpenings = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
    "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};

bool isBlank(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Control bytes that text never holds (tab, line feed, form feed, carriage return and
// escape are allowed).
bool isBinaryByte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

bool opensAsHtml(std::string_view head) {
  std::size_t start = 0;
  while (start < head.size() && isBlank(head[start])) ++start;
  head.remove_prefix(start);
  for (std::string_view opening : htmlOpenings) {
    if (!base::ascii::startsWithIgnoringCase(head, opening) || head.size() == opening.size()) continue;
    const char next = head[opening.size()];
    if (next == ' ' || next == '>') return true;
  }
  return false;
}

}  // namespace

std::string_view sniffContentType(std::string_view body) {
  const std::string_view head = body.substr(0, sniffLength);
  if (opensAsHtml(head)) return "text/html; charset=utf-8";
  for (unsigned char c : head) {
    if (isBinaryByte(c)) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace http
