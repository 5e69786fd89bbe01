// service::HrsProxyRoutes: the routing file, which names the HRSProxy of each session on a shared machine.
#include "service/hrsproxy_routes.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/ascii.h"
#include "base/port.h"
#include "base/utf8.h"

namespace service {

namespace {

// Turns the routing file's text into an ordered list of rules and picks one of them for a session.
// Parsing cuts a line into fields, checks the pattern and the address, and keeps the address as
// literal and placeholder pieces. Matching walks the rules in file order, compares the session's
// value and joins the pieces with that session's values. Whatever can be judged without a session
// fails while parsing, with the line's number; what depends on a session's values is judged at the
// match, where an unusable rule gives way to the next.
struct AttributeName {
  std::string_view name;
  RouteAttribute attribute;
};

// Serves both a rule's first field and the names inside braces. "*" is not here: parseRoute
// handles it before the lookup, and {*} is thus an unknown placeholder.
constexpr std::array<AttributeName, 4> attributeNames = {{
    {"user", RouteAttribute::User},
    {"client", RouteAttribute::Client},
    {"address", RouteAttribute::Address},
    {"session", RouteAttribute::Session},
}};

// The comparison is exact, so "User" is as unknown as a misspelt name.
std::optional<RouteAttribute> attributeNamed(std::string_view name) {
  for (const AttributeName& entry : attributeNames) {
    if (entry.name == name) return entry.attribute;
  }
  return std::nullopt;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The line's fields up to its comment.
std::vector<std::string_view> fields(std::string_view line) {
  // Without a "#", find gives npos and the whole line stays. A "#" cuts even inside a field:
  // "host:80#x" leaves "host:80".
  line = line.substr(0, line.find('#'));
  std::vector<std::string_view> found;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t start = line.find_first_not_of(" \t", i);
    if (start == std::string_view::npos) break;
    // The last field has no blank after it; min turns npos into the line's end.
    const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
    found.push_back(line.substr(start, end - start));
    i = end;
  }
  return found;
}

// Session ids are numbers and client addresses IP addresses: a pattern that holds anything
// else is a slip that would silently match nothing.
base::Error checkPattern(RouteAttribute attribute, std::string_view pattern) {
  if (attribute == RouteAttribute::Session && pattern.find_first_not_of("0123456789*") != std::string_view::npos) {
    return base::Error("session pattern " + quoted(pattern) + " can match no session id (digits and * only)");
  }
  if (attribute == RouteAttribute::Address &&
      pattern.find_first_not_of("0123456789abcdefABCDEF.:*") != std::string_view::npos) {
    return base::Error("address pattern " + quoted(pattern) + " can match no IP address");
  }
  return {};
}

base::Error badPort(std::string_view written) {
  return base::Error("HRSProxy address " + quoted(written) + " has no port from 1 to 65535");
}

// The port after the address's last ":": digits, which may come from placeholders.
base::Error checkPort(std::string_view written, const std::vector<AddressPiece>& pieces) {
  // pieces.size() stands for "no colon found yet" and also ends the search below.
  std::size_t portStart = pieces.size();
  std::size_t colon = std::string_view::npos;
  // Goes backwards so that the last colon counts, and looks at literal text only, since a
  // placeholder's value is unknown here.
  for (std::size_t i = pieces.size(); i-- > 0 && portStart == pieces.size();) {
    if (pieces[i].placeholder) continue;
    colon = pieces[i].text.rfind(':');
    if (colon != std::string::npos) portStart = i;
  }
  // A host needs something before the colon: ":8080" has piece 0 and colon 0 and is refused, while
  // "{client}:8080" has its colon at 0 too, but in piece 1.
  const bool hostGiven = portStart != pieces.size() && (portStart > 0 || colon > 0);
  if (!hostGiven) return base::Error("HRSProxy address " + quoted(written) + " is not host:port");
  std::string literalPort = pieces[portStart].text.substr(colon + 1);
  bool portFromPlaceholder = false;
  for (std::size_t i = portStart + 1; i < pieces.size(); ++i) {
    if (pieces[i].placeholder) {
      portFromPlaceholder = true;
    } else {
      literalPort += pieces[i].text;
    }
  }
  // Tested before placeholders are excused, so "host:8x{session}" fails while the file is read and
  // not at some session's match.
  if (literalPort.find_first_not_of("0123456789") != std::string::npos) return badPort(written);
  // The range is known only once the values are in; fillAddress tests it then.
  if (portFromPlaceholder) return {};
  if (!base::isPortNumber(literalPort)) return badPort(written);
  return {};
}

base::Error parseAddress(std::string_view written, std::vector<AddressPiece>& pieces) {
  for (std::size_t i = 0; i < written.size();) {
    const std::size_t open = written.find_first_of("{}", i);
    // Literal text up to the next brace or the end. For "h{user}:1" the rounds give "h", then
    // {user}, then ":1".
    if (open != i) {
      const std::size_t end = std::min(open, written.size());
      pieces.push_back({std::string(written.substr(i, end - i)), std::nullopt});
      i = end;
      continue;
    }
    // Here open equals i, which is below the size, so the index is valid.
    if (written[open] == '}') return base::Error("\"}\" without \"{\" in " + quoted(written));
    const std::size_t close = written.find('}', open);
    if (close == std::string_view::npos) return base::Error("\"{\" without \"}\" in " + quoted(written));
    const std::string_view name = written.substr(open + 1, close - open - 1);
    const std::optional<RouteAttribute> attribute = attributeNamed(name);
    if (!attribute) {
      return base::Error("unknown placeholder " + quoted(written.substr(open, close - open + 1)) +
                         " (known: {user}, {client}, {address}, {session})");
    }
    pieces.push_back({"", attribute});
    i = close + 1;
  }
  return checkPort(written, pieces);
}

constexpr std::string_view trustedPrefix = "trusted=";

// "trusted=a,b": account names, exact (no patterns), none empty.
base::Error parseTrusted(std::string_view field, std::vector<std::string>& trusted) {
  // A trailing comma leaves an empty rest, which the next round refuses as an empty name: "a,"
  // fails just as "a,,b" does.
  std::string_view names = field.substr(trustedPrefix.size());
  for (;;) {
    const std::size_t comma = std::min(names.find(','), names.size());
    const std::string_view name = names.substr(0, comma);
    if (name.empty() || name.find('*') != std::string_view::npos) {
      return base::Error(quoted(field) + " names no account, or a pattern (trusted=name,name)");
    }
    trusted.emplace_back(name);
    if (comma == names.size()) return {};
    names.remove_prefix(comma + 1);
  }
}

// A blank or comment line succeeds and leaves route.address empty, which is how parseRoutes
// recognises it.
base::Error parseRoute(std::string_view line, Route& route) {
  if (!base::utf8::isValid(line)) return base::Error("not UTF-8 text");
  std::vector<std::string_view> parts = fields(line);
  if (parts.empty()) return {};
  // Copied before the trusted field is taken off, so that route.text shows the rule with it.
  const std::vector<std::string_view> written = parts;
  // Taken off first, so the field counts below hold with or without it. A line of this field alone
  // falls through to the unknown attribute error.
  if (parts.size() > 1 && parts.back().starts_with(trustedPrefix)) {
    if (base::Error error = parseTrusted(parts.back(), route.trusted)) return error;
    parts.pop_back();
  }
  std::string_view address;
  // The attribute keeps its default, Any, so matchRoute does not consult the pattern.
  if (parts[0] == "*") {
    if (parts.size() != 2) return base::Error("\"*\" takes an HRSProxy address and nothing else");
    address = parts[1];
  } else {
    const std::optional<RouteAttribute> attribute = attributeNamed(parts[0]);
    if (!attribute) {
      return base::Error("unknown attribute " + quoted(parts[0]) + " (known: user, client, address, session, *)");
    }
    if (parts.size() != 3) return base::Error("expected: attribute, pattern, HRSProxy address");
    if (base::Error error = checkPattern(*attribute, parts[1])) return error;
    // Computer names ignore case everywhere; user names as the system's accounts do.
    const bool ignoreCase = *attribute == RouteAttribute::Client ||
                            (*attribute == RouteAttribute::User && platform::accountNamesIgnoreCase);
    route.attribute = *attribute;
    route.pattern = NamePattern(parts[1], ignoreCase);
    address = parts[2];
  }
  if (base::Error error = parseAddress(address, route.address)) return error;
  route.text = std::string(written[0]);
  for (std::size_t i = 1; i < written.size(); ++i) route.text += " " + std::string(written[i]);
  return {};
}

// Returns a reference into the session, which must outlive its use. Any would fall to the id, but
// does not get here: matchRoute tests for it first, and attributeNamed does not yield it.
const std::string& valueOf(RouteAttribute attribute, const platform::ClientSession& session) {
  switch (attribute) {
    case RouteAttribute::User:
      return session.user;
    case RouteAttribute::Client:
      return session.client;
    case RouteAttribute::Address:
      return session.address;
    default:
      return session.id;
  }
}

// A placeholder's value goes into a host name or port: letters, digits, dot, hyphen and
// underscore only, so that no client name can add a port or another host of its own.
bool fitsAddress(std::string_view value) {
  if (value.empty()) return false;
  for (const char c : value) {
    if (!base::ascii::isAlphanumeric(c) && c != '.' && c != '-' && c != '_') return false;
  }
  return true;
}

// A port that a placeholder filled in must still be a port: {session} 70000 gives no rule,
// never the port 70000 wraps around to.
bool hasValidPort(std::string_view address) { return base::isPortNumber(address.substr(address.rfind(':') + 1)); }

// Gives nothing as soon as one value does not fit, so a half-filled address is not returned.
std::optional<std::string> fillAddress(const std::vector<AddressPiece>& pieces, const platform::ClientSession& session) {
  std::string address;
  for (const AddressPiece& piece : pieces) {
    if (!piece.placeholder) {
      address += piece.text;
      continue;
    }
    const std::string& value = valueOf(*piece.placeholder, session);
    // An IPv6 address in {address} is refused here for its colons.
    if (!fitsAddress(value)) return std::nullopt;
    address += value;
  }
  // With "host:90{session}", id 12 gives port 9012, but id 1234 gives 901234 and no address.
  if (!hasValidPort(address)) return std::nullopt;
  return address;
}

// fopen, which takes the path in the same code page as the command line it came from.
base::Error readWholeFile(const std::string& path, std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return base::Error(std::strerror(errno));
  std::array<char, 4096> block;
  for (std::size_t read; (read = std::fread(block.data(), 1, block.size(), file)) != 0;) text.append(block.data(), read);
  // A read of 0 bytes means the end or a failure alike; ferror tells them apart and has to be
  // asked before the file is closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return base::Error(std::string("read error: ") + std::strerror(errno));
  return {};
}

}  // namespace

// Stops at the first bad line; the rules before it are already in routes, so a caller must heed
// the error.
base::Error parseRoutes(std::string_view text, std::vector<Route>& routes) {
  // Left in place, the mark would become part of the first field and make its attribute unknown.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int number = 0;
  while (!text.empty()) {
    // Counts blank and comment lines too, so that the number agrees with an editor's.
    ++number;
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // A last line without a line feed has end equal to the size; removing one more than that would
    // be undefined.
    text.remove_prefix(std::min(end + 1, text.size()));
    // fields() does not split at a carriage return, so it would stick to the last field.
    if (line.ends_with('\r')) line.remove_suffix(1);
    Route route;
    if (base::Error error = parseRoute(line, route)) {
      return base::Error("line " + std::to_string(number) + ": " + error.Text());
    }
    if (route.address.empty()) continue;  // blank or comment
    route.line = number;
    routes.push_back(std::move(route));
  }
  return {};
}

// An unreadable file leaves routes untouched; a bad line leaves the path and the earlier rules in
// it.
base::Error readRoutesFile(const std::string& path, HrsProxyRoutes& routes) {
  std::string text;
  if (base::Error error = readWholeFile(path, text)) return base::Error(path + ": " + error.Text());
  routes.file = path;
  if (base::Error error = parseRoutes(text, routes.routes)) {
    return base::Error(path + ", " + error.Text());
  }
  return {};
}

// The result points into routes, so the vector must stay alive and unchanged while the match is
// used.
std::optional<RouteMatch> matchRoute(const std::vector<Route>& routes, const platform::ClientSession& session) {
  for (const Route& route : routes) {
    if (route.attribute != RouteAttribute::Any && !route.pattern.Matches(valueOf(route.attribute, session))) continue;
    // A matching rule without a usable address does not end the search; a later "*" rule can still
    // serve the session.
    if (std::optional<std::string> address = fillAddress(route.address, session)) {
      return RouteMatch{&route, std::move(*address)};
    }
  }
  return std::nullopt;
}

}  // namespace service
