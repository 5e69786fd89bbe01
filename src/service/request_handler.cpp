// service::requestHandler: POST /request, forwarding one XML request to the HRSProxy.
#include "service/request_handler.h"

#include <boost/asio/this_coro.hpp>

#include <array>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "charsets/charsets.h"
#include "http/form.h"
#include "logging/single_line.h"
#include "service/answer_text.h"
#include "service/hrsproxy_choice.h"
#include "service/hrsproxy_connection.h"
#include "service/reply.h"
#include "service/request_guard.h"
#include "service/service_log.h"

namespace service {

namespace {

Response failure(std::int32_t code, std::string message) {
  return Response{code, std::move(message), ""};
}

// The request frame's "%08d"; it goes out before the payload in one gathered write.
std::string lengthField(std::size_t payloadSize) {
  std::array<char, lengthFieldSize + 1> length{};
  std::snprintf(length.data(), length.size(), "%08zu", payloadSize);
  return std::string(length.data(), lengthFieldSize);
}

// The answer's length: one optional sign and at least one decimal digit, nothing else.
// The error's text is the reason shown in the reply.
base::Error parseAnswerLength(std::string_view field, std::size_t& length) {
  std::string_view digits = field;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return base::Error("invalid syntax");
  }
  std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (negative && length != 0) return base::Error("negative length");
  return {};
}

}  // namespace

// Every log line of an exchange comes from this function itself, so each names it.
boost::asio::awaitable<void> requestHandler(http::ResponseWriter& w, const http::Request& r, const Settings& settings) {
  log.Notice(" o Received incoming request");
  if (base::Error refused = checkRequestSource(r, settings.http_bind)) {
    log.Notice(" o Refused request from %s", logging::SingleLine(refused.Text()));
    w.WriteHeader(403);
    co_return writeResponse(w, failure(403, "Forbidden"));
  }
  if (r.method != "POST") co_return writeResponse(w, failure(405, "Invalid HTTP method (allowed: POST)"));

  std::string xml = http::FormValue(r, "xml").value_or("");
  // Each dump reaches a destination as one unit, so that concurrent requests' lines stay
  // out of it.
  log.LogTogether(logging::Level::DEBUG, logging::Entry(""), logging::Entry("===== REQUEST XML START ====="),
                  logging::Entry("\n%s\n", xml), logging::Entry("===== REQUEST XML END ====="));
  if (xml.empty()) co_return writeResponse(w, failure(400, "Missing field xml"));

  const charsets::Converter* converter = charsets::GetConverter(charsets::ISO_8859_15);
  const charsets::EncodeResult latin1bytes = converter->Encode(xml);
  if (latin1bytes.err) {
    log.log(logging::Level::CRITICAL, "encoded: %d, not: %d, err: %s", latin1bytes.count, xml.size(),
            latin1bytes.err->Error());
    co_return writeResponse(w, failure(525, "Encoding into ISO_8859_15 failed"));
  }
  // Only the encoded copy waits for the HRSProxy (a request may be 10 MB).
  std::string().swap(xml);
  const std::string requestLength = lengthField(latin1bytes.bytes.size());

  const HrsProxyChoice choice = chooseHrsProxy(settings, r.session);
  if (!choice.note.empty()) log.Debug("%s", logging::SingleLine(choice.note));
  if (!choice.address) co_return writeResponse(w, failure(520, "Connection failed"));  // nothing is sent anywhere
  const std::string& hrsproxy = *choice.address;
  log.Debug("Dialing to %s", hrsproxy);
  // A failed step's reason goes to the log only; the reply keeps the step's fixed text.
  const auto failed = [&](const base::Error& reason, std::int32_t code, std::string message) {
    log.Debug("Exchange with %s failed at %s", hrsproxy, logging::SingleLine(reason.Text()));
    writeResponse(w, failure(code, std::move(message)));
  };
  HrsProxyConnection conn(co_await boost::asio::this_coro::executor);  // closed when the handler returns
  if (base::Error error = co_await conn.Connect(hrsproxy)) co_return failed(error, 520, "Connection failed");
  if (base::Error error = co_await conn.Write(requestLength, latin1bytes.bytes)) {
    co_return failed(error, 521, "Error writing request");
  }
  log.Debug("Reading response length");
  std::array<char, lengthFieldSize> len_buf{};
  if (base::Error error = co_await conn.ReadLength(len_buf)) co_return failed(error, 522, "Error reading length");
  const std::string_view lengthText(len_buf.data(), len_buf.size());
  std::size_t length = 0;
  if (base::Error invalid = parseAnswerLength(lengthText, length)) {
    const std::string err_msg = "Invalid length: " + std::string(lengthText) + " (" + invalid.Text() + ")";
    co_return failed(base::Error("read length: " + err_msg), 523, err_msg);
  }
  std::string msg_buf;
  if (base::Error error = co_await conn.ReadAnswer(length, msg_buf)) {
    co_return failed(error, 524, "Error reading response");
  }
  std::string answer = answerText(std::move(msg_buf));
  log.LogTogether(logging::Level::DEBUG, logging::Entry("===== RESPONSE XML START ====="),
                  logging::Entry("\n%s\n", answer), logging::Entry("===== RESPONSE XML END ====="));
  writeResponse(w, Response{200, "OK", std::move(answer)});
}

}  // namespace service
