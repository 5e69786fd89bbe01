// Tests of platform::ReadPolicyValue: on Windows (under Wine) against values this test writes
// into the policy key and removes again; elsewhere there is no policy. One test, so that no
// other test of the run sees the key it writes.
#include "platform/policy.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#include <string>
#endif

namespace {

// Neither an error nor a text is what an absent value looks like, which sets it apart from a value
// that is present but empty.
void expectNoValues() {
  for (const char* name : {"Bind", "HrsProxy", "HrsProxyRoutes"}) {
    const platform::PolicyValue value = platform::ReadPolicyValue(name);
    EXPECT_FALSE(value.err) << name << ": " << value.err.Text();
    EXPECT_FALSE(value.text) << name;
  }
}

#ifdef _WIN32

constexpr wchar_t kSubkey[] = L"Software\\Policies\\Selvano\\GKT Proxy";

// The policy key, created empty and deleted with its values at the end of the scope.
class PolicyKey {
 public:
  // Success shows only in key_, which created() tests. KEY_WOW64_64KEY picks the 64-bit registry
  // view, and creating, deleting and looking for the key must all name the same view.
  PolicyKey() {
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSubkey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key_,
                      nullptr);
  }
  ~PolicyKey() {
    if (key_ == nullptr) return;
    ::RegCloseKey(key_);
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kSubkey, KEY_WOW64_64KEY, 0);
  }
  // A copy would close the handle and delete the key a second time.
  PolicyKey(const PolicyKey&) = delete;
  PolicyKey& operator=(const PolicyKey&) = delete;

  bool created() const { return key_ != nullptr; }

  bool set(const wchar_t* name, DWORD type, const void* data, std::size_t size) {
    return ::RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)) ==
           ERROR_SUCCESS;
  }
  bool setText(const wchar_t* name, DWORD type, const std::wstring& text) {
    return set(name, type, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  }

 private:
  HKEY key_ = nullptr;
};

// Opens and never creates, so that asking leaves no key behind.
bool policyKeyExists() {
  HKEY existing = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSubkey, 0, KEY_READ | KEY_WOW64_64KEY, &existing) != ERROR_SUCCESS) {
    return false;
  }
  ::RegCloseKey(existing);
  return true;
}

TEST(Policy, ReadsTextsExpandedAndInUtf8AndRefusesOtherTypes) {
  // This must come before PolicyKey, whose destructor would delete a policy the machine really
  // has.
  if (policyKeyExists()) GTEST_SKIP() << "the policy key exists already; it is left alone";
  expectNoValues();

  PolicyKey key;
  ASSERT_TRUE(key.created());
  ASSERT_TRUE(key.setText(L"Bind", REG_SZ, L"127.0.0.1:7601"));
  ASSERT_TRUE(key.setText(L"HrsProxyRoutes", REG_EXPAND_SZ, L"%SystemRoot%\\R\u00fcckfall.txt"));
  ASSERT_TRUE(key.setText(L"HrsProxy", REG_SZ, L""));
  const char* systemRoot = std::getenv("SystemRoot");
  ASSERT_NE(systemRoot, nullptr);

  const platform::PolicyValue bind = platform::ReadPolicyValue("Bind");
  EXPECT_FALSE(bind.err) << bind.err.Text();
  EXPECT_EQ(bind.text, "127.0.0.1:7601");
  const platform::PolicyValue routes = platform::ReadPolicyValue("HrsProxyRoutes");
  EXPECT_FALSE(routes.err) << routes.err.Text();
  // U+00FC, one UTF-16 unit in the registry, arrives as the two bytes C3 BC. The literal is split
  // because the "c" of "ckfall" would otherwise be read as another digit of the hex escape.
  EXPECT_EQ(routes.text, std::string(systemRoot) + "\\R\xc3\xbc" "ckfall.txt");
  EXPECT_EQ(platform::ReadPolicyValue("HrsProxy").text, "") << "an empty value is a value";
  const platform::PolicyValue absent = platform::ReadPolicyValue("Other");
  EXPECT_FALSE(absent.err);
  EXPECT_FALSE(absent.text);

  const DWORD port = 7601;
  // Replaces the text stored under the same name, so only the type can explain the refusal.
  ASSERT_TRUE(key.set(L"Bind", REG_DWORD, &port, sizeof port));
  const platform::PolicyValue number = platform::ReadPolicyValue("Bind");
  EXPECT_FALSE(number.text);
  EXPECT_EQ(number.err.Text(),
            "HKLM\\Software\\Policies\\Selvano\\GKT Proxy\\Bind: not a text value (REG_SZ or REG_EXPAND_SZ)");
}

#else

TEST(Policy, NoneOutsideWindows) { expectNoValues(); }

#endif

}  // namespace
