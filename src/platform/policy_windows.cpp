// platform::ReadPolicyValue on Windows: HKLM\Software\Policies\Selvano\GKT Proxy.
#include "platform/policy.h"

#include <windows.h>

#include "platform/windows_text.h"

namespace platform {

namespace {

constexpr wchar_t kPolicySubkey[] = L"Software\\Policies\\Selvano\\GKT Proxy";

// A text value of the open key into `text`. RegGetValue takes a REG_EXPAND_SZ as REG_SZ with
// its variables expanded, refuses every other type, and guarantees the terminating zero. The
// value may grow between asking its size and reading it: then the size is asked again.
LSTATUS readText(HKEY key, const std::wstring& name, std::string& text) {
  constexpr DWORD flags = RRF_RT_REG_SZ;
  for (;;) {
    DWORD bytes = 0;
    LSTATUS status = ::RegGetValueW(key, nullptr, name.c_str(), flags, nullptr, nullptr, &bytes);
    if (status != ERROR_SUCCESS) return status;
    std::wstring wide(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    status = ::RegGetValueW(key, nullptr, name.c_str(), flags, nullptr, wide.data(), &bytes);
    if (status == ERROR_MORE_DATA) continue;
    if (status == ERROR_SUCCESS) text = Utf8Text(wide.c_str());
    return status;
  }
}

}  // namespace

PolicyValue ReadPolicyValue(std::string_view name) {
  HKEY key = nullptr;
  LSTATUS status = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicySubkey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
  if (status == ERROR_FILE_NOT_FOUND) return {};
  if (status != ERROR_SUCCESS) {
    return {std::nullopt, base::Error(std::string(kPolicyKey) + ": " + SystemErrorText(status))};
  }
  std::string text;
  status = readText(key, WideText(name), text);
  ::RegCloseKey(key);
  switch (status) {
    case ERROR_SUCCESS:
      return {std::move(text), {}};
    case ERROR_FILE_NOT_FOUND:
      return {};
    case ERROR_UNSUPPORTED_TYPE:
      return {std::nullopt, base::Error(PolicyValuePath(name) + ": not a text value (REG_SZ or REG_EXPAND_SZ)")};
    default:
      return {std::nullopt, base::Error(PolicyValuePath(name) + ": " + SystemErrorText(status))};
  }
}

}  // namespace platform
