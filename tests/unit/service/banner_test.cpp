// Tests of service::bannerText: its frame of empty lines, the art's width, the fixed texts.
#include "service/banner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the start-up banner line by line: an empty line, six lines of art, an empty line, three
// fixed lines of text and a last empty line. Splitting drops the line breaks, and the one that
// ends the text adds no further entry. Widths are counted in characters, not bytes, since the art
// holds a two-byte degree sign.
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Columns on the screen: every byte but UTF-8 continuation bytes starts one.
std::size_t columns(const std::string& line) {
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

TEST(Banner, HasTheDescribedShape) {
  const std::string_view banner = service::bannerText();
  ASSERT_TRUE(banner.ends_with("\n"));
  const std::vector<std::string> all = lines(banner);
  // The size must be certain before the fixed indexes up to 11 are used.
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all[0], "");
  std::size_t widest = 0;
  for (int i = 1; i <= 6; ++i) {
    widest = std::max(widest, columns(all[i]));
    EXPECT_NE(all[i], "") << i;
  }
  EXPECT_EQ(widest, 56u);
  EXPECT_NE(all[1].find("\xC2\xB0"), std::string::npos);
  // With the next check, this makes "(_)" the only thing on the line besides spaces.
  EXPECT_EQ(all[6].find_first_not_of(' '), all[6].find("(_)"));
  EXPECT_EQ(all[6].find_last_not_of(' ') + 1, all[6].find("(_)") + 3);
  EXPECT_EQ(all[7], "");
  EXPECT_EQ(all[8], "   Dieser Dienst leitet HTTP-Anfragen an Port 7501 an einen lokalen");
  // The space at the end belongs to the expected text.
  EXPECT_EQ(all[9], "   Wilken HRSProxy auf Port 7500 weiter. ");
  EXPECT_EQ(all[10], "   Vermittelt Anfragen von Selvano zum Meldewesen- und Kartenserver der UVRA.");
  EXPECT_EQ(all[11], "");
}

}  // namespace
