// platform::ReadPolicyValue on Windows: HKLM\Software\Policies\Selvano\GKT Proxy.
#include "platform/policy.h"

#include <windows.h>

#include "platform/windows_text.h"

namespace platform {

namespace {

constexpr wchar_t kPolicySubkey[] = L"Software\\Policies\\Selvano\\GKT Proxy";

std::string valuePath(std::string_view name) { return std::string(kPolicyKey) + "\\" + std::string(name); }

}  // namespace

PolicyValue ReadPolicyValue(std::string_view name) {
  HKEY key = nullptr;
  LSTATUS status = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicySubkey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
  if (status == ERROR_FILE_NOT_FOUND) return {};
  if (status != ERROR_SUCCESS) return {std::nullopt, base::Error(std::string(kPolicyKey) + ": " + SystemErrorText(status))};

  const std::wstring valueName = WideText(name);
  // RegGetValue takes a REG_EXPAND_SZ as REG_SZ with its variables expanded, refuses every
  // other type, and guarantees the terminating zero. The value may grow between the two
  // calls: then the size is asked again.
  constexpr DWORD flags = RRF_RT_REG_SZ;
  PolicyValue result;
  for (;;) {
    DWORD bytes = 0;
    status = ::RegGetValueW(key, nullptr, valueName.c_str(), flags, nullptr, nullptr, &bytes);
    if (status != ERROR_SUCCESS) break;
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = ::RegGetValueW(key, nullptr, valueName.c_str(), flags, nullptr, text.data(), &bytes);
    if (status == ERROR_MORE_DATA) continue;
    if (status == ERROR_SUCCESS) result.text = Utf8Text(text.c_str());
    break;
  }
  ::RegCloseKey(key);
  if (status == ERROR_FILE_NOT_FOUND) return {};
  if (status == ERROR_UNSUPPORTED_TYPE) return {std::nullopt, base::Error(valuePath(name) + ": not a text value (REG_SZ)")};
  if (status != ERROR_SUCCESS) return {std::nullopt, base::Error(valuePath(name) + ": " + SystemErrorText(status))};
  return result;
}

}  // namespace platform
