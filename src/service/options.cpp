// service::parseOptions: the command-line options "hrsproxy", "hrsproxy-routes", "bind", "check" and "export-log".
#include "service/options.h"

#include <array>

#include "base/error.h"
#include "base/port.h"

namespace service {

namespace {

struct Option {
  std::string_view name;
  std::string Settings::*value = nullptr;  // a text option; its default is the one Settings starts with
  bool Settings::*flag = nullptr;          // or a switch: given alone it is on, or as =true or =false
  std::string_view usage;
  base::Error (*check)(std::string_view value) = nullptr;  // of a text option's value
};

base::Error anyText(std::string_view) { return {}; }

// The HRSProxy's address is otherwise tested when a request connects; a port number beyond
// 65535, though, the system's lookup would quietly take as another port.
base::Error portInRange(std::string_view address) {
  const std::string_view port = address.substr(address.rfind(':') + 1);
  if (address.find(':') != std::string_view::npos && base::isDigits(port) && !base::isPortNumber(port)) {
    return base::Error("port " + std::string(port) + " is not from 1 to 65535");
  }
  return {};
}

// In alphabetical order, as the usage summary lists them.
const std::array<Option, 5> options = {{
    {"bind", &Settings::http_bind, nullptr,
     "IP und Port des Proxy. 0.0.0.0 angeben, dass der Proxy von außen erreichbar ist.", anyText},
    {"check", nullptr, &Settings::check,
     "Prüft Logdatei, Port, HRSProxy und Dienst, statt den Proxy zu starten (Rückgabewert 0: alles in Ordnung)", nullptr},
    {"export-log", &Settings::export_log, nullptr,
     "Schreibt eine Kopie des Logs ohne XML-Inhalte (für den Support) in diese Datei, statt den Proxy zu starten", anyText},
    {"hrsproxy", &Settings::hrsproxy, nullptr, "IP und Port des HRSProxy", portInRange},
    {"hrsproxy-routes", &Settings::hrsproxy_routes, nullptr,
     "Datei mit Regeln, welcher HRSProxy die Anfragen jeder Sitzung bekommt (Terminalserver)", anyText},
}};

// Names match exactly, case included. Null sends parseOptions on to the help names before it
// reports an unknown option.
const Option* findOption(std::string_view name) {
  for (const Option& option : options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

OptionsResult invalid(std::string text) { return {OptionsOutcome::Invalid, std::move(text)}; }

}  // namespace

OptionsResult parseOptions(std::span<const std::string_view> args, Settings& settings) {
  while (!args.empty()) {
    const std::string_view arg = args.front();
    if (arg.size() < 2 || arg[0] != '-') break;
    args = args.subspan(1);
    const std::size_t dashes = arg[1] == '-' ? 2 : 1;
    if (arg == "--") break;
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return invalid("bad flag syntax: " + std::string(arg));
    }

    std::string_view value;
    const std::size_t equals = name.find('=');
    const bool valueGiven = equals != std::string_view::npos;
    if (valueGiven) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const Option* option = findOption(name);
    if (option == nullptr) {
      if (name == "h" || name == "help") return {OptionsOutcome::HelpRequested, ""};
      return invalid("flag provided but not defined: -" + std::string(name));
    }
    if (option->flag != nullptr) {
      if (!valueGiven || value == "true" || value == "1") {
        settings.*option->flag = true;
      } else if (value == "false" || value == "0") {
        settings.*option->flag = false;
      } else {
        return invalid("invalid boolean value \"" + std::string(value) + "\" for -" + std::string(name));
      }
      continue;
    }
    if (!valueGiven) {
      if (args.empty()) return invalid("flag needs an argument: -" + std::string(name));
      value = args.front();
      args = args.subspan(1);
    }
    if (base::Error bad = option->check(value)) {
      return invalid("invalid value \"" + std::string(value) + "\" for flag -" + std::string(name) + ": " + bad.Text());
    }
    settings.*option->value = value;
  }
  return {};
}

std::string usageText(std::string_view program) {
  const Settings defaults;
  std::string text = "Usage of " + std::string(program) + ":\n";
  for (const Option& option : options) {
    if (option.flag != nullptr) {
      text += "  -" + std::string(option.name) + "\n    \t" + std::string(option.usage) + "\n";
      continue;
    }
    const std::string& byDefault = defaults.*option.value;
    text += "  -" + std::string(option.name) + " string\n    \t" + std::string(option.usage);
    // An option that is off unless given has no default to show.
    if (!byDefault.empty()) text += " (default \"" + byDefault + "\")";
    text += "\n";
  }
  return text;
}

}  // namespace service
