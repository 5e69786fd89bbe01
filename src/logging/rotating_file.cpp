// logging::RotatingFile: appending, counting and moving the file aside.
#include "logging/rotating_file.h"

#include <algorithm>
#include <utility>

namespace logging {

std::string RotatedCopyPath(const std::string& path, int n) {
  std::size_t nameStart = path.find_last_of(platform::kPathSeparator);
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  return path.substr(0, dot) + "." + std::to_string(n) + path.substr(dot);
}

RotatingFile::RotatingFile(std::string path, Rotation rotation, platform::OpenResult opened)
    : path_(std::move(path)),
      maxBytes_(rotation.maxBytes),
      pathCheckInterval_(rotation.pathCheckInterval),
      handle_(opened.handle),
      size_(opened.size),
      nextPathCheck_(std::chrono::steady_clock::now() + pathCheckInterval_) {
  // Copy 1 always exists as a name: the file is renamed to it.
  for (int n = 1; n <= std::max(rotation.keptCopies, 1); ++n) copies_.push_back(RotatedCopyPath(path_, n));
  // A failure here is reported with the first record and tried again after it.
  if (size_ >= maxBytes_) rotateAndReport();
  beganNewFile_ = false;  // the first file's head is its writer's
}

RotatingFile::~RotatingFile() {
  if (handle_) platform::Close(*handle_);
}

base::Error RotatingFile::write(std::span<const std::string_view> pieces) {
  followPath();
  if (!handle_) return base::Error("write: no log file open at " + path_);
  base::Error err = beganNewFile_ && firstLine_ ? writeAfterFirstLine(pieces) : platform::WritePieces(*handle_, pieces);
  reportWrite(err);
  if (!err) {
    for (std::string_view piece : pieces) size_ += piece.size();
  }
  // A failed rotation is no failure of this record, which is written; the next record
  // past the limit tries again.
  if (size_ >= maxBytes_) rotateAndReport();
  return err;
}

base::Error RotatingFile::writeAfterFirstLine(std::span<const std::string_view> pieces) {
  const std::string firstLine = firstLine_();
  std::vector<std::string_view> withFirst{firstLine};
  withFirst.insert(withFirst.end(), pieces.begin(), pieces.end());
  base::Error err = platform::WritePieces(*handle_, withFirst);
  if (!err) {
    beganNewFile_ = false;
    size_ += firstLine.size();
  }
  return err;
}

// One clock reading per write; the file system is asked once a second at most.
void RotatingFile::followPath() {
  auto now = std::chrono::steady_clock::now();
  if (now < nextPathCheck_) return;
  nextPathCheck_ = now + pathCheckInterval_;
  if (!handle_) return reopen(platform::FileAtPath::DeletedButNamed);
  platform::FileAtPath where = platform::CheckFileAtPath(*handle_, path_);
  if (where != platform::FileAtPath::Same) reopen(where);
}

void RotatingFile::reopen(platform::FileAtPath where) {
  // A deleted file still named keeps its name from the new file until it is closed, and
  // no one can read it any more: it goes first.
  if (where == platform::FileAtPath::DeletedButNamed && handle_) {
    platform::Close(*handle_);
    handle_.reset();
  }
  platform::OpenResult fresh = platform::OpenForAppend(path_);
  if (fresh.err) {
    if (!reopenFailing_) {
      report("Cannot open the log file anew, " +
             std::string(handle_ ? "writing on in the file open before: " : "lines are lost until it opens: ") +
             fresh.err.Text());
    }
    reopenFailing_ = true;
    return;
  }
  reopenFailing_ = false;
  take(std::move(fresh));
  report("Opened the log file anew at " + path_ + ": the file open before was moved, deleted or replaced");
}

// A full disk fails every write until space is freed: reported when it begins and when
// it ends, not at each line lost in between.
void RotatingFile::reportWrite(const base::Error& err) {
  if (err && !writeFailing_) {
    report("Writing the log file failed, lines are lost until it works again: " + err.Text());
  }
  if (!err && writeFailing_) report("Writing the log file works again; the line it failed in may be cut");
  writeFailing_ = static_cast<bool>(err);
}

void RotatingFile::rotateAndReport() {
  base::Error err = rotate();
  if (err && !rotationFailing_) report("Log file rotation failed, writing on in " + path_ + ": " + err.Text());
  if (!err && rotationFailing_) report("Log file rotation works again");
  rotationFailing_ = static_cast<bool>(err);
}

base::Error RotatingFile::rotate() {
  if (base::Error err = shiftCopies()) return err;
  if (base::Error err = platform::RenameFile(path_, copies_.front())) return err;
  platform::OpenResult fresh = platform::OpenForAppend(path_);
  if (fresh.err) {
    // Back under its own name, so that the retry finds the copies as this attempt left them.
    (void)platform::RenameFile(copies_.front(), path_);
    return fresh.err;
  }
  take(std::move(fresh));
  return {};
}

void RotatingFile::take(platform::OpenResult fresh) {
  if (handle_) platform::Close(*handle_);
  handle_ = fresh.handle;
  size_ = fresh.size;
  beganNewFile_ = true;
}

// Frees copy 1 by moving the copies up one number, from the first free number down; when
// every number is taken, the oldest copy is the one replaced. An attempt that stopped
// half-way has left a free number low down, so its retry moves no copy twice and drops none.
base::Error RotatingFile::shiftCopies() const {
  std::size_t free = 0;
  while (free + 1 < copies_.size() && platform::PathExists(copies_[free])) ++free;
  for (std::size_t i = free; i > 0; --i) {
    if (base::Error err = platform::RenameFile(copies_[i - 1], copies_[i])) return err;
  }
  return {};
}

OpenedRotatingFile OpenRotatingFile(const std::string& path, Rotation rotation) {
  platform::OpenResult opened = platform::OpenForAppend(path);
  if (opened.err) return {nullptr, std::move(opened.err)};
  return {std::make_shared<RotatingFile>(path, rotation, std::move(opened)), {}};
}

}  // namespace logging
