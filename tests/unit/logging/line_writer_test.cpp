// Tests of logging/line_writer: whole lines, endings, prefix and header.
#include "logging/line_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "capture.h"
#include "logging/backend_formatter.h"
#include "logging/format.h"
#include "logging/log_backend.h"
#include "logging/record.h"

namespace logging {
namespace {

// Checks that a writer turns a text into exactly one complete line in a single write, first
// directly and then through a log backend with a file-style template. Both helpers write to a
// fresh in-memory stream and return its contents.
std::string writeLine(std::string_view text, std::string prefix = "", Header header = Header::None) {
  auto stream = std::make_shared<testing::MemoryStream>();
  LineWriter writer(stream, std::move(prefix), header);
  EXPECT_FALSE(writer.Output(2, text));
  EXPECT_EQ(stream->writes, 1);  // one write per line
  return stream->data;
}

// A line feed is added unless the text's last character already is one. "a\n\r" ends in \r, so it
// gets another, while line feeds inside the text do not count.
TEST(LineWriter, Endings) {
  EXPECT_EQ(writeLine("a"), "a\n");
  EXPECT_EQ(writeLine("a\n"), "a\n");
  EXPECT_EQ(writeLine(""), "\n");
  EXPECT_EQ(writeLine("a\r"), "a\r\n");
  EXPECT_EQ(writeLine("a\n\r"), "a\n\r\n");
  EXPECT_EQ(writeLine("two\nlines"), "two\nlines\n");
}

TEST(LineWriter, PrefixAndHeader) {
  EXPECT_EQ(writeLine("", "p: "), "p: \n");
  std::string line = writeLine("x", "p: ", Header::LocalDateTime);
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(p: \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} x\n)")))
      << line;
}

// The file template's endings through a LogBackend.
std::string fileLine(std::string_view message) {
  auto stream = std::make_shared<testing::MemoryStream>();
  auto backend = AttachFormatter(CreateLogBackend(stream, "", Header::None),
                                 MustStringFormatter("[%{level:.10s}] %{message}\r"));
  Arg args[] = {Arg(message)};
  Record record(1, {}, "m", Level::NOTICE, "%s", args, {});
  EXPECT_FALSE(backend->Log(Level::NOTICE, 2, record));
  return stream->data;
}

// The template's \r follows the message, so a message that ends in \n no longer ends the line:
// "...(OK)\n" becomes "...(OK)\n\r" and the writer appends a second \n.
TEST(LineWriter, FileTemplateEndings) {
  EXPECT_EQ(fileLine("Writing response: 200 (OK)"), "[NOTICE] Writing response: 200 (OK)\r\n");
  EXPECT_EQ(fileLine("Writing response: 200 (OK)\n"), "[NOTICE] Writing response: 200 (OK)\n\r\n");
}

}  // namespace
}  // namespace logging
