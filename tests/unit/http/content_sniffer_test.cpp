// Tests of http::sniffContentType.
#include "http/content_sniffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks how sniffContentType sorts a body into three types: HTML by a tag at its start after
// optional white space, binary by bytes such as NUL, and plain text otherwise, including for an
// empty body.
constexpr const char* html = "text/html; charset=utf-8";
constexpr const char* text = "text/plain; charset=utf-8";
constexpr const char* binary = "application/octet-stream";

TEST(ContentSniffer, Table) {
  struct Case {
    std::string body;
    std::string_view type;
  };
  // A tag name must be complete: "<b class=x>" is HTML, "<bx>" and "<html" are not. Bodies with
  // NUL bytes pass their length, since a plain literal would end at the first NUL.
  const Case cases[] = {
      {"", text},
      {"hello", text},
      {"{\"status\":200}", text},
      {"Grüße\r\n\tà bientôt\x1b", text},
      {"<!DOCTYPE html><html>", html},
      {"  \n<html>", html},
      {"<HTML>", html},
      {"<p>Absatz</p>", html},
      {"<b class=x>", html},
      {"<!-- note -->", html},
      {"<bx>", text},
      {"<html", text},
      {"<?xml version=\"1.0\"?><a/>", text},
      {std::string("\x1f\x8b\x08\x00", 4), binary},
      {std::string("ab\0cd", 5), binary},
      {std::string("\x7f" "ELF\x02\x01\x01\0", 8), binary},
  };
  for (const Case& c : cases) EXPECT_EQ(http::sniffContentType(c.body), c.type) << "body " << c.body;
}

// The NUL is byte 513, one past the part that is examined.
TEST(ContentSniffer, LooksOnlyAtTheFirst512Bytes) {
  std::string body(512, 'a');
  body += '\0';
  EXPECT_EQ(http::sniffContentType(body), text);
}

}  // namespace
