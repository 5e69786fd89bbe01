// platform, Windows: texts between the system's UTF-16 and the program's UTF-8, and the
// system's words for an error code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

std::wstring WideText(std::string_view utf8);

// A zero-terminated UTF-16 text as UTF-8.
std::string Utf8Text(const wchar_t* text);

// The system's text for an error code, without its trailing line break.
std::string SystemErrorText(DWORD code);

}  // namespace platform
