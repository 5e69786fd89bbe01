// logging::Stream: an output stream for the line writer, with the one lock of that stream.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.h"
#include "platform/os.h"

namespace logging {

// The lock lives with the stream, so every line writer over one stream (the start-up
// backend and the console backend both write to standard error) shares it. WriteLine
// takes it once and calls the protected hook, so concrete streams never lock.
class Stream {
 public:
  virtual ~Stream() = default;

  // Writes the pieces of one line while holding the stream's lock.
  base::Error WriteLine(std::span<const std::string_view> pieces) {
    std::lock_guard lock(mutex_);
    return write(pieces);
  }

  // The `file` contract: the platform handle, for streams that have one.
  virtual std::optional<platform::Handle> Fd() const { return std::nullopt; }

 protected:
  virtual base::Error write(std::span<const std::string_view> pieces) = 0;

 private:
  std::mutex mutex_;
};

// A stream over a platform handle (standard error, an opened file).
class FileStream : public Stream {
 public:
  explicit FileStream(platform::Handle handle) : handle_(handle) {}
  std::optional<platform::Handle> Fd() const override { return handle_; }

 protected:
  base::Error write(std::span<const std::string_view> pieces) override {
    return platform::WritePieces(handle_, pieces);
  }

 private:
  platform::Handle handle_;
};

// The process's standard error, one object for the whole process. The platform handle is
// looked up at each write, so a handle replaced while the process runs (a redirection, a
// captured standard error) gets the lines that follow.
class StandardErrorStream : public Stream {
 public:
  std::optional<platform::Handle> Fd() const override { return platform::StandardError(); }

 protected:
  base::Error write(std::span<const std::string_view> pieces) override {
    return platform::WritePieces(platform::StandardError(), pieces);
  }
};
const std::shared_ptr<Stream>& StandardError();

}  // namespace logging
