// resources::bindataFileInfo: name, size, mode and modification time of one stored file.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace resources {

class bindataFileInfo {
 public:
  bindataFileInfo(std::string name, std::int64_t size, std::uint32_t mode, std::int64_t modTimeSeconds)
      : name_(std::move(name)), size_(size), mode_(mode), modTime_(std::chrono::seconds(modTimeSeconds)) {}

  std::string_view Name() const { return name_; }
  std::int64_t Size() const { return size_; }
  std::uint32_t Mode() const { return mode_; }
  // A point in time carries no zone; callers show it in the local one.
  std::chrono::system_clock::time_point ModTime() const { return modTime_; }
  bool IsDir() const { return false; }
  // Stored files have no system-specific data.
  const void* Sys() const { return nullptr; }

 private:
  std::string name_;
  std::int64_t size_;
  std::uint32_t mode_;
  std::chrono::system_clock::time_point modTime_;
};

}  // namespace resources
