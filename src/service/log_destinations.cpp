// The service's log destinations.
#include "service/log_destinations.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "logging/backend_formatter.h"
#include "logging/format.h"
#include "logging/group_commit.h"
#include "logging/log_backend.h"
#include "logging/rotating_file.h"
#include "service/service_log.h"
#include "platform/os.h"

namespace service {

// The time verb's layout is the clock pattern (hh:mm:ss.mmm) in the syntax of
// logging/time_pattern.h. Console: blank, time, blank, function cut to 15, " ▶ ", level,
// two blanks, message. File: [time][function][LEVEL], blank, message, carriage return.
const std::shared_ptr<const logging::Formatter> console_format = logging::MustStringFormatter(
    "%{color} %{time:15:04:05.000} %{shortfunc:.15s} \u25B6 %{level:.10s} %{color:reset} %{message}");
const std::shared_ptr<const logging::Formatter> file_format = logging::MustStringFormatter(
    "[%{time:15:04:05.000}][%{shortfunc:.15s}][%{level:.10s}] %{message}\r");

namespace {

// The file holds every request's XML: bounded at four files of 10 MiB on a workstation's
// disk, the current one and three older copies.
constexpr logging::Rotation kLogFileRotation{10 * 1024 * 1024, keptLogCopies};

// Every problem of the running log file passes here, and its end: a file that cannot be
// opened anew (missing, or refused for what another program put at its path), a rotation
// that fails, writes that fail (a full disk), and each of them working again. Logged to
// both destinations (when the file is the one failing, the console still shows it) and,
// for an installed service, to the Event Log. Its paths come from the environment, as
// logfile's does.
void noteLogFile(std::string_view text) {
  log.Notice("%s", text);
  platform::ReportServiceEvent(platform::ServiceEvent::LogFileProblem, {text});
}

// The console's count of the lines it could not show, when it moves again after standing
// still: a line of its own in both destinations.
void noteConsole(std::string_view text) { log.Notice("%s", text); }

// The log file's writer, which its backend holds for the whole run; set once.
logging::GroupCommit* fileAtExit = nullptr;

// A thread that serves requests leaves its lines outside a request to the file's writer,
// which the end of the process does not wait for: without this the last lines ("HTTP-Server
// beendet") could be lost.
void commitFileAtExit() { (void)fileAtExit->CommitAll(); }

}  // namespace

std::string logFilePath() {
  std::string path = platform::LookupEnvIgnoreCase("homedrive").value_or("");
  for (std::string_view element : {"ProgramData", "selvano-gkt-proxy", "windows-service.txt"}) {
    path += platform::kPathSeparator;
    path += element;
  }
  return path;
}

void setUpLogDestinations(Settings& settings) {
  auto console = logging::CreateLogBackend(logging::StandardError(), "", logging::Header::None);
  console->DateLines = true;
  auto backendConsoleFormatter = logging::AttachFormatter(console, console_format);
  logging::SetBackend({backendConsoleFormatter});
  logging::SetConsoleReporter(noteConsole);

  settings.logfile = logFilePath();
  logging::OpenedRotatingFile loghandle =
      logging::OpenRotatingFile(settings.logfile, kLogFileRotation);
  if (loghandle.err) {
    // A line on standard error, where the operator looks for the reasons a program ends.
    std::string text = "error opening log file: " + loghandle.err.Text();
    const std::string_view pieces[] = {text, "\n"};
    (void)platform::WritePieces(platform::StandardError(), pieces);
    platform::ReportServiceEvent(platform::ServiceEvent::StartFailed, {text});
    platform::Exit(1);
  }
  // The file stays open for the whole run: the backend holds it, and main only ends
  // through the end of the process, where the platform closes it.
  loghandle.file->SetReporter(noteLogFile);
  auto groupCommit = std::make_shared<logging::GroupCommit>(loghandle.file);
  fileAtExit = groupCommit.get();
  platform::BeforeExit(commitFileAtExit);
  auto file = logging::CreateLogBackend(std::move(groupCommit), "", logging::Header::None);
  file->DateLines = true;
  loghandle.file->StartEachNewFileWith(
      [file = file.get()] { return file->DateLineText(*file_format, log.Module, logging::timeNow()); });
  auto backendFileFormatter = logging::AttachFormatter(file, file_format);
  logging::SetBackend({backendConsoleFormatter, backendFileFormatter});
}

}  // namespace service
