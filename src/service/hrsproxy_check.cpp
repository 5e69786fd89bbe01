// service::checkHrsProxy: which HRSProxy serves the user who runs the check, and what it answers.
#include "service/hrsproxy_check.h"

#include <optional>
#include <string>

#include "platform/session_lookup.h"
#include "service/hrsproxy_exchange.h"
#include "service/hrsproxy_routes.h"
#include "service/version_query.h"

namespace service {

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// The answer's version as the check shows it: an answer may carry anything in
// responsevalue, and the line must stay a line.
constexpr std::size_t shownVersionLength = 40;

// What to do after a failed step, by its status.
std::string adviceFor(std::int32_t status) {
  switch (status) {
    case 520:
      return "Läuft der UVRA Client (HRSProxy) und ist die Adresse richtig? Starten Sie ihn und melden Sie sich an.";
    case 523:
      return "Der HRSProxy antwortet nicht im erwarteten Format: wenden Sie sich an den Hersteller des Terminals.";
    default:
      return "Der HRSProxy hat die Verbindung beendet oder antwortet nicht: starten Sie den UVRA Client neu; "
             "hilft das nicht, wenden Sie sich an den Hersteller des Terminals.";
  }
}

std::string shown(std::string version) {
  for (char& c : version) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  if (version.size() <= shownVersionLength) return version;
  // Cut at a character's start, so that the line stays valid UTF-8.
  std::size_t cut = shownVersionLength;
  while (cut > 0 && (static_cast<unsigned char>(version[cut]) & 0xC0) == 0x80) --cut;
  return version.substr(0, cut) + "...";
}

std::string sessionText(const platform::ClientSession& session) {
  std::string text = "Benutzer " + (session.user.empty() ? std::string("(ohne Namen)") : session.user);
  if (!session.client.empty()) text += ", Client " + session.client;
  if (!session.address.empty()) text += ", Adresse " + session.address;
  return text + ", Sitzung " + session.id;
}

// The routing file's line and the address its rule names for this user; nothing when no
// HRSProxy serves the user.
struct RouteFinding {
  CheckLine line;
  std::optional<std::string> address;
};

RouteFinding routeForThisUser(const std::string& file) {
  const std::string where = "Routing-Datei " + file;
  HrsProxyRoutes routes;
  if (base::Error error = readRoutesFile(file, routes)) {
    return {failed(where + ": " + error.Text() + ". Berichtigen Sie die Zeile und starten Sie den Dienst neu."), {}};
  }
  const std::size_t rules = routes.routes.size();
  const std::string parsed = where + " (" + std::to_string(rules) + (rules == 1 ? " Regel)" : " Regeln)");
  const platform::SessionLookupResult own = platform::CurrentSession();
  if (own.err) return {failed(parsed + ": die eigene Sitzung ist nicht zu ermitteln: " + own.err.Text()), {}};
  const std::optional<RouteMatch> match = matchRoute(routes.routes, own.session);
  if (!match) {
    return {failed(parsed + ": keine Regel passt für " + sessionText(own.session) +
                   ". Ergänzen Sie eine Regel für diese Sitzung (oder eine Regel * mit der Adresse für alle)."),
            {}};
  }
  return {passed(parsed + ": für " + sessionText(own.session) + " gilt Zeile " + std::to_string(match->route->line) +
                 ", " + match->route->text + ", HRSProxy " + match->address),
          match->address};
}

asio::awaitable<CheckLine> askVersion(const std::string& address) {
  const std::string where = "HRSProxy " + address;
  const Clock::time_point start = Clock::now();
  const ExchangeOutcome outcome =
      co_await exchangeWithHrsProxy(address, std::string(versionQuery), [](ExchangeStep) {}, {}, checkAnswerLimit);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  if (outcome.status != 200) {
    // The reason names the step; for 523 it quotes the message already.
    const std::string failure = outcome.reason.ends_with(outcome.message)
                                    ? outcome.reason
                                    : outcome.message + " (" + outcome.reason + ")";
    co_return failed(where + ": " + std::to_string(outcome.status) + " " + failure + ". " + adviceFor(outcome.status));
  }
  const std::string version = versionInAnswer(outcome.answer);
  if (version.empty()) {
    co_return failed(where + ": antwortet, aber ohne Versionsnummer (kein responsevalue). " + adviceFor(523));
  }
  co_return passed(where + ": antwortet mit Version " + shown(version) + " (in " + std::to_string(took.count()) + " ms)");
}

}  // namespace

asio::awaitable<std::vector<CheckLine>> checkHrsProxy(const Settings& settings) {
  std::vector<CheckLine> lines;
  std::optional<std::string> address = settings.hrsproxy;
  if (!settings.hrsproxy_routes.empty()) {
    RouteFinding route = routeForThisUser(settings.hrsproxy_routes);
    lines.push_back(std::move(route.line));
    address = std::move(route.address);
  }
  if (address) lines.push_back(co_await askVersion(*address));
  co_return lines;
}

}  // namespace service
