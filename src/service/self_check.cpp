// service::runSelfCheck: the program, the Windows service, the log file, the port and the HRSProxy, checked in turn.
#include "service/self_check.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdio>
#include <future>
#include <optional>

#include "platform/build_info.h"
#include "platform/os.h"
#include "service/hrsproxy_check.h"
#include "service/log_destinations.h"
#include "service/port_check.h"
#include "service/reply.h"

namespace service {

namespace {

namespace asio = boost::asio;
using Service = platform::InstalledService;

// The name the package installs the service under.
constexpr std::string_view serviceName = "selvano-gkt-proxy";

// Cannot fail: it heads the report so that the results below it can be tied to one build. The
// values come from the same record that /version answers with.
CheckLine programLine() {
  return passed("Programm: " + version.Product + " " + version.Version + " vom " + version.ReleaseDate + ", Build " +
                std::string(platform::compilerName()) + " " + std::string(platform::architectureName()) + " " +
                std::string(platform::osName()));
}

// The switch has no default and Unknown breaks out of it, so that state and a value outside the
// enum both end at the text after the switch.
std::string stateText(Service::State state) {
  switch (state) {
    case Service::State::Stopped: return "beendet";
    case Service::State::StartPending: return "startet";
    case Service::State::StopPending: return "wird beendet";
    case Service::State::Running: return "läuft";
    case Service::State::ContinuePending: return "wird fortgesetzt";
    case Service::State::PausePending: return "wird angehalten";
    case Service::State::Paused: return "angehalten";
    case Service::State::Unknown: break;
  }
  return "unbekannt";
}

// Built like stateText: Other, or a number the enum does not name, leaves the switch and gets the
// fallback text.
std::string startTypeText(Service::StartType type) {
  switch (type) {
    case Service::StartType::Automatic: return "automatisch";
    case Service::StartType::DelayedAutomatic: return "automatisch (verzögert)";
    case Service::StartType::Manual: return "manuell";
    case Service::StartType::Disabled: return "deaktiviert";
    case Service::StartType::Other: break;
  }
  return "anderer";
}

// Nothing where the platform has no services.
std::optional<CheckLine> windowsServiceLine() {
  const platform::ServiceQuery query = platform::QueryInstalledService(serviceName);
  // An empty service means no line at all, so the total in the report is one lower there. This is
  // tested before the error, and the pointer-like access below relies on it.
  if (!query.service) return std::nullopt;
  const std::string where = "Windows-Dienst " + std::string(serviceName);
  // The error must be ruled out before the fields are read, or a failed query could be reported as
  // a service that is not installed.
  if (query.err) return failed(where + ": die Dienststeuerung gibt keine Auskunft: " + query.err.Text());
  const Service& service = *query.service;
  if (!service.installed) return passed(where + ": nicht eingerichtet (das Programm läuft nur, wenn jemand es startet)");
  const std::string found = where + ": " + stateText(service.state) + ", Starttyp " + startTypeText(service.startType);
  // Tested before the state: a disabled service fails even while it runs, and a stopped one gets
  // the advice to change the start type first, since Windows refuses to start a disabled service.
  if (service.startType == Service::StartType::Disabled) {
    return failed(found + ". Stellen Sie ihn auf automatisch: sc config selvano-gkt-proxy start= auto");
  }
  // Every state but Running fails, also the passing ones: a check made while the service is still
  // starting reports "startet" as a failure.
  if (service.state != Service::State::Running) return failed(found + ". Starten Sie ihn: sc start selvano-gkt-proxy");
  return passed(found);
}

// Opens the file as the service does, for appending, and closes it again without writing
// a byte. A missing file is not created: made by an administrator's check, it would belong
// to the administrator and keep the service out.
CheckLine logFileLine() {
  const std::string path = logFilePath();
  const std::string folder = path.substr(0, path.find_last_of(platform::kPathSeparator));
  const std::string where = "Logdatei " + path;
  // The folder comes first because a missing file passes below. For /var/log/a.log the folder is
  // /var/log; without it the promise that the service creates the file would not hold.
  if (!platform::PathExists(folder)) {
    return failed(where + ": der Ordner " + folder +
                  " fehlt. Legen Sie ihn mit seinen Zugriffsrechten an (siehe Handbuch) oder installieren Sie das "
                  "Paket neu.");
  }
  if (!platform::PathExists(path)) return passed(where + ": noch nicht angelegt, der Dienst legt sie beim Start an");
  const platform::OpenResult opened = platform::OpenForAppend(path);
  if (opened.err) {
    return failed(where + ": lässt sich nicht zum Schreiben öffnen: " + opened.err.Text() +
                  ". Prüfen Sie, wem die Datei gehört und wer sie schreiben darf.");
  }
  platform::Close(opened.handle);
  return passed(where + ": lässt sich öffnen und schreiben (" + std::to_string(opened.size) + " Bytes)");
}

// Holds `settings` by reference across its suspensions, so the caller must keep the object alive
// until the coroutine has ended; selfCheck does so by running the context to its end. The checks
// run one after the other, which fixes the order of their lines.
asio::awaitable<std::vector<CheckLine>> networkChecks(const Settings& settings) {
  std::vector<CheckLine> lines;
  lines.push_back(co_await checkPort(settings.http_bind));
  for (CheckLine& line : co_await checkHrsProxy(settings)) lines.push_back(std::move(line));
  co_return lines;
}

}  // namespace

std::vector<CheckLine> selfCheck(const Settings& settings) {
  std::vector<CheckLine> lines{programLine()};
  if (std::optional<CheckLine> service = windowsServiceLine()) lines.push_back(std::move(*service));
  lines.push_back(logFileLine());
  asio::io_context context;
  std::future<std::vector<CheckLine>> network = asio::co_spawn(context, networkChecks(settings), asio::use_future);
  // co_spawn only queues the coroutine; this call runs it on the present thread and returns when
  // no work is left. Calling get() before it would block forever, as no other thread drives the
  // context. Afterwards get() finds the result ready, or rethrows what the coroutine threw.
  context.run();
  for (CheckLine& line : network.get()) lines.push_back(std::move(line));
  return lines;
}

std::string checkReport(const std::vector<CheckLine>& lines) {
  std::string report = "Selbsttest von " + version.Product + "\n";
  std::size_t failures = 0;
  for (const CheckLine& line : lines) {
    // Both marks are eight characters wide, so the texts line up.
    report += (line.passed ? "OK      " : "FEHLER  ") + line.text + "\n";
    if (!line.passed) ++failures;
  }
  const std::string count = std::to_string(lines.size());
  // With five lines of which two failed, the result reads "2 von 5"; with none failed it names
  // only the total.
  report += failures == 0 ? "Ergebnis: alle " + count + " Prüfungen bestanden\n"
                          : "Ergebnis: " + std::to_string(failures) + " von " + count + " Prüfungen fehlgeschlagen\n";
  return report;
}

int runSelfCheck(const Settings& settings) {
  const std::vector<CheckLine> lines = selfCheck(settings);
  const std::string report = checkReport(lines);
  // Written by length and not as a format string, so a percent sign in an error text is printed as
  // it stands.
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  for (const CheckLine& line : lines) {
    if (!line.passed) return 1;
  }
  return 0;
}

}  // namespace service
