// logging::RotatingFile: appending, counting and moving the file aside.
#include "logging/rotating_file.h"

#include <algorithm>
#include <utility>

namespace logging {

namespace {

// name.ext becomes name.<n>.ext; a name without an extension gets .<n> at its end.
std::string copyPath(const std::string& path, int n) {
  std::size_t nameStart = path.find_last_of(platform::kPathSeparator);
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  return path.substr(0, dot) + "." + std::to_string(n) + path.substr(dot);
}

}  // namespace

RotatingFile::RotatingFile(std::string path, Rotation rotation, platform::OpenResult opened)
    : path_(std::move(path)),
      maxBytes_(rotation.maxBytes),
      handle_(opened.handle),
      size_(opened.size) {
  // Copy 1 always exists as a name: the file is renamed to it.
  for (int n = 1; n <= std::max(rotation.keptCopies, 1); ++n) copies_.push_back(copyPath(path_, n));
  // A failure here is tried again after the first record, as after any other.
  if (size_ >= maxBytes_) (void)rotate();
}

RotatingFile::~RotatingFile() { platform::Close(handle_); }

base::Error RotatingFile::write(std::span<const std::string_view> pieces) {
  base::Error err = platform::WritePieces(handle_, pieces);
  if (!err) {
    for (std::string_view piece : pieces) size_ += piece.size();
  }
  // A failed rotation is no failure of this record, which is written; the next record
  // past the limit tries again.
  if (size_ >= maxBytes_) (void)rotate();
  return err;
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
  platform::Close(handle_);
  handle_ = fresh.handle;
  size_ = fresh.size;
  return {};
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
