// Tests of logging/rotating_file: appending, rotation at the limit and at opening, the
// numbered copies, a rotation that fails and is tried again, and many writing threads.
#include "logging/rotating_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace logging {
namespace {

namespace fs = std::filesystem;

class RotatingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = "selvano-rotating-" + std::to_string(std::random_device()());
    dir = fs::temp_directory_path() / name;
    ASSERT_TRUE(fs::create_directory(dir)) << dir;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(std::string_view name = "log.txt") const { return (dir / name).string(); }

  std::shared_ptr<RotatingFile> open(std::uint64_t maxBytes, int keptCopies = 3) {
    OpenedRotatingFile opened = OpenRotatingFile(path(), {maxBytes, keptCopies});
    EXPECT_FALSE(opened.err) << opened.err.Text();
    return opened.file;
  }

  static void write(Stream& file, std::string_view text) {
    std::string_view pieces[] = {text};
    EXPECT_FALSE(file.WriteLine(pieces));
  }

  std::string read(std::string_view name = "log.txt") const {
    std::ifstream in(dir / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  void put(std::string_view name, std::string_view text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
  }

  // Every file in the folder with its text, so that a test sees exactly what exists.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      all[name] = entry.is_regular_file() ? read(name) : "<folder>";
    }
    return all;
  }

  fs::path dir;
};

using Files = std::map<std::string, std::string>;

TEST_F(RotatingFileTest, AppendsToWhatTheLastRunWrote) {
  put("log.txt", "first run\r\n");
  write(*open(1000), "second run\r\n");
  write(*open(1000), "third run\r\n");
  EXPECT_EQ(files(), (Files{{"log.txt", "first run\r\nsecond run\r\nthird run\r\n"}}));
}

TEST_F(RotatingFileTest, ARecordThatReachesTheLimitEndsTheFile) {
  auto file = open(25);
  write(*file, "record-1\n");  // 9 bytes each
  write(*file, "record-2\n");
  EXPECT_EQ(files(), (Files{{"log.txt", "record-1\nrecord-2\n"}}));
  write(*file, "a longer record-3\n");  // 36 bytes: past the limit, but whole
  write(*file, "record-4\n");
  EXPECT_EQ(files(), (Files{{"log.txt", "record-4\n"},
                            {"log.1.txt", "record-1\nrecord-2\na longer record-3\n"}}));
}

TEST_F(RotatingFileTest, ARecordExactlyAtTheLimitRotates) {
  auto file = open(18);
  write(*file, "record-1\n");
  write(*file, "record-2\n");
  EXPECT_EQ(files(), (Files{{"log.txt", ""}, {"log.1.txt", "record-1\nrecord-2\n"}}));
}

TEST_F(RotatingFileTest, CopiesMoveUpAndTheOldestIsDropped) {
  auto file = open(1);  // every record rotates
  for (std::string record : {"r1\n", "r2\n", "r3\n", "r4\n", "r5\n"}) write(*file, record);
  EXPECT_EQ(files(), (Files{{"log.txt", ""},
                            {"log.1.txt", "r5\n"},
                            {"log.2.txt", "r4\n"},
                            {"log.3.txt", "r3\n"}}));
}

TEST_F(RotatingFileTest, AFileAlreadyAtTheLimitRotatesAtOpening) {
  put("log.txt", "0123456789");
  put("log.1.txt", "copy 1");
  put("log.2.txt", "copy 2");
  put("log.3.txt", "copy 3");
  write(*open(10), "new run\n");
  EXPECT_EQ(files(), (Files{{"log.txt", "new run\n"},
                            {"log.1.txt", "0123456789"},
                            {"log.2.txt", "copy 1"},
                            {"log.3.txt", "copy 2"}}));
}

TEST_F(RotatingFileTest, AFileBelowTheLimitIsKeptAtOpening) {
  put("log.txt", "012345678");
  write(*open(10), "x\n");
  EXPECT_EQ(files(), (Files{{"log.txt", ""}, {"log.1.txt", "012345678x\n"}}));
}

TEST_F(RotatingFileTest, CopiesMoveOnlyAsFarAsTheFirstFreeNumber) {
  put("log.txt", "current");
  put("log.1.txt", "copy 1");
  put("log.3.txt", "copy 3");  // copy 2 is missing, say deleted by the operator
  open(1);
  EXPECT_EQ(files(), (Files{{"log.txt", ""},
                            {"log.1.txt", "current"},
                            {"log.2.txt", "copy 1"},
                            {"log.3.txt", "copy 3"}}));
}

TEST_F(RotatingFileTest, AFailedRotationKeepsWritingAndIsTriedAgainAfterTheNextRecord) {
  put("log.1.txt", "copy 1");
  put("log.2.txt", "copy 2");
  // A non-empty folder where copy 3 goes: no file can be renamed onto it, not even by root.
  fs::create_directories(dir / "log.3.txt" / "blocker");
  auto file = open(5);
  write(*file, "record-1\n");
  write(*file, "record-2\n");
  EXPECT_EQ(files(), (Files{{"log.txt", "record-1\nrecord-2\n"},
                            {"log.1.txt", "copy 1"},
                            {"log.2.txt", "copy 2"},
                            {"log.3.txt", "<folder>"}}));
  fs::remove_all(dir / "log.3.txt");
  write(*file, "record-3\n");
  EXPECT_EQ(files(), (Files{{"log.txt", ""},
                            {"log.1.txt", "record-1\nrecord-2\nrecord-3\n"},
                            {"log.2.txt", "copy 1"},
                            {"log.3.txt", "copy 2"}}));
}

TEST_F(RotatingFileTest, CopyNamesWithoutAnExtension) {
  OpenedRotatingFile opened = OpenRotatingFile(path("log"), {1, 2});
  ASSERT_FALSE(opened.err);
  write(*opened.file, "a\n");
  write(*opened.file, "b\n");
  EXPECT_EQ(files(), (Files{{"log", ""}, {"log.1", "b\n"}, {"log.2", "a\n"}}));
}

TEST_F(RotatingFileTest, AMissingFolderIsAnError) {
  OpenedRotatingFile opened = OpenRotatingFile(path("missing/log.txt"), {10, 3});
  EXPECT_EQ(opened.file, nullptr);
  EXPECT_NE(opened.err.Text().find(path("missing/log.txt")), std::string::npos)
      << opened.err.Text();
}

TEST_F(RotatingFileTest, ManyThreadsLoseNoLineAndSplitNone) {
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  constexpr int kCopies = 20;  // more than the rotations below, so that every line stays
  auto file = open(8 * 1024, kCopies);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&file, t] {
      for (int i = 0; i < kLines; ++i) {
        write(*file, "thread " + std::to_string(t) + " line " + std::to_string(i) + "\n");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  file.reset();

  std::map<std::string, int> seen;
  std::size_t copies = 0;
  for (const auto& [name, text] : files()) {
    copies += name != "log.txt";
    EXPECT_TRUE(text.empty() || text.back() == '\n') << name << " ends inside a line";
    if (name != "log.txt") {
      EXPECT_GE(text.size(), 8u * 1024) << name << " rotated early";
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) ++seen[line];
  }
  EXPECT_GE(copies, 4u);
  EXPECT_LT(copies, static_cast<std::size_t>(kCopies));
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const auto& [line, count] : seen) EXPECT_EQ(count, 1) << line;
}

}  // namespace
}  // namespace logging
