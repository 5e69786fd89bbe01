// service::versionQuery and versionInAnswer: the HRSProxy's version query, as the dialog sends it, and its answer's version.
#pragma once

#include <string>
#include <string_view>

namespace service {

// The WCS request that asks the HRSProxy for its version: the same line that the dialog's
// test of the HRSProxy sends (frontend/src/apiversion_request.js).
inline constexpr std::string_view versionQuery =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<p:wcsrequest version=\"1.0.0\" xmlns:p=\"http://www.wilken.de/wcs/WcsRequestResponse\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://www.wilken.de/wcs/WcsRequestResponse request_schema.xsd\">"
    "<req_apiversion/>"
    "</p:wcsrequest>";

// The text of every element named responsevalue (with or without a namespace prefix),
// joined in document order, as the dialog reads the version; empty when there is none.
// A plain scan, not a parser: the dialog, not the self-check, judges whether the answer is
// well-formed.
std::string versionInAnswer(std::string_view answer);

}  // namespace service
