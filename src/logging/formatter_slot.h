// logging: the process-wide formatter, which the leveled backends use for records that
// reach them without one.
#pragma once

#include <memory>

#include "logging/formatter.h"

namespace logging {

// SetFormatter replaces the process-wide formatter, after the subsystem's start-up (so it
// is defined with the start-up, logging/startup.cpp); getFormatter reads it. Behind a
// reader-writer lock.
void SetFormatter(std::shared_ptr<const Formatter> formatter);
std::shared_ptr<const Formatter> getFormatter();

namespace detail {
// Replaces the formatter without the start-up check, for the start-up itself.
void storeFormatter(std::shared_ptr<const Formatter> formatter);
}  // namespace detail

}  // namespace logging
