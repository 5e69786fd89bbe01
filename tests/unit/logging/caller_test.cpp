// Tests of logging/caller: compiler signatures to "package.Function".
#include "logging/caller.h"

#include <gtest/gtest.h>

#include <source_location>
#include <string>

namespace probe {
// Turns the function signatures that compilers report into dotted "package.Function" names. One
// test uses fixed signature texts, the other what this compiler reports. For the latter, the
// helpers return source_location::current() from a free function, a method, a template, a lambda
// and the global namespace.
std::source_location requestHandler(int, const std::string&) { return std::source_location::current(); }
struct Session {
  std::source_location run() const { return std::source_location::current(); }
  // Called with 1.5, so T is double; GCC adds "[with T = double]" to such a signature, and none of
  // it may reach the name.
  template <class T>
  static std::source_location each(T) { return std::source_location::current(); }
};
inline std::source_location fromLambda() {
  // The location is taken inside the lambda, yet the expected name is that of the enclosing
  // function.
  return [] { return std::source_location::current(); }();
}
}  // namespace probe

std::source_location topLevelFunction() { return std::source_location::current(); }

namespace logging {
namespace {

TEST(QualifiedFuncName, FromSignatures) {
  // Return types, parameters, template arguments and qualifiers drop out and "::" becomes a dot,
  // so "service::Box<int>::Box()" gives "service.Box.Box". A function outside a named namespace
  // gets the package "main"; an anonymous namespace inside "service" simply disappears.
  struct Case {
    std::string_view signature, expected;
  } cases[] = {
      {"int main()", "main.main"},
      {"void service::requestHandler(http::ResponseWriter&, const http::Request&)",
       "service.requestHandler"},
      {"void service::writeResponse(http::ResponseWriter&, const service::Response&)",
       "service.writeResponse"},
      {"static void service::Session::run(int) const", "service.Session.run"},
      {"std::map<int, std::basic_string<char> > a::b::f(std::vector<int>)", "a.b.f"},
      {"const char* lib::name() noexcept", "lib.name"},
      {"auto service::each(T) [with T = int]", "service.each"},
      {"service::main()::<lambda(int)>", "service.main"},
      {"main()::<lambda()>", "main.main"},
      {"void {anonymous}::helper()", "main.helper"},
      {"void service::{anonymous}::helper()", "service.helper"},
      {"service::Box<int>::Box()", "service.Box.Box"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(QualifiedFuncName(c.signature), c.expected) << c.signature;
}

TEST(QualifiedFuncName, FromThisCompiler) {
  EXPECT_EQ(QualifiedFuncName(probe::requestHandler(1, "").function_name()), "probe.requestHandler");
  EXPECT_EQ(QualifiedFuncName(probe::Session().run().function_name()), "probe.Session.run");
  EXPECT_EQ(QualifiedFuncName(probe::Session::each(1.5).function_name()), "probe.Session.each");
  EXPECT_EQ(QualifiedFuncName(probe::fromLambda().function_name()), "probe.fromLambda");
  EXPECT_EQ(QualifiedFuncName(topLevelFunction().function_name()), "main.topLevelFunction");
}

}  // namespace
}  // namespace logging
