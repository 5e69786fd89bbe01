// Tests of logging/rotating_file: appending, rotation at the limit and at opening, the
// numbered copies, a rotation that fails and is tried again (and is reported), a file
// that is moved, deleted or replaced while open, and many writing threads.
#include "logging/rotating_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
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
 public:
  void SetUp() override {
    std::string name = "selvano-rotating-" + std::to_string(std::random_device()());
    dir = fs::temp_directory_path() / name;
    ASSERT_TRUE(fs::create_directory(dir)) << dir;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(std::string_view name = "log.txt") const { return (dir / name).string(); }

  // The path is checked before every write unless a test says otherwise. What the file
  // reports collects in `reports`.
  std::shared_ptr<RotatingFile> open(std::uint64_t maxBytes, int keptCopies = 3,
                                     std::chrono::steady_clock::duration pathCheckInterval = {},
                                     const std::string& at = "") {
    OpenedRotatingFile opened =
        OpenRotatingFile(at.empty() ? path() : at, {maxBytes, keptCopies, pathCheckInterval});
    EXPECT_FALSE(opened.err) << opened.err.Text();
    if (opened.file) opened.file->SetReporter([this](std::string_view text) { reports.emplace_back(text); });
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

  // A link's target holds its planter's text only; a dangling link's target stays missing.
  void expectPlanterUntouched() const {
    if (fs::exists(dir / "planted.txt")) {
      EXPECT_EQ(read("planted.txt"), "the planter's\n");
    }
  }

  fs::path dir;
  std::vector<std::string> reports;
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
  // Reported once, when it first failed.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("Log file rotation failed, writing on in " + path() + ": rename ", 0), 0u) << reports[0];
  fs::remove_all(dir / "log.3.txt");
  write(*file, "record-3\n");
  EXPECT_EQ(files(), (Files{{"log.txt", ""},
                            {"log.1.txt", "record-1\nrecord-2\nrecord-3\n"},
                            {"log.2.txt", "copy 1"},
                            {"log.3.txt", "copy 2"}}));
  EXPECT_EQ(reports, (std::vector<std::string>{reports[0], "Log file rotation works again"}));
}

TEST_F(RotatingFileTest, AFailedRotationAtOpeningIsReportedWithTheFirstRecord) {
  put("log.txt", "0123456789");
  fs::create_directories(dir / "log.1.txt" / "blocker");
  auto file = open(10, 1);
  EXPECT_TRUE(reports.empty()) << "no reporter yet at opening";
  write(*file, "x\n");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("Log file rotation failed", 0), 0u) << reports[0];
  EXPECT_EQ(read(), "0123456789x\n");
}

// What happens to the file at the path while it is open, and where the next records go.
struct PathChange {
  const char* name;
  void (*change)(const fs::path& file);
  Files after;  // besides log.txt, which holds "after\n" in every case
};

