// service::listenFailureCause: why listening failed, in words an administrator acts on.
#include "service/start_failure.h"

#include "http/listen_address.h"

namespace service {

// Turns a failed listen into one German line that names its cause. listenFailureCause works out
// the port from the bind text, has the platform layer explain the error for that port, and passes
// the finding to causeText, which only puts it into words. Either function can return nothing, and
// then there is no cause to print.
std::optional<std::string> causeText(const platform::BindFailure& failure, std::uint16_t port, std::string_view host) {
  const std::string portText = "Port " + std::to_string(port);
  switch (failure.cause) {
    case platform::BindFailure::Cause::PortInUse: {
      std::string text = "Ursache: " + portText + " wird bereits von einem anderen Programm benutzt";
      if (failure.owner) {
        // An owner may be known by its process id alone; the line then reads ": unbekannt (PID
        // 812)".
        const std::string name = failure.owner->name.empty() ? "unbekannt" : failure.owner->name;
        text += ": " + name + " (PID " + std::to_string(failure.owner->id) + ")";
      }
      return text;
    }
    case platform::BindFailure::Cause::PortReserved:
      return "Ursache: " + portText +
             " liegt in einem vom System reservierten Portbereich"
             " (netsh int ipv4 show excludedportrange protocol=tcp); bitte einen Port außerhalb wählen";
    case platform::BindFailure::Cause::AddressNotLocal:
      return "Ursache: Die Adresse " + std::string(host) + " gehört zu keiner Netzwerkschnittstelle dieses Rechners";
    case platform::BindFailure::Cause::Unknown:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> listenFailureCause(const base::Error& error, std::string_view bind) {
  http::ListenEndpoint listen;
  http::HostPort parts;
  // Both address calls return an error that tests true on failure, so past this line `listen` and
  // `parts` are filled.
  if (!error.Cause() || http::resolveListenAddress(bind, listen) || http::splitHostPort(bind, parts)) return std::nullopt;
  const std::uint16_t port = listen.endpoint.port();
  return causeText(platform::ExplainBindFailure(error.Cause(), port), port, parts.host);
}

}  // namespace service
