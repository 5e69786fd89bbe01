// logging caller names: a captured function name in the form "package.Function".
#pragma once

#include <string>
#include <string_view>

namespace logging {

// Turns a compiler's function signature (std::source_location::function_name, e.g.
// "void service::requestHandler(http::ResponseWriter&, const http::Request&)") into the
// qualified form the caller verbs take apart: the outermost namespace is the package, nested classes and
// namespaces are point-separated ("service.Session.run"), and a function outside any
// namespace has the package "main" ("main.main"). Return types, parameter lists,
// qualifiers, template arguments, lambdas and anonymous namespaces are dropped, so a
// lambda inside main() names main.main. An empty signature gives "".
std::string QualifiedFuncName(std::string_view signature);

}  // namespace logging
