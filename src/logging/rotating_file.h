// logging::RotatingFile: a log file that moves aside to numbered copies at a size limit.
#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "logging/stream.h"
#include "platform/os.h"

namespace logging {

// When a file is rotated and how many older copies stay.
struct Rotation {
  std::uint64_t maxBytes = 0;  // a file holding this much after a record is moved aside
  int keptCopies = 1;          // name.1.ext (the newest) to name.<keptCopies>.ext; 1 at least
  // How often at most a write checks that the path still names the open file.
  std::chrono::steady_clock::duration pathCheckInterval = std::chrono::seconds(1);
};

// The path of the file's copy number n: name.ext becomes name.<n>.ext; a name without an
// extension gets .<n> at its end.
std::string RotatedCopyPath(const std::string& path, int n);

// The file is opened for appending, so a new run's lines follow the last run's. After each
// write that brings it to maxBytes (and at opening, when it already holds that much) the
// copies move up one number, the oldest is dropped, the file becomes copy 1 and a new
// file begins: a write (one record, or the records of one group) is never split between
// two files. A rotation that fails (on Windows another program may hold a copy open)
// leaves the writing in the current file and is tried again after the next write; nothing
// is lost. The size is counted here rather than asked of the file system, so a record
// costs one write call and no more.
//
// The file follows its path: before a write, at most once a second, it checks that the
// path still names the open file. When the file was moved, deleted or replaced, the file
// at the path is opened (created, for its own account only, when missing) and the writing
// goes on there. Until that works, the writing stays in the file open before.
//
// The file at the path is opened only when it is a regular file of the service's own
// account (platform::OpenForAppend): a link, a FIFO or another account's file put there
// is refused as a file that cannot be opened, and the writing stays where it was.
//
// Every file begun after the first (by a rotation or an opening anew) starts with the
// text of StartEachNewFileWith, in the same write as the lines that come first: a reader
// of any one file finds its date at its head.
//
// What an operator must know goes to the stream's reporter, once for each change: a
// rotation that fails and one that works again, a file that cannot be opened anew and a
// file opened anew, writes that fail (a full disk) and writes that work again.
class RotatingFile : public Stream {
 public:
  RotatingFile(std::string path, Rotation rotation, platform::OpenResult opened);
  ~RotatingFile() override;
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;

  // Set during start-up, before any line is written.
  void StartEachNewFileWith(std::function<std::string()> firstLine) override { firstLine_ = std::move(firstLine); }

 protected:
  base::Error write(std::span<const std::string_view> pieces) override;

 private:
  base::Error writeAfterFirstLine(std::span<const std::string_view> pieces);
  void followPath();
  void reopen(platform::FileAtPath where);
  void reportWrite(const base::Error& err);
  void rotateAndReport();
  base::Error rotate();
  base::Error shiftCopies() const;
  void take(platform::OpenResult fresh);

  std::string path_;
  std::vector<std::string> copies_;  // copies_[i] is copy i + 1
  std::uint64_t maxBytes_;
  std::chrono::steady_clock::duration pathCheckInterval_;
  std::optional<platform::Handle> handle_;  // empty only after a deleted file was let go
  std::uint64_t size_;
  std::chrono::steady_clock::time_point nextPathCheck_;
  std::function<std::string()> firstLine_;
  bool beganNewFile_ = false;  // the next write is the first in a file begun after the first
  bool writeFailing_ = false;
  bool rotationFailing_ = false;
  bool reopenFailing_ = false;
};

// The file opened (platform::OpenForAppend: created for its own account only when it is
// missing, folders not created), or the error that kept it from opening.
struct OpenedRotatingFile {
  std::shared_ptr<RotatingFile> file;
  base::Error err;
};
OpenedRotatingFile OpenRotatingFile(const std::string& path, Rotation rotation);

}  // namespace logging
