// service::CheckLine: one line of the self-check's report.
#pragma once

#include <string>

namespace service {

// What one check found: the subject and its finding ("Logdatei C:\...: lässt sich
// öffnen und schreiben"), and for a failure the cause and what to do.
struct CheckLine {
  bool passed = false;
  std::string text;
};

inline CheckLine passed(std::string text) { return {true, std::move(text)}; }
inline CheckLine failed(std::string text) { return {false, std::move(text)}; }

}  // namespace service
