// logging template verbs: their codes and names, their default layouts, and the parts of a
// function name that the function verbs show.
#pragma once

#include <array>
#include <string_view>

#include "logging/time_pattern.h"

namespace logging {

// Verb codes: the position in fmtVerbs. 14 is "no such verb", 15 a literal part.
enum fmtVerb : int {
  fmtVerbTime, fmtVerbLevel, fmtVerbID, fmtVerbPid, fmtVerbProgram, fmtVerbModule,
  fmtVerbMessage, fmtVerbLongfile, fmtVerbShortfile, fmtVerbLongpkg, fmtVerbShortpkg,
  fmtVerbLongfunc, fmtVerbShortfunc, fmtVerbColor, fmtVerbUnknown, fmtVerbStatic,
};

inline constexpr std::array<std::string_view, 14> fmtVerbs = {
    "time",     "level",     "id",      "pid",      "program",  "module",    "message",
    "longfile", "shortfile", "longpkg", "shortpkg", "longfunc", "shortfunc", "color"};

inline constexpr std::array<std::string_view, 14> defaultVerbsLayout = {
    kDefaultTimeLayout, "s", "d", "d", "s", "s", "s", "s", "s", "s", "s", "s", "s", ""};

// The code of a verb name (matched exactly, case included), or fmtVerbUnknown.
fmtVerb getFmtVerbByName(std::string_view name);

// formatFuncName: the part of a qualified function name ("lib/store.Pool.Get") that one of
// the four function verbs shows, or "???" when the name has no point after its last slash.
// Any other verb stops the program ("panic: unexpected func formatter", exit status 2).
std::string_view formatFuncName(fmtVerb verb, std::string_view name);

// The last element of a path, after its last separator ('/', and '\' on Windows).
std::string_view lastPathElement(std::string_view path);

}  // namespace logging
