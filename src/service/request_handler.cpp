// service::requestHandler: POST /request, forwarding one XML request to the HRSProxy.
#include "service/request_handler.h"

#include <string>
#include <utility>

#include "http/form.h"
#include "logging/single_line.h"
#include "service/hrsproxy_choice.h"
#include "service/hrsproxy_exchange.h"
#include "service/hrsproxy_owner.h"
#include "service/reply.h"
#include "service/request_guard.h"
#include "service/service_log.h"
#include "service/xml_dump.h"

namespace service {

namespace {

Response failure(std::int32_t code, std::string message) {
  return Response{code, std::move(message), ""};
}

}  // namespace

// Every log line of a request comes from this function itself, so each names it; the
// exchange announces its steps to a lambda here.
boost::asio::awaitable<void> requestHandler(http::ResponseWriter& w, const http::Request& r, const Settings& settings,
                                            HrsProxyHealth& health) {
  log.Notice(" o Received incoming request");
  if (base::Error refused = checkRequestSource(r, settings.http_bind)) {
    log.Notice(" o Refused request from %s", logging::SingleLine(refused.Text()));
    w.WriteHeader(403);
    co_return writeResponse(w, failure(403, "Forbidden"));
  }
  if (r.method != "POST") co_return writeResponse(w, failure(405, "Invalid HTTP method (allowed: POST)"));

  std::string xml = http::FormValue(r, "xml").value_or("");
  // Each dump reaches a destination as one unit, so that concurrent requests' lines stay
  // out of it.
  log.LogTogether(logging::Level::DEBUG, logging::Entry(""), logging::Entry(requestDump.start),
                  logging::Entry("\n%s\n", xml), logging::Entry(requestDump.end));
  if (xml.empty()) co_return writeResponse(w, failure(400, "Missing field xml"));

  const HrsProxyChoice choice = chooseHrsProxy(settings, r.session);
  if (!choice.note.empty()) log.Debug("%s", logging::SingleLine(choice.note));
  if (!choice.address) co_return writeResponse(w, failure(520, "Connection failed"));  // nothing is sent anywhere
  const std::string& hrsproxy = *choice.address;
  const auto announce = [&hrsproxy](ExchangeStep step) {
    if (step == ExchangeStep::Dialing) log.Debug("Dialing to %s", hrsproxy);
    if (step == ExchangeStep::ReadingLength) log.Debug("Reading response length");
  };
  // A routed request reaches only a loopback socket of an account it may go to.
  PeerCheck check;
  if (choice.route != nullptr && settings.sessions != nullptr) {
    check = [&settings, &r, route = choice.route](const platform::TcpEndpoint& local, const platform::TcpEndpoint& remote) {
      return checkHrsProxyOwner(settings.sessions->OwnerOfServer(local, remote), r.session->session, route->trusted);
    };
  }
  ExchangeOutcome outcome = co_await exchangeWithHrsProxy(hrsproxy, std::move(xml), announce, check);
  if (outcome.cancelled) {
    // Nobody reads a reply now; the log must not claim one.
    co_return log.Notice(" o Request cut by the server's stop: no response written");
  }
  health.Note(hrsproxy, outcome.status, outcome.reason);
  if (outcome.status == 525) {
    log.log(logging::Level::CRITICAL, "%s", outcome.reason);
  } else if (outcome.status != 200) {
    // A failed step's reason goes to the log only; the reply keeps the step's fixed text.
    log.Debug("Exchange with %s failed at %s", hrsproxy, logging::SingleLine(outcome.reason));
  } else {
    log.LogTogether(logging::Level::DEBUG, logging::Entry(responseDump.start),
                    logging::Entry("\n%s\n", outcome.answer), logging::Entry(responseDump.end));
  }
  writeResponse(w, Response{outcome.status, std::move(outcome.message), std::move(outcome.answer)});
}

}  // namespace service
