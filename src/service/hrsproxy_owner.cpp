// service::checkHrsProxyOwner: whether a routed session's request may go to the account that answers at its HRSProxy's port.
#include "service/hrsproxy_owner.h"

#include <algorithm>

#include "service/name_pattern.h"

namespace service {

// Lets a request pass when it returns an empty error. A socket whose owner could not be found is
// refused first; a privileged owner or the session's own account passes next, and only then are
// the trusted names tried.
base::Error checkHrsProxyOwner(const platform::SocketOwnerResult& found, const platform::ClientSession& session,
                               const std::vector<std::string>& trusted) {
  if (found.err) return base::Error("owner: the HRSProxy's socket names no owner: " + found.err.Text());
  const platform::SocketOwner& owner = found.owner;
  if (owner.privileged || platform::IsSessionAccount(owner, session)) return {};
  const bool isTrusted = std::any_of(trusted.begin(), trusted.end(), [&owner](const std::string& name) {
    // An owner known only by its id matches no entry. The comparison ignores case where the
    // system's account names do.
    return !owner.user.empty() && NamePattern(name, platform::accountNamesIgnoreCase).Matches(owner.user);
  });
  if (isTrusted) return {};
  return base::Error("owner: the HRSProxy's socket belongs to user \"" + owner.user + "\" (" + owner.id +
                     "), neither the session's user nor a privileged or trusted account: nothing sent");
}

}  // namespace service
