// Tests of Asset: the served files' exact bytes, the name rules and the error texts.
#include "resources/resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "resources/bindata.h"

namespace {

// Compares what the asset store serves with the source files, read anew from the npm packages and
// the static directory. Where the served copy differs on purpose, the same edit is made to the
// expected text, such as bare font URLs or a dropped source-map line. The later tests hand
// lookupAsset and checkAssets small tables of their own, whose loaders unpack gzip blobs written
// out by hand, so errors arise without touching the built-in table. Files are read in binary mode,
// as translated line breaks would spoil the comparison.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The macro must expand to a string literal, since it is joined to "/" by literal concatenation.
std::string fromNpm(const std::string& path) { return readFile(SELVANO_NODE_MODULES "/" + path); }

// The search resumes where the part was cut out, so a match formed across the cut is not removed:
// taking "ab" from "aabb" leaves "ab". The part must not be empty, or find would return the same
// position forever.
std::string removeAll(std::string text, const std::string& part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
  return text;
}

// The text before the last line, a trailing source-map comment here.
std::string withoutLastLine(const std::string& text, bool keepLineBreak) {
  // The text must not end in a line break, or the last line would be empty and the check for the
  // 21 characters of the comment's start would fail. For "a\n//# sourceMappingURL=x" the result is
  // "a\n" with keepLineBreak and "a" without.
  auto lastBreak = text.rfind('\n');
  EXPECT_EQ(text.compare(lastBreak + 1, 21, "//# sourceMappingURL="), 0);
  return text.substr(0, keepLineBreak ? lastBreak + 1 : lastBreak);
}

struct ServedFile {
  std::string name;
  std::string expected;
  std::size_t size;  // 0: ours, its size is whatever the front-end build gives
};

TEST(Asset, ServesEveryFileWithItsExactBytes) {
  const std::string fonts = "bootstrap/dist/fonts/glyphicons-halflings-regular.";
  const ServedFile files[] = {
      {"static/bootstrap.min.css", removeAll(fromNpm("bootstrap/dist/css/bootstrap.min.css"), "../fonts/"), 109473},
      {"static/glyphicons-halflings-regular.eot", fromNpm(fonts + "eot"), 20335},
      {"static/glyphicons-halflings-regular.svg", fromNpm(fonts + "svg"), 62927},
      {"static/glyphicons-halflings-regular.ttf", fromNpm(fonts + "ttf"), 41280},
      {"static/glyphicons-halflings-regular.woff", fromNpm(fonts + "woff"), 23320},
      {"static/jquery-2.1.1.min.js", withoutLastLine(fromNpm("jquery-2.1.1/dist/jquery.min.js"), true), 84245},
      {"static/backbone-min.js", withoutLastLine(fromNpm("backbone-1.1.2/backbone-min.js"), false), 19961},
      {"static/underscore.js", fromNpm("underscore-1.7.0/underscore.js"), 47559},
      {"static/raven.min.js", fromNpm("raven-js/dist/raven.min.js"), 15734},
      {"static/index.html", readFile(SELVANO_STATIC_DIR "/index.html"), 0},
      {"static/gktproxy.js", readFile(SELVANO_STATIC_DIR "/gktproxy.js"), 0},
  };
  // Together with the lookups below, the equal count makes a file that is in the table but not in
  // this list fail the test.
  EXPECT_EQ(std::size(files), resources::_bindata.size());
  for (const auto& file : files) {
    auto [bytes, err] = resources::Asset(file.name);
    ASSERT_FALSE(err) << err.Text();
    // The expected bytes come from the installed package, so comparing them alone would not notice
    // another package release; the fixed size can.
    if (file.size != 0) {
      EXPECT_EQ(bytes.size(), file.size) << file.name;
    }
    EXPECT_FALSE(bytes.empty()) << file.name;
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing both files whole, as
    // EXPECT_EQ would.
    EXPECT_TRUE(bytes == file.expected) << file.name << " differs from its source";
  }
}

TEST(Asset, TheStylesheetNamesItsFontsBare) {
  auto [css, err] = resources::Asset("static/bootstrap.min.css");
  EXPECT_NE(css.find("url(glyphicons-halflings-regular.woff)"), std::string::npos);
  EXPECT_EQ(css.find("fonts/"), std::string::npos);
}

struct NameCase {
  std::string name;
  std::string error;  // empty: the page is found
};

TEST(Asset, NamesAreExactButForBackslashes) {
  // Backslashes count as slashes for the lookup only: the error repeats the name as it was asked
  // for. Case, a leading slash and "./" are not evened out.
  const NameCase cases[] = {
      {"static/index.html", ""},
      {"static\\index.html", ""},
      {"/static/index.html", "Asset /static/index.html not found"},
      {"static/Index.html", "Asset static/Index.html not found"},
      {"static/./index.html", "Asset static/./index.html not found"},
      {"static", "Asset static not found"},
      {"static/", "Asset static/ not found"},
      {"static/backbone.min.js", "Asset static/backbone.min.js not found"},
      {"static\\missing.js", "Asset static\\missing.js not found"},
      {"", "Asset  not found"},
  };
  const std::string page = readFile(SELVANO_STATIC_DIR "/index.html");
  for (const auto& c : cases) {
    auto [bytes, err] = resources::Asset(c.name);
    EXPECT_EQ(err.Text(), c.error) << "name: " << c.name;
    EXPECT_EQ(bool(err), !c.error.empty()) << "name: " << c.name;
    EXPECT_TRUE(bytes == (c.error.empty() ? page : std::string())) << "name: " << c.name;
  }
}

TEST(Asset, EveryCallGivesItsOwnCopy) {
  auto first = resources::Asset("static/index.html");
  auto second = resources::Asset("static/index.html");
  ASSERT_EQ(first.bytes, second.bytes);
  first.bytes[0] = '#';
  EXPECT_NE(first.bytes, second.bytes);
  // A third call shows that the change to the first copy did not reach the store either.
  EXPECT_EQ(resources::Asset("static/index.html").bytes, second.bytes);
}

// A table with one damaged blob, as a broken build would leave it.
const unsigned char kDamagedBlob[] = {0x1f, 0x8b, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0xff, 0x07, 0x00};

// In the blob above, the byte after the 10-byte header is 0x07, a last block of the reserved type
// 3, so inflating fails at once. The read's error goes into loadAsset together with the file info.
resources::LoadResult damagedLoader() {
  return resources::loadAsset(resources::bindataRead(resources::blob(kDamagedBlob), "static/broken.js"),
                              resources::bindataFileInfo("static/broken.js", 5, 0644, 0));
}

TEST(Asset, ADamagedBlobGivesTheNestedError) {
  const resources::BindataTable table = {{"static/broken.js", damagedLoader}};
  auto [bytes, err] = resources::lookupAsset(table, "static\\broken.js");
  // The outer name is the one asked for, backslash and all; the quoted inner one is the name the
  // loader gave to bindataRead.
  EXPECT_EQ(err.Text(), R"(Asset static\broken.js can't read by error: Read "static/broken.js": invalid block type)");
  EXPECT_TRUE(bytes.empty());
}

// An empty file, stored intact.
const unsigned char kEmptyBlob[] = {0x1f, 0x8b, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0xff, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};

// The blob's data, 0x03 0x00, is one last block holding nothing but its end mark; the CRC-32 and
// the length of no bytes are both 0, so the trailer is valid.
resources::LoadResult emptyLoader() {
  return resources::loadAsset(resources::bindataRead(resources::blob(kEmptyBlob), "static/empty.js"),
                              resources::bindataFileInfo("static/empty.js", 0, 0644, 0));
}

TEST(CheckAssets, NamesTheFirstDamagedFile) {
  EXPECT_FALSE(resources::CheckAssets()) << resources::CheckAssets().Text();
  // An intact file without content is not damage. In the next table it stands beside the broken
  // one, which the error must name.
  EXPECT_FALSE(resources::checkAssets({{"static/empty.js", emptyLoader}}));
  const base::Error err = resources::checkAssets({{"static/a.js", emptyLoader}, {"static/broken.js", damagedLoader}});
  EXPECT_EQ(err.Text(), R"(Asset static/broken.js can't read by error: Read "static/broken.js": invalid block type)");
}

}  // namespace
