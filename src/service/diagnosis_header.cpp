// service::diagnosisHeader: the HRSProxy, the session's user and the log file, as a form.
#include "service/diagnosis_header.h"

#include "service/hrsproxy_choice.h"
#include "service/request_guard.h"

namespace service {

namespace {

// Every byte but the unreserved ones percent-encoded, as encodeURIComponent does, so that
// decodeURIComponent reads it back whatever the path or name holds.
void appendEncoded(std::string& out, std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                            c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    }
  }
}

void appendField(std::string& form, std::string_view name, std::string_view value) {
  if (!form.empty()) form += '&';
  form += name;
  form += '=';
  appendEncoded(form, value);
}

}  // namespace

std::string diagnosisHeader(const http::Request& r, const Settings& settings) {
  if (checkRequestSource(r, settings.http_bind)) return {};
  std::string form;
  const HrsProxyChoice choice = chooseHrsProxy(settings, r.session);
  if (choice.address) appendField(form, "hrsproxy", *choice.address);
  if (settings.routes && r.session && !r.session->err) appendField(form, "user", r.session->session.user);
  appendField(form, "logfile", settings.logfile);
  return form;
}

}  // namespace service
