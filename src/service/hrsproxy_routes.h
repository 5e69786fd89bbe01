// service::HrsProxyRoutes: the routing file, which names the HRSProxy of each session on a shared machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/session_lookup.h"
#include "service/name_pattern.h"

namespace service {

// What a rule compares: a session's user name, its remote client's computer name or IP
// address, its id; or, for "*", nothing (every session matches).
enum class RouteAttribute { User, Client, Address, Session, Any };

// A piece of a rule's HRSProxy address: literal text, or a placeholder such as {user}
// that takes the session's value of that attribute.
struct AddressPiece {
  std::string text;
  std::optional<RouteAttribute> placeholder;
};

// One line of the file: "attribute pattern address", or "* address", either followed by
// "trusted=name,name" for the accounts besides the session's own (and privileged ones)
// that may run the HRSProxy at a loopback address, such as an HRSProxy's service account.
struct Route {
  RouteAttribute attribute = RouteAttribute::Any;
  NamePattern pattern;
  std::vector<AddressPiece> address;
  std::vector<std::string> trusted;
  int line = 0;
  std::string text;  // the rule as written, for the log
};

struct HrsProxyRoutes {
  std::string file;
  std::vector<Route> routes;  // in the file's order: the first that matches wins
};

// Reads the rules from the file's text. One rule per line, its fields separated by blanks
// or tabs; "#" starts a comment; blank lines, a UTF-8 byte order mark and CR LF line ends
// are allowed. An error names the first bad line: "line 3: unknown attribute ...".
base::Error parseRoutes(std::string_view text, std::vector<Route>& routes);

// Reads and parses the file. The error begins with the path, and names the bad line:
// "/etc/routes.txt, line 3: unknown attribute ...".
base::Error readRoutesFile(const std::string& path, HrsProxyRoutes& routes);

// The first rule that the session matches, with its address filled in. A rule whose
// address takes a placeholder that is empty for this session, or holds a character that
// no host name or address has, does not match.
struct RouteMatch {
  const Route* route = nullptr;
  std::string address;
};
std::optional<RouteMatch> matchRoute(const std::vector<Route>& routes, const platform::ClientSession& session);

}  // namespace service
