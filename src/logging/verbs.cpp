// logging template verbs: names and the function verbs' parts of a name.
#include "logging/verbs.h"

#include "logging/panic.h"

namespace logging {

// The index found is the code itself, so fmtVerbs and the enum must keep the same order.
fmtVerb getFmtVerbByName(std::string_view name) {
  for (std::size_t i = 0; i < fmtVerbs.size(); ++i) {
    if (fmtVerbs[i] == name) return static_cast<fmtVerb>(i);
  }
  return fmtVerbUnknown;
}

// The result may be a view into name, which must outlive it.
std::string_view formatFuncName(fmtVerb verb, std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::string_view afterSlash = slash == std::string_view::npos ? name : name.substr(slash + 1);
  // Searching only after the last slash keeps points in directory names from splitting the name.
  // In "lib/store.Pool.Get" the split is at 9: package "lib/store", function "Pool.Get", short
  // forms "store" and "Get".
  std::size_t point = afterSlash.find('.');
  if (point == std::string_view::npos || point == 0) return "???";
  std::size_t split = (afterSlash.data() - name.data()) + point;
  std::string_view pkg = name.substr(0, split);
  std::string_view fun = name.substr(split + 1);
  switch (verb) {
    case fmtVerbLongpkg: return pkg;
    case fmtVerbShortpkg: return lastPathElement(pkg);
    case fmtVerbLongfunc: return fun;
    case fmtVerbShortfunc: {
      std::size_t last = fun.rfind('.');
      return last == std::string_view::npos ? fun : fun.substr(last + 1);
    }
    default: panic("unexpected func formatter");
  }
}

std::string_view lastPathElement(std::string_view path) {
#ifdef _WIN32
  auto slash = path.find_last_of("/\\");
#else
  auto slash = path.find_last_of('/');
#endif
  // A path that ends in a separator gives an empty view.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace logging
