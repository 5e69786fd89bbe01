// platform::compilerName, architectureName, osName: what this build is, from predefined macros.
#pragma once

#include <string_view>

namespace platform {

// Two steps are needed because # does not expand its argument: the outer macro expands __GNUC__
// to, say, 12, and this one then quotes it. Used directly, it would give the text "__GNUC__".
#define SELVANO_STRINGIFY_(x) #x
#define SELVANO_STRINGIFY(x) SELVANO_STRINGIFY_(x)

// "gcc 12.2.0", "clang 14.0.6", "msvc 1937".
constexpr std::string_view compilerName() {
#if defined(__clang__)
  // Clang is tested first because it commonly defines __GNUC__ too, or _MSC_VER on Windows, and
  // would otherwise be reported as one of those compilers.
  return "clang " SELVANO_STRINGIFY(__clang_major__) "." SELVANO_STRINGIFY(__clang_minor__) "." SELVANO_STRINGIFY(__clang_patchlevel__);
#elif defined(__GNUC__)
  return "gcc " SELVANO_STRINGIFY(__GNUC__) "." SELVANO_STRINGIFY(__GNUC_MINOR__) "." SELVANO_STRINGIFY(__GNUC_PATCHLEVEL__);
#elif defined(_MSC_VER)
  return "msvc " SELVANO_STRINGIFY(_MSC_VER);
#else
  return "unknown";
#endif
}

// "amd64", "386", "arm64", "arm".
constexpr std::string_view architectureName() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__arm__) || defined(_M_ARM)
  return "arm";
#else
  return "unknown";
#endif
}

// "windows", "linux", "darwin".
constexpr std::string_view osName() {
#if defined(_WIN32)
  return "windows";
#elif defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "darwin";
#else
  // Reached on other systems, such as the BSDs, so the build still succeeds there.
  return "unknown";
#endif
}

#undef SELVANO_STRINGIFY
#undef SELVANO_STRINGIFY_

}  // namespace platform
