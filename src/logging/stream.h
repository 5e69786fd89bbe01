// logging::Stream: an output stream for the line writer, with the one lock of that stream.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/os.h"

namespace logging {

// setConsoleTextAttribute: the platform's console attribute call on f's handle.
bool setConsoleTextAttribute(platform::Handle f, std::uint16_t attribute);

// The lock lives with the stream, so every line writer over one stream (the start-up
// backend and the console backend both write to standard error) shares it. WriteLine
// takes it once and calls the protected hook, so concrete streams never lock.
class Stream {
 public:
  // Receives what a stream has to say about itself (a rotation that failed), as a text.
  using Reporter = std::function<void(std::string_view text)>;

  virtual ~Stream() = default;

  // Writes the pieces of one line, or of several lines that belong together, while
  // holding the stream's lock, so that no other line comes between them. What the stream
  // reported meanwhile goes to the reporter after the lock is released: reporting logs a
  // line, which may come back to this very stream.
  virtual base::Error WriteLine(std::span<const std::string_view> pieces) {
    base::Error err;
    std::vector<std::string> reports;
    {
      std::lock_guard lock(mutex_);
      err = write(pieces);
      reports.swap(reports_);
    }
    for (const std::string& text : reports) {
      if (reporter_) reporter_(text);
    }
    return err;
  }

  // Sets the reporter, during start-up before any line is written; texts reported before
  // it is set wait for the next line.
  void SetReporter(Reporter reporter) { reporter_ = std::move(reporter); }

  // The `file` contract: the platform handle, for streams that have one.
  virtual std::optional<platform::Handle> Fd() const { return std::nullopt; }

  // Makes every new file that the stream begins after its first (after a rotation, or
  // when it opens its path anew) start with the text `firstLine` returns then. Streams
  // that never begin a new file ignore it.
  virtual void StartEachNewFileWith(std::function<std::string()> firstLine) { (void)firstLine; }

  // Sets the console text attribute for what the stream writes next; false when the stream
  // is no console or the call fails.
  virtual bool SetTextAttribute(std::uint16_t attribute) {
    std::optional<platform::Handle> f = Fd();
    return f && setConsoleTextAttribute(*f, attribute);
  }

 protected:
  virtual base::Error write(std::span<const std::string_view> pieces) = 0;

  // For write() and the constructors of concrete streams: a text for the reporter.
  void report(std::string text) { reports_.push_back(std::move(text)); }

 private:
  std::mutex mutex_;
  std::vector<std::string> reports_;  // guarded by mutex_
  Reporter reporter_;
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

// The process's standard error, one object for the whole process: its text goes through
// the console's own writer (logging/console_view.h), so that a reader that stalls costs
// console lines, never the caller's time. The platform handle is looked up at each write,
// so a handle replaced while the process runs (a redirection, a captured standard error)
// gets the lines that follow.
class StandardErrorStream : public Stream {
 public:
  std::optional<platform::Handle> Fd() const override { return platform::StandardError(); }
  // Without the stream's lock: the console's queue takes each unit whole, in order.
  base::Error WriteLine(std::span<const std::string_view> pieces) override { return write(pieces); }
  // Queued between the texts around it; true once queued (the console's writer sets it,
  // and ignores that a stream which is no console refuses it).
  bool SetTextAttribute(std::uint16_t attribute) override;

 protected:
  base::Error write(std::span<const std::string_view> pieces) override;
};
const std::shared_ptr<Stream>& StandardError();

// Waits until the console's writer has written what is queued, at most `limit`; false
// when it is still behind then. The end of the process (platform::Exit) does so too.
bool DrainConsole(std::chrono::milliseconds limit);

// Receives the console writer's count of the lines it dropped, as a text to log; set
// during start-up. Without one, the count goes to the console as a plain line.
void SetConsoleReporter(std::function<void(std::string_view text)> reporter);

}  // namespace logging
