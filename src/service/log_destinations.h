// The service's log destinations: console and log file, their two templates.
#pragma once

#include <memory>
#include <string>

#include "logging/formatter.h"
#include "service/settings.h"

namespace service {

// The parsed console and file templates (made with MustStringFormatter at initialisation).
extern const std::shared_ptr<const logging::Formatter> console_format;
extern const std::shared_ptr<const logging::Formatter> file_format;

// The log file's path: $HOMEDRIVE (looked up without regard to case; empty when unset),
// then \ProgramData\selvano-gkt-proxy\windows-service.txt with the platform's separator.
std::string logFilePath();

// How many older copies the rotation keeps beside the file: windows-service.1.txt (the
// newest) to windows-service.3.txt.
inline constexpr int keptLogCopies = 3;

// Step 2 of main: installs the console destination alone, sets settings.logfile, opens the
// log file (appending, rotated at 10 MiB with three older copies kept, created readable by
// the service's own account only, each new file headed by its date line, written in groups
// before each reply) and installs console and file together. When the file
// cannot be opened it prints "error opening log file: " and the error's text as a line to
// standard error and ends the process with status 1, logging nothing.
void setUpLogDestinations(Settings& settings);

}  // namespace service
