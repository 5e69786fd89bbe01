// Start-up: options, log destinations, banner, start-up lines, routes, serving until stopped.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/router.h"
#include "http/server.h"
#include "platform/build_info.h"
#include "platform/os.h"
#include "platform/policy.h"
#include "platform/session_lookup.h"
#include "resources/resources.h"
#include "service/banner.h"
#include "service/diagnosis_header.h"
#include "service/hrsproxy_routes.h"
#include "service/log_destinations.h"
#include "service/log_export.h"
#include "service/options.h"
#include "service/page_handlers.h"
#include "service/policy_settings.h"
#include "service/reply.h"
#include "service/request_handler.h"
#include "service/self_check.h"
#include "service/server_event_log.h"
#include "service/service_log.h"
#include "service/settings.h"
#include "service/start_failure.h"

namespace {

// Help and option errors: the summary on standard error, status 2, nothing else done.
int reportOptions(const service::OptionsResult& result, std::string_view program) {
  std::string text;
  if (result.outcome == service::OptionsOutcome::Invalid) text = result.error + "\n";
  text += service::usageText(program);
  std::fputs(text.c_str(), stderr);
  return 2;
}

// SELVANO_TEST_TIME_SCALE, a factor such as 0.01, shortens the limits on client
// connections, so that the black-box tests can watch a 30-second limit expire. It is read
// from the environment, not the command line, whose options and usage text are fixed.
// strtod rather than from_chars: the program keeps the C locale, and floating-point
// from_chars would add 33 KB to the Windows program for this one test setting.
http::TimeLimits clientTimeLimits() {
  const http::TimeLimits limits;
  const std::optional<std::string> scale = platform::LookupEnvIgnoreCase("SELVANO_TEST_TIME_SCALE");
  if (!scale || scale->empty()) return limits;
  char* end = nullptr;
  const double factor = std::strtod(scale->c_str(), &end);
  if (*end != '\0' || !(factor > 0 && factor <= 1)) return limits;  // only ever shorter
  return limits.scaledBy(factor);
}

}  // namespace

