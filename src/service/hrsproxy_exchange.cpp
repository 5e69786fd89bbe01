// service::exchangeWithHrsProxy: one XML request to the HRSProxy and its answer, as an outcome.
#include "service/hrsproxy_exchange.h"

#include <boost/asio/this_coro.hpp>

#include <array>
#include <charconv>
#include <cstdio>
#include <exception>
#include <utility>

#include "base/error.h"
#include "charsets/charsets.h"
#include "service/answer_text.h"
#include "service/hrsproxy_connection.h"

namespace service {

namespace {

ExchangeOutcome failure(std::int32_t status, std::string message, std::string reason) {
  ExchangeOutcome outcome;
  outcome.status = status;
  outcome.message = std::move(message);
  outcome.reason = std::move(reason);
  return outcome;
}

ExchangeOutcome answered(std::string answer) {
  ExchangeOutcome outcome;
  outcome.status = 200;
  outcome.message = "OK";
  outcome.answer = std::move(answer);
  return outcome;
}

ExchangeOutcome cut() {
  ExchangeOutcome outcome;
  outcome.cancelled = true;
  return outcome;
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

// The exchange's steps, each failure with its status; a cut shows here as a failed step.
boost::asio::awaitable<ExchangeOutcome> exchangeSteps(std::string_view address, std::string xml,
                                                      const std::function<void(ExchangeStep)>& announce,
                                                      const PeerCheck& check, std::chrono::seconds answerLimit) {
  const charsets::Converter* converter = charsets::GetConverter(charsets::ISO_8859_15);
  const charsets::EncodeResult latin1bytes = converter->Encode(xml);
  if (latin1bytes.err) {
    co_return failure(525, "Encoding into ISO_8859_15 failed",
                      "encoded: " + std::to_string(latin1bytes.count) + ", not: " + std::to_string(xml.size()) +
                          ", err: " + latin1bytes.err->Error());
  }
  // Only the encoded copy waits for the HRSProxy (a request may be 10 MB).
  std::string().swap(xml);
  const std::string requestLength = lengthField(latin1bytes.bytes.size());

  announce(ExchangeStep::Dialing);
  HrsProxyConnection conn(co_await boost::asio::this_coro::executor, answerLimit);  // closed when the exchange ends
  if (base::Error error = co_await conn.Connect(address)) co_return failure(520, "Connection failed", error.Text());
  if (check) {
    if (base::Error refused = co_await conn.CheckPeer(check)) co_return failure(520, "Connection failed", refused.Text());
  }
  if (base::Error error = co_await conn.Write(requestLength, latin1bytes.bytes)) {
    co_return failure(521, "Error writing request", error.Text());
  }
  announce(ExchangeStep::ReadingLength);
  std::array<char, lengthFieldSize> len_buf{};
  if (base::Error error = co_await conn.ReadLength(len_buf)) co_return failure(522, "Error reading length", error.Text());
  const std::string_view lengthText(len_buf.data(), len_buf.size());
  std::size_t length = 0;
  if (base::Error invalid = parseAnswerLength(lengthText, length)) {
    std::string err_msg = "Invalid length: " + std::string(lengthText) + " (" + invalid.Text() + ")";
    std::string reason = "read length: " + err_msg;
    co_return failure(523, std::move(err_msg), std::move(reason));
  }
  std::string msg_buf;
  if (base::Error error = co_await conn.ReadAnswer(length, msg_buf)) {
    co_return failure(524, "Error reading response", error.Text());
  }
  co_return answered(answerText(std::move(msg_buf)));
}

}  // namespace

boost::asio::awaitable<ExchangeOutcome> exchangeWithHrsProxy(std::string_view address, std::string xml,
                                                             const std::function<void(ExchangeStep)>& announce,
                                                             const PeerCheck& check,
                                                             std::optional<std::chrono::seconds> answerLimit) {
  ExchangeOutcome outcome;
  std::exception_ptr thrown;
  try {
    outcome = co_await exchangeSteps(address, std::move(xml), announce, check, answerLimit.value_or(hrsproxyAnswerLimit));
  } catch (...) {
    thrown = std::current_exception();
  }
  // A cut ends the step in progress with an error, or, when it came just as a step ended,
  // makes the next one throw: either way the cut is the outcome.
  const auto cancelled = (co_await boost::asio::this_coro::cancellation_state).cancelled();
  if (cancelled != boost::asio::cancellation_type::none) co_return cut();
  if (thrown) std::rethrow_exception(thrown);
  co_return outcome;
}

}  // namespace service
