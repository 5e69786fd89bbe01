// logging start-up: the subsystem's start-up order and Reset.
#pragma once

namespace logging {

// Reset: sequenceNo 0, a LogBackend on standard error with the date-and-time header as
// the default backend (leveled, DEBUG for ""), DefaultFormatter as the process-wide
// formatter, timeNow the platform clock. Like SetBackend, only while no other thread logs.
void Reset();

namespace detail {
// Runs the subsystem's start-up once (pid, program, the two predefined formatters,
// ErrInvalidLogLevel, the console attribute lookup, Reset). Every entry point that reads or
// replaces the process-wide state calls it first, so that code in other translation units
// may log during their static initialisation without an order problem.
void ensureStarted();
}  // namespace detail

}  // namespace logging
