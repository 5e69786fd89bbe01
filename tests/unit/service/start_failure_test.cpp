// Tests of service::causeText and listenFailureCause: the line after a failed listen.
#include "service/start_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

namespace {

using Cause = platform::BindFailure::Cause;

// One row of the table: the first fields describe a BindFailure, the last holds the sentence
// expected for it.
struct CauseCase {
  const char* name;
  Cause cause;
  int ownerId;             // 0: the system told no owner
  const char* ownerName;
  const char* line;        // nullptr: no line
};

TEST(CauseText, NamesWhatAnAdministratorCanActOn) {
  const CauseCase cases[] = {
      {"in use, owner known", Cause::PortInUse, 4242, "nginx.exe",
       "Ursache: Port 7501 wird bereits von einem anderen Programm benutzt: nginx.exe (PID 4242)"},
      {"in use, owner unknown", Cause::PortInUse, 0, "",
       "Ursache: Port 7501 wird bereits von einem anderen Programm benutzt"},
      // The system told the process id but no name (the process ended meanwhile).
      {"in use, name unknown", Cause::PortInUse, 17, "",
       "Ursache: Port 7501 wird bereits von einem anderen Programm benutzt: unbekannt (PID 17)"},
      {"reserved", Cause::PortReserved, 0, "",
       "Ursache: Port 7501 liegt in einem vom System reservierten Portbereich"
       " (netsh int ipv4 show excludedportrange protocol=tcp); bitte einen Port außerhalb wählen"},
      {"not local", Cause::AddressNotLocal, 0, "",
       "Ursache: Die Adresse 192.0.2.7 gehört zu keiner Netzwerkschnittstelle dieses Rechners"},
      {"unknown", Cause::Unknown, 0, "", nullptr},
  };
  for (const CauseCase& c : cases) {
    platform::BindFailure failure;
    failure.cause = c.cause;
    // The owner stays unset for id 0, so the rows tell a missing owner from an owner with an empty
    // name: id 17 with "" must still give "unbekannt (PID 17)".
    if (c.ownerId != 0) failure.owner = platform::ProcessInfo{c.ownerId, c.ownerName};
    // A std::string must not be built from a null pointer, so nullptr becomes nullopt here, which
    // also compares unequal to an empty line.
    const std::optional<std::string> expected = c.line ? std::optional<std::string>(c.line) : std::nullopt;
    EXPECT_EQ(service::causeText(failure, 7501, "192.0.2.7"), expected) << c.name;
  }
}

TEST(ListenFailureCause, NeedsTheSystemsErrorAndAnAddressThatResolves) {
  // Without the system's error (a malformed address) there is no cause to name.
  EXPECT_EQ(service::listenFailureCause(base::Error("listen tcp: address foo: missing port in address"), "foo"),
            std::nullopt);
#ifndef _WIN32
  // On POSIX systems the system category holds errno values, so these checks are left out on
  // Windows, where it holds the system's own codes. The address goes in with its port, but the
  // expected sentence names the host alone.
  const std::error_code notLocal(EADDRNOTAVAIL, std::system_category());
  EXPECT_EQ(service::listenFailureCause(base::Error("bind", notLocal), "192.0.2.7:7501"),
            "Ursache: Die Adresse 192.0.2.7 gehört zu keiner Netzwerkschnittstelle dieses Rechners");
  // A genuine system error that matches none of the known causes must give no line, even though
  // the address is well formed.
  const std::error_code refused(ECONNREFUSED, std::system_category());
  EXPECT_EQ(service::listenFailureCause(base::Error("bind", refused), "127.0.0.1:7501"), std::nullopt);
#endif
}

}  // namespace
