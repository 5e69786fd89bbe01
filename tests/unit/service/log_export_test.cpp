// Tests of service::LogScrubber: what an exported log keeps of a log file.
#include "service/log_export.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr std::array<std::uint8_t, 4> key = {1, 2, 3, 4};

// The file's lines as the service writes them: "[time][function][LEVEL] message\r\n".
std::string line(std::string_view message, std::string_view level = "DEBUG", std::string_view function = "requestHandler") {
  return "[14:03:12.345][" + std::string(function) + "][" + std::string(level) + "] " + std::string(message) + "\r\n";
}

// A dump as requestHandler logs it: its START line, the record "\n<xml>\n", its END line.
std::string dump(std::string_view kind, std::string_view xml) {
  return line("===== " + std::string(kind) + " XML START =====") + line("\n" + std::string(xml) + "\n") +
         line("===== " + std::string(kind) + " XML END =====");
}

std::string scrub(const std::string& text, std::span<const std::uint8_t> withKey = key) {
  std::string out;
  service::LogScrubber scrubber(withKey, [&out](std::string_view piece) { out += piece; });
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    scrubber.Line(std::string_view(text).substr(at, end - at));
    at = end;
  }
  scrubber.End();
  return out;
}

std::string replaced(std::string_view kind, std::size_t bytes, std::string_view hash) {
  return line("===== " + std::string(kind) + " XML START =====") +
         line("(XML of " + std::to_string(bytes) + " bytes removed, keyed hash " + std::string(hash) + ")") +
         line("===== " + std::string(kind) + " XML END =====");
}

std::string hashIn(const std::string& exported, std::size_t nth) {
  static const std::regex hash("keyed hash ([0-9a-f]{16})");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(exported.begin(), exported.end(), hash); it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1]);
  }
  return nth < found.size() ? found[nth] : "";
}

const std::string patient = "<?xml version=\"1.0\"?>\n<req><name>M\xC3\xBCller</name>\n<kvnr>A123456789</kvnr></req>";
const std::string answer = "<resp><responsevalue>Jürgen Müller, 25 €</responsevalue></resp>";

TEST(LogScrubber, ReplacesEachDumpAndKeepsEveryOtherByte) {
  const std::string before = line(" o Received incoming request", "NOTICE") + line("");
  const std::string between = line("Dialing to 127.0.0.1:7500") + line("Reading response length");
  const std::string after = line("Writing response: 200 (OK)\n", "NOTICE", "writeResponse");
  const std::string log = before + dump("REQUEST", patient) + between + dump("RESPONSE", answer) + after;

  const std::string exported = scrub(log);
  const std::string requestHash = hashIn(exported, 0);
  const std::string responseHash = hashIn(exported, 1);
  EXPECT_EQ(exported, before + replaced("REQUEST", patient.size(), requestHash) + between +
                          replaced("RESPONSE", answer.size(), responseHash) + after);
  for (std::string_view secret : {"M\xC3\xBCller", "A123456789", "<req>", "<resp>", "Jürgen"}) {
    EXPECT_EQ(exported.find(secret), std::string::npos) << secret;
  }
}

TEST(LogScrubber, TheSameXmlGetsTheSameHashUnderOneKeyOnly) {
  const std::string log = dump("REQUEST", patient) + dump("REQUEST", patient) + dump("REQUEST", answer);
  const std::string exported = scrub(log);
  EXPECT_EQ(hashIn(exported, 0), hashIn(exported, 1));
  EXPECT_NE(hashIn(exported, 0), hashIn(exported, 2));
  constexpr std::array<std::uint8_t, 4> otherKey = {1, 2, 3, 5};
  EXPECT_NE(hashIn(scrub(log, otherKey), 0), hashIn(exported, 0));
}

// Only a whole marker line opens or closes a dump: a request's path or host, logged in a
// line of its own, cannot make the export drop lines or keep XML.
TEST(LogScrubber, TextThatQuotesAMarkerIsNoMarker) {
  const std::string quoting = line("GET /] ===== REQUEST XML START =====", "INFO", "indexHandler") +
                              line("x ===== REQUEST XML END =====") +
                              line("===== REQUEST XML START =====", "NOTICE");
  EXPECT_EQ(scrub(quoting), quoting);
  // A response's END line does not close a request's dump.
  const std::string mixed = line("===== REQUEST XML START =====") + line("\n<a/>\n") +
                            line("===== RESPONSE XML END =====") + line("===== REQUEST XML END =====");
  const std::string exported = scrub(mixed);
  EXPECT_EQ(exported.find("<a/>"), std::string::npos) << exported;
  EXPECT_NE(exported.find("bytes removed"), std::string::npos) << exported;
}

// A file that ends inside a dump (the next file of the log goes on after it was written
// whole, so this is a file cut short) keeps nothing of it.
TEST(LogScrubber, ADumpWithoutItsEndIsRemovedToTheEnd) {
  const std::string log = line("===== RESPONSE XML START =====") + line("\n" + answer.substr(0, 20));
  const std::string exported = scrub(log);
  EXPECT_EQ(exported.find("<resp>"), std::string::npos) << exported;
  EXPECT_TRUE(exported.ends_with(", the file ends before its END line)\r\n")) << exported;
}

}  // namespace