int main(int argc, char* argv[]) {
  // The program proper, run as a console program or as a Windows service. A lambda, so
  // that its log lines name main as their function.
  return platform::RunAsServiceOrProgram(+[](int argc, char* argv[]) -> int {
    platform::PrepareConsole();
    platform::ReturnLargeBlocksWhenFreed();
    const std::string_view program = argc > 0 ? argv[0] : "selvano-gkt-proxy";
    service::Settings settings;
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const service::OptionsResult options = service::parseOptions(args, settings);
    if (options.outcome != service::OptionsOutcome::Parsed) return reportOptions(options, program);
    // Read at every start, so that a changed policy applies from the next one.
    const service::PolicyResult policy = service::applyPolicy(platform::ReadPolicyValue, settings);
    // The two tasks for support run instead of the service, with the settings it would
    // take, and leave its log alone.
    if (settings.check) platform::Exit(service::runSelfCheck(settings));
    if (!settings.export_log.empty()) platform::Exit(service::runLogExport(settings.export_log));
    // No thread of the program runs yet. A second request cuts the stop's grace short.
    const platform::StopTokens stopTokens = platform::TakeStopRequests();
    const http::StopRequests stop{stopTokens.first, stopTokens.again};

    service::setUpLogDestinations(settings);

    const std::string_view banner = service::bannerText();
    std::fwrite(banner.data(), 1, banner.size(), stdout);
    std::fflush(stdout);

    const logging::Logger& log = service::log;
    // Every start that fails ends here: its CRITICAL lines, and for a Windows service the
    // same text as the Event Log's entry, where administrators look for it.
    const auto failStart = [&log](const std::string& critical, const std::optional<std::string>& cause) {
      if (cause) {
        log.LogTogether(logging::Level::CRITICAL, logging::Entry("%s", critical), logging::Entry("%s", *cause));
      } else {
        log.LogTogether(logging::Level::CRITICAL, logging::Entry("%s", critical));
      }
      const std::string entry = cause ? critical + "\r\n" + *cause : critical;
      platform::ReportServiceEvent(platform::ServiceEvent::StartFailed, {entry});
      platform::Exit(1);
    };
    log.Notice("selvano-gkt-proxy %s", service::version.Version);
    log.Notice("Copyright (c) 2016 Selvano GmbH, info@selvano.example");
    log.Notice("Release Date = %s ", service::version.ReleaseDate);
    log.Notice("hrsproxy     = %s%s ", settings.hrsproxy, policy.sourceNote(&service::Settings::hrsproxy));
    log.Notice("http_bind    = %s%s ", settings.http_bind, policy.sourceNote(&service::Settings::http_bind));
    log.Notice("logfile      = %s ", settings.logfile);
    log.Notice("Compiler     = %s ", platform::compilerName());
    log.Notice("Arch         = %s ", platform::architectureName());
    log.Notice("OS           = %s ", platform::osName());
    if (policy.err) failStart("Policy " + policy.err.Text(), std::nullopt);
    // Checked before the server starts: a damaged store found in a request would end every
    // other request in flight with it.
    if (const base::Error damaged = resources::CheckAssets()) {
      failStart("Asset store damaged: " + damaged.Text(), std::nullopt);
    }
    // With a routing file, each connection's session picks its HRSProxy; the file is read
    // once, so a change takes a restart.
    std::unique_ptr<platform::SessionLookup> sessions;
    const std::string_view routesSource = policy.sourceNote(&service::Settings::hrsproxy_routes);
    if (settings.hrsproxy_routes.empty() && !routesSource.empty()) log.Notice("routes       = none%s ", routesSource);
    if (!settings.hrsproxy_routes.empty()) {
      service::HrsProxyRoutes routes;
      if (base::Error error = service::readRoutesFile(settings.hrsproxy_routes, routes)) {
        failStart("Routing file " + error.Text(), std::nullopt);
      }
      const std::size_t rules = routes.routes.size();
      log.Notice("routes       = %s (%d %s)%s ", routes.file, rules, rules == 1 ? "rule" : "rules", routesSource);
      settings.routes = std::move(routes);
      sessions = platform::SystemSessionLookup();
      settings.sessions = sessions.get();
    }

    // The settings are complete from here on; the handlers only read them.
    const service::Settings* shared = &settings;
    // Terminal faults where monitoring looks: once per address until it answers again.
    service::HrsProxyHealth health(
        [](std::string_view address, std::string_view reason) {
          platform::ReportServiceEvent(platform::ServiceEvent::HrsProxyFailed, {address, reason});
        },
        [](std::string_view address) { platform::ReportServiceEvent(platform::ServiceEvent::HrsProxyRecovered, {address}); });
    http::Router router;
    router.Handle("/", service::indexHandler);
    router.Handle("/version", [shared](http::ResponseWriter& w, const http::Request& r) {
      if (const std::string facts = service::diagnosisHeader(r, *shared); !facts.empty()) {
        w.Header().set(service::diagnosisHeaderName, facts);
      }
      service::versionHandler(w, r);
    });
    router.HandleAsync("/request", [shared, &health](http::ResponseWriter& w, const http::Request& r) {
      return service::requestHandler(w, r, *shared, health);
    });
    router.Handle("/static/", service::staticFileHandler);

    // A Windows service serves once its port is bound; the stop's lines tell a stop from a
    // crash in the log.
    http::ServerLifecycle lifecycle;
    lifecycle.listening = [&settings] {
      platform::ReportServing();
      platform::ReportServiceEvent(platform::ServiceEvent::Started, {settings.http_bind, settings.hrsproxy});
    };
    lifecycle.notice = [&log](const std::string& line) { log.Notice("%s", line); };
    // A listener that ended would leave a process that answers nobody.
    lifecycle.failed = [&log](const std::string& what, bool canGoOn) {
      if (!canGoOn) log.Fatalf("HTTP Serverfehler: %s", what);
      log.log(logging::Level::CRITICAL, "%s", what);
    };
    lifecycle.stopping = [&log](std::size_t requests) {
      log.Notice("Beende HTTP-Server, laufende Anfragen: %d", requests);
    };
    lifecycle.cut = [&log](std::size_t requests) {
      log.Notice("Wartezeit abgelaufen, abgebrochene Anfragen: %d", requests);
    };
    lifecycle.cutOnRequest = [&log](std::size_t requests) {
      log.Notice("Erneute Stoppanforderung, abgebrochene Anfragen: %d", requests);
    };

    log.Notice("Starte HTTP-Server...");
    const http::TimeLimits limits = clientTimeLimits();
    service::ServerEventLog serverEvents;
    const base::Error error = http::ListenAndServe(settings.http_bind, &router, limits, &serverEvents, stop, lifecycle,
                                                    sessions.get());
    if (error) {
      // The CRITICAL line as ever, then the cause an administrator can act on, when known.
      failStart("HTTP Serverfehler: " + error.Text(), service::listenFailureCause(error, settings.http_bind));
    }
    log.Notice("HTTP-Server beendet");
    platform::ReportServiceEvent(platform::ServiceEvent::Stopped, {settings.http_bind});
    // Without destructors: other threads (the wait for stop requests, the Windows console's
    // writer) still run. A service reports its stop on the way.
    platform::Exit(0);
  }, argc, argv);
}
