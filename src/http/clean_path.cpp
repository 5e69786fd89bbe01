// http::cleanPath: the canonical form of a request path.
#include "http/clean_path.h"

#include <vector>

namespace http {

std::string cleanPath(std::string_view path) {
  std::vector<std::string_view> elements;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view element = path.substr(start, end - start);
    if (element == "..") {
      if (!elements.empty()) elements.pop_back();
    } else if (!element.empty() && element != ".") {
      elements.push_back(element);
    }
    start = end + 1;
  }

  std::string clean;
  for (std::string_view element : elements) {
    clean += '/';
    clean += element;
  }
  // A trailing slash names a subtree, which the router treats apart: it stays.
  if (clean.empty() || path.ends_with('/')) clean += '/';
  return clean;
}

}  // namespace http
