// Tests of the log backend's colours on POSIX streams: a file ignores them, a terminal gets
// the ANSI sequences. (The Windows console's attributes cannot be read back by a test.)
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "logging/predefined_formatters.h"
#include "logging/log_backend.h"
#include "logging/record.h"

namespace logging {
namespace {

Record makeRecord(std::string_view module, Level level = Level::NOTICE) {
  return Record(1, {}, module, level, "msg", {}, {});
}

TEST(LogBackend, ColorOnAFileIsIgnored) {
  char path[] = "/tmp/selvano-logbackend-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  auto backend = CreateLogBackend(std::make_shared<FileStream>(fd), "", Header::None);
  backend->Color = true;
  ASSERT_TRUE(backend->f.has_value());
  EXPECT_FALSE(setConsoleTextAttribute(*backend->f, 6));
  Record record = makeRecord("m", Level::WARNING);
  record.formatter = DefaultFormatter().get();
  EXPECT_FALSE(backend->Log(Level::WARNING, 2, record));
  char buf[64] = {};
  ASSERT_EQ(::pread(fd, buf, sizeof buf, 0), 4);
  EXPECT_STREQ(buf, "msg\n");
  ::close(fd);
  ::unlink(path);
}

TEST(LogBackend, ColorOnATerminal) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pty";
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) GTEST_SKIP() << "no pty";
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);  // bytes pass unchanged (no LF to CR LF)
  ::tcsetattr(slave, TCSANOW, &raw);
  auto backend = CreateLogBackend(std::make_shared<FileStream>(slave), "", Header::None);
  backend->Color = true;
  Record record = makeRecord("m", Level::WARNING);
  record.formatter = DefaultFormatter().get();
  EXPECT_FALSE(backend->Log(Level::WARNING, 2, record));
  // Attribute 6 (red and green: yellow) before the line, 7 (the default) after it.
  const std::string expected = "\x1b[33mmsg\n\x1b[0m";
  std::string seen;
  char buf[256];
  pollfd readable{master, POLLIN, 0};
  while (seen.size() < expected.size() && ::poll(&readable, 1, 2000) > 0) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(seen, expected);
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace logging