TEST_F(RotatingFileTest, AFileMovedDeletedOrReplacedIsOpenedAnewAtItsPath) {
  const PathChange changes[] = {
      {"moved", [](const fs::path& f) { fs::rename(f, f.parent_path() / "moved.txt"); },
       {{"moved.txt", "before\n"}}},
      {"deleted", [](const fs::path& f) { fs::remove(f); }, {}},
      {"replaced", [](const fs::path& f) {
         fs::rename(f, f.parent_path() / "old.txt");
         std::ofstream(f, std::ios::binary) << "new file\n";
       },
       {{"old.txt", "before\n"}}},
  };
  for (const PathChange& c : changes) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // Wine keeps a file deleted by its own process under its name while it is open and
    // does not report it as delete pending, as Windows does (or frees the name at once).
    // A file deleted from outside Wine goes as on Linux: the black-box tests cover that.
    if (c.name == std::string("deleted")) continue;
#endif
    fs::remove_all(dir);
    fs::create_directory(dir);
    reports.clear();
    auto file = open(1000);
    write(*file, "before\n");
    c.change(path());
    write(*file, "after\n");
    write(*file, "and more\n");
    Files expected = c.after;
    expected["log.txt"] = std::string(c.name == std::string("replaced") ? "new file\n" : "") + "after\nand more\n";
    EXPECT_EQ(files(), expected);
    EXPECT_EQ(reports, (std::vector<std::string>{"Opened the log file anew at " + path() +
                                                 ": the file open before was moved, deleted or replaced"}));
#ifndef _WIN32  // Windows gives a new file the access list of its own, which mode bits do not show
    // A file the service creates is its account's alone; one put there keeps its rights.
    if (c.name != std::string("replaced")) {
      EXPECT_EQ(fs::status(path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
#endif
  }
}

// Each file begun after the first starts with the first line of its time, in the write of
// the lines that come first; the first file (whose writer heads it), and one that already
// reached its limit at opening, get none from the file itself.
TEST_F(RotatingFileTest, EveryNewFileStartsWithTheFirstLine) {
  put("log.txt", std::string(30, 'z'));
  auto file = open(25, 3, {});
  int heads = 0;
  file->StartEachNewFileWith([&heads] { return "head " + std::to_string(++heads) + "\n"; });
  write(*file, "record-1\n");
  write(*file, "a longer record-2 past the limit\n");
  write(*file, "record-3\n");
  fs::rename(path(), path("moved.txt"));
  write(*file, "record-4\n");
  EXPECT_EQ(files(), (Files{{"log.txt", "head 2\nrecord-4\n"},
                            {"moved.txt", "head 1\nrecord-3\n"},
                            {"log.1.txt", "record-1\na longer record-2 past the limit\n"},
                            {"log.2.txt", std::string(30, 'z')}}));
}

TEST_F(RotatingFileTest, ThePathIsCheckedOnlyAfterTheInterval) {
  auto file = open(1000, 3, std::chrono::hours(1));
  write(*file, "before\n");
  fs::rename(path(), dir / "moved.txt");
  write(*file, "after\n");
  EXPECT_EQ(files(), (Files{{"moved.txt", "before\nafter\n"}}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(RotatingFileTest, AFileThatCannotBeOpenedAnewKeepsTheRecordsInTheOldOneUntilItCan) {
  fs::create_directory(dir / "logs");
  const std::string at = (dir / "logs" / "log.txt").string();
  auto file = open(1000, 3, {}, at);
  write(*file, "one\n");
  // The folder moves away with the file: the path's folder is missing, so no file opens there.
  fs::rename(dir / "logs", dir / "elsewhere");
  write(*file, "two\n");
  write(*file, "three\n");
  EXPECT_EQ(read("elsewhere/log.txt"), "one\ntwo\nthree\n");
  ASSERT_EQ(reports.size(), 1u) << "reported once, not at every record";
  EXPECT_EQ(reports[0].rfind("Cannot open the log file anew, writing on in the file open before: open " + at, 0), 0u)
      << reports[0];
  fs::create_directory(dir / "logs");
  write(*file, "four\n");
  EXPECT_EQ(read("logs/log.txt"), "four\n");
  EXPECT_EQ(read("elsewhere/log.txt"), "one\ntwo\nthree\n");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].rfind("Opened the log file anew at " + at, 0), 0u) << reports[1];
}

#ifndef _WIN32
// What another program may put at the path, and why the file refuses it.
struct Planted {
  const char* name;
  void (*plant)(const fs::path& file);
  const char* reason;
};

const Planted kPlanted[] = {
    {"a symbolic link to a file",
     [](const fs::path& f) {
       std::ofstream(f.parent_path() / "planted.txt") << "the planter's\n";
       fs::create_symlink(f.parent_path() / "planted.txt", f);
     },
     "a symbolic link, which is not followed"},
    {"a dangling symbolic link", [](const fs::path& f) { fs::create_symlink(f.parent_path() / "planted.txt", f); },
     "a symbolic link, which is not followed"},
    {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "not a regular file"},
    {"a file of another account",
     [](const fs::path& f) {
       std::ofstream(f) << "";
       ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
     },
     "the file belongs to another account"},
};

// Runs `check` for each thing another program may put at the path, in an empty folder.
// Only root can give a file to another account.
template <class Check>
void forEachPlanted(RotatingFileTest& test, Check check) {
  for (const Planted& planted : kPlanted) {
    if (planted.reason == std::string("the file belongs to another account") && ::geteuid() != 0) continue;
    SCOPED_TRACE(planted.name);
    fs::remove_all(test.dir);
    fs::create_directory(test.dir);
    test.reports.clear();
    check(planted);
  }
}

TEST_F(RotatingFileTest, WhatAnotherProgramPutAtThePathIsRefusedAtOpening) {
  forEachPlanted(*this, [this](const Planted& planted) {
    planted.plant(path());
    OpenedRotatingFile opened = OpenRotatingFile(path(), {1000, 3});
    EXPECT_EQ(opened.file, nullptr);
    EXPECT_EQ(opened.err.Text(), "open " + path() + ": " + planted.reason);
    expectPlanterUntouched();
  });
}

TEST_F(RotatingFileTest, WhatAnotherProgramPutAtThePathIsRefusedWhileTheFileIsOpen) {
  forEachPlanted(*this, [this](const Planted& planted) {
    auto file = open(1000);
    write(*file, "before\n");
    fs::rename(path(), dir / "moved.txt");
    planted.plant(path());
    write(*file, "during\n");
    write(*file, "and during\n");
    EXPECT_EQ(read("moved.txt"), "before\nduring\nand during\n");
    EXPECT_EQ(reports, (std::vector<std::string>{"Cannot open the log file anew, writing on in the file open before: open " +
                                                 path() + ": " + planted.reason}));
    expectPlanterUntouched();

    fs::remove(path());
    write(*file, "after\n");
    EXPECT_EQ(read(), "after\n");
    EXPECT_EQ(reports.size(), 2u);
  });
}
#endif

TEST_F(RotatingFileTest, AReplacedFileAlreadyAtTheLimitRotatesAfterTheNextRecord) {
  auto file = open(20);
  write(*file, "before\n");
  fs::rename(path(), dir / "moved.txt");
  put("log.txt", std::string(30, 'r'));
  write(*file, "after\n");
  EXPECT_EQ(files(), (Files{{"log.txt", ""}, {"log.1.txt", std::string(30, 'r') + "after\n"}, {"moved.txt", "before\n"}}));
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

// Writes kLines lines from each of kThreads threads, running `meanwhile` while they do,
// then checks that every line is in exactly one of the folder's files, whole.
template <class Meanwhile>
void expectEveryLineOnceAndWhole(RotatingFileTest& test, std::shared_ptr<RotatingFile> file,
                                 Meanwhile meanwhile) {
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&file, t] {
      for (int i = 0; i < kLines; ++i) {
        std::string line = "thread " + std::to_string(t) + " line " + std::to_string(i) + "\n";
        std::string_view pieces[] = {line};
        EXPECT_FALSE(file->WriteLine(pieces));
      }
    });
  }
  meanwhile();
  for (auto& thread : threads) thread.join();
  file.reset();

  std::map<std::string, int> seen;
  for (const auto& [name, text] : test.files()) {
    EXPECT_TRUE(text.empty() || text.back() == '\n') << name << " ends inside a line";
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) ++seen[line];
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const auto& [line, count] : seen) EXPECT_EQ(count, 1) << line;
}

TEST_F(RotatingFileTest, ManyThreadsLoseNoLineAndSplitNone) {
  constexpr int kCopies = 20;  // more than the rotations below, so that every line stays
  expectEveryLineOnceAndWhole(*this, open(8 * 1024, kCopies), [] {});
  std::size_t copies = 0;
  for (const auto& [name, text] : files()) {
    if (name == "log.txt") continue;
    ++copies;
    EXPECT_GE(text.size(), 8u * 1024) << name << " rotated early";
  }
  EXPECT_GE(copies, 4u);
  EXPECT_LT(copies, static_cast<std::size_t>(kCopies));
}

TEST_F(RotatingFileTest, ManyThreadsLoseNoLineWhileTheFileIsMovedAway) {
  expectEveryLineOnceAndWhole(*this, open(1 << 30), [this] {
    for (int n = 0; n < 5; ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::error_code ignored;  // the file may not be there again yet
      fs::rename(path(), dir / ("moved-" + std::to_string(n) + ".txt"), ignored);
    }
  });
}
}  // namespace
}  // namespace logging
