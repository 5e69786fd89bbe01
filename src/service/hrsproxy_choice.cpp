// service::chooseHrsProxy: the HRSProxy of a request, the one option or the routing file's rule for its session.
#include "service/hrsproxy_choice.h"

namespace service {

namespace {

std::string describeSession(const platform::ClientSession& session) {
  return "session user \"" + session.user + "\", client \"" + session.client + "\", id " + session.id;
}

}  // namespace

HrsProxyChoice chooseHrsProxy(const Settings& settings, const platform::SessionLookupResult* session) {
  if (!settings.routes) return {settings.hrsproxy, nullptr, ""};
  const HrsProxyRoutes& routes = *settings.routes;
  if (session == nullptr || session->err) {
    const std::string reason = session != nullptr ? session->err.Text() : "not looked up";
    return {std::nullopt, nullptr,
            "No HRSProxy for a connection without a session (" + reason + "): no rule of " + routes.file + " matches"};
  }
  const std::optional<RouteMatch> match = matchRoute(routes.routes, session->session);
  if (!match) {
    return {std::nullopt, nullptr,
            "No HRSProxy for " + describeSession(session->session) + ": no rule of " + routes.file + " matches"};
  }
  return {match->address, match->route,
          "HRSProxy for " + describeSession(session->session) + ": line " + std::to_string(match->route->line) + " of " +
              routes.file + ", " + match->route->text};
}

}  // namespace service
