// http::FormValue: one field of a request's form, from the body and the query.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/request.h"

namespace http {

// The first value of the field `name`: values from a URL-encoded or multipart body come
// before those from the query. A body of any other content type, one that cannot be
// parsed, or one left unread for its size gives no values. nullopt when no value exists.
std::optional<std::string> FormValue(const Request& r, std::string_view name);

}  // namespace http
