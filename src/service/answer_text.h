// service::answerText: the HRSProxy's answer as UTF-8 text, for the reply and the log.
#pragma once

#include <string>
#include <string_view>

namespace service {

// The character set named by the encoding declaration at the start of an XML text
// (<?xml version="1.0" encoding="ISO-8859-15"?>), or an empty view when it names none.
std::string_view declaredEncoding(std::string_view xml);

// An answer that is valid UTF-8 is returned as it is, byte for byte. Any other answer is
// decoded into UTF-8 from the character set that its XML declaration names, when that set
// is one of the sixteen, and otherwise from ISO-8859-15, the set of the request frame. The
// HRSProxy answers in that set, and passing its bytes on undecoded would lose every letter
// beyond ASCII (patients' names among them) to the reply's replacement of invalid UTF-8.
std::string answerText(std::string answer);

}  // namespace service
