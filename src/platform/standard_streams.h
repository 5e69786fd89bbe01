// platform: the process's standard output and error, written by one ConsoleWriter.
//
// Whatever reads them may stall: a Windows console holding its output while text is
// selected, a pager left unscrolled, a terminal paused, a log collector that hangs. A
// write straight into them would then hold every thread that logs, and so every request
// and the stop. Their text goes through one queue instead, written in order by its own
// thread (platform/console_writer.h): a stalled reader costs console lines, never time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"
#include "platform/console_writer.h"
#include "platform/os.h"

namespace platform {

// Whether the handle is the process's standard output or standard error.
bool isStandardStream(Handle handle);

// Queues the pieces, as one text, for the standard stream; an error when the queue is
// full and the text is left out (the writer counts it and says so later).
base::Error postToStandardStream(Handle handle, std::span<const std::string_view> pieces);

// Queues a console text attribute for what follows on the standard stream; false when the
// queue is full.
bool postAttributeToStandardStream(Handle handle, std::uint16_t attribute);

// Writes one queued item to its stream, on the writer's thread: each platform's os file
// defines it. Errors are dropped, as the console's always are.
void writeStandardStreamItem(const ConsoleWriter::Item& item);

// How long the end of the process waits for queued text (platform::Exit).
inline constexpr std::chrono::milliseconds kExitDrainLimit{2000};

}  // namespace platform
