// hrsproxy-standin: a stand-in for the HRSProxy, for the demo, the tests and the benchmarks.
//
// It reads one frame per connection (8 ASCII digits of length, then the request) and
// answers with one frame: a version in `responsevalue` for a request that holds
// `req_apiversion`, otherwise a WCS-like answer that echoes the request's size. Each
// connection runs on a thread of its own, so slow answers can overlap by the thousand.
//
//   hrsproxy-standin [--listen host:port] [--fault F] [--delay-ms N] [--answer-charset C]
//                    [--large-bytes N]
//
// --delay-ms N waits N milliseconds before answering. --fault F plays one failure:
//   refuse       bind the port without listening: connections are refused
//   close-early  read the request, close without answering
//   bad-length   answer with the length field "12ab5678"
//   short        announce more bytes than are sent, then close
//   slow         send the answer in small pieces with pauses between them
//   large        answer with 2,000,000 bytes, or with the --large-bytes given (at most
//                99,999,999, what the length field can announce)
// --answer-charset C answers in character set C, with a patient's name in `responsevalue`
// (umlauts, sharp s and the euro sign) instead of the request's size:
//   iso-8859-15  declared as ISO-8859-15 (the HRSProxy's own set)
//   undeclared   ISO-8859-15 bytes under a declaration without an encoding
//   windows-1252 declared as windows-1252, where the euro sign is 0x80
//   utf-8        declared as UTF-8
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "wcs_answer.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using hrsproxy::lengthField;
using hrsproxy::wcsResponse;

enum class Fault { None, Refuse, CloseEarly, BadLength, Short, Slow, Large };

// The answer's character set: its declaration's encoding (none when empty) and the bytes of
// the name "Müller-Lüdenscheidt, Jürgen; Straße 1; 25 €" in it.
struct AnswerCharset {
  std::string_view option;
  std::string_view declared;
  std::string_view name;
};

constexpr AnswerCharset answerCharsets[] = {
    {"iso-8859-15", "ISO-8859-15", "M\xFCller-L\xFC" "denscheidt, J\xFCrgen; Stra\xDF" "e 1; 25 \xA4"},
    {"undeclared", "", "M\xFCller-L\xFC" "denscheidt, J\xFCrgen; Stra\xDF" "e 1; 25 \xA4"},
    {"windows-1252", "windows-1252", "M\xFCller-L\xFC" "denscheidt, J\xFCrgen; Stra\xDF" "e 1; 25 \x80"},
    {"utf-8", "UTF-8",
     "M\xC3\xBCller-L\xC3\xBC" "denscheidt, J\xC3\xBCrgen; Stra\xC3\x9F" "e 1; 25 \xE2\x82\xAC"},
};

struct Options {
  std::string host = "127.0.0.1";
  std::string port = "7500";
  Fault fault = Fault::None;
  int delayMs = 0;
  const AnswerCharset* charset = nullptr;  // nothing: the plain ASCII answers
  std::size_t largeBytes = 2'000'000;
};

constexpr std::string_view usage =
    "usage: hrsproxy-standin [--listen host:port] "
    "[--fault refuse|close-early|bad-length|short|slow|large] [--delay-ms N] "
    "[--answer-charset iso-8859-15|undeclared|windows-1252|utf-8] [--large-bytes N]\n";
constexpr std::size_t maxAnswerSize = 99'999'999;

bool parseFault(std::string_view name, Fault& out) {
  static constexpr std::pair<std::string_view, Fault> names[] = {
      {"refuse", Fault::Refuse}, {"close-early", Fault::CloseEarly}, {"bad-length", Fault::BadLength},
      {"short", Fault::Short},   {"slow", Fault::Slow},              {"large", Fault::Large}};
  for (const auto& [text, fault] : names) {
    if (name == text) {
      out = fault;
      return true;
    }
  }
  return false;
}

bool parseOptions(int argc, char* argv[], Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string_view value = argv[i + 1];
    if (name == "--listen") {
      const std::size_t colon = value.rfind(':');
      if (colon == std::string_view::npos) return false;
      options.host = value.substr(0, colon);
      options.port = value.substr(colon + 1);
    } else if (name == "--fault") {
      if (!parseFault(value, options.fault)) return false;
    } else if (name == "--delay-ms") {
      options.delayMs = std::atoi(argv[i + 1]);
    } else if (name == "--answer-charset") {
      for (const AnswerCharset& charset : answerCharsets) {
        if (value == charset.option) options.charset = &charset;
      }
      if (options.charset == nullptr) return false;
    } else if (name == "--large-bytes") {
      options.largeBytes = std::strtoul(argv[i + 1], nullptr, 10);
      if (options.largeBytes > maxAnswerSize) return false;
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

std::string answerTo(std::string_view request, const Options& options) {
  if (options.fault == Fault::Large) {
    std::string answer = wcsResponse("");
    const std::size_t filler = options.largeBytes - std::min(options.largeBytes, answer.size());
    answer.insert(answer.find("</responsevalue>"), filler, 'x');
    return answer;
  }
  if (request.find("req_apiversion") != std::string_view::npos) return wcsResponse(hrsproxy::kVersion);
  if (options.charset != nullptr) return wcsResponse(options.charset->name, options.charset->declared);
  return wcsResponse("request of " + std::to_string(request.size()) + " bytes processed");
}

// Writes the answer frame as the fault asks; returns what the exchange line reports.
std::string sendAnswer(tcp::socket& socket, const std::string& answer, Fault fault) {
  error_code error;
  switch (fault) {
    case Fault::CloseEarly:
      return "closed without answering";
    case Fault::BadLength:
      asio::write(socket, asio::buffer(std::string_view("12ab5678")), error);
      return "sent the length 12ab5678";
    case Fault::Short: {
      const std::string frame = lengthField(answer.size()) + answer.substr(0, answer.size() / 2);
      asio::write(socket, asio::buffer(frame), error);
      return "sent " + std::to_string(answer.size() / 2) + " of " + std::to_string(answer.size()) + " bytes";
    }
    case Fault::Slow: {
      const std::string frame = lengthField(answer.size()) + answer;
      for (std::size_t at = 0; at < frame.size() && !error; at += 16) {
        asio::write(socket, asio::buffer(std::string_view(frame).substr(at, 16)), error);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return "trickled " + std::to_string(answer.size()) + " bytes";
    }
    default:
      asio::write(socket, asio::buffer(lengthField(answer.size()) + answer), error);
      return error ? "write failed: " + error.message() : "answered " + std::to_string(answer.size()) + " bytes";
  }
}

void serveExchange(tcp::socket socket, const Options& options, unsigned long number) {
  error_code error;
  char length[8];
  asio::read(socket, asio::buffer(length), error);
  const std::string_view text(length, sizeof length);
  if (error || text.find_first_not_of("0123456789") != std::string_view::npos) {
    std::printf("#%lu bad request frame\n", number);
    std::fflush(stdout);
    return;
  }
  const std::size_t size = std::stoul(std::string(text));
  std::string request(size, '\0');
  asio::read(socket, asio::buffer(request), error);
  if (error) {
    std::printf("#%lu request cut short\n", number);
    std::fflush(stdout);
    return;
  }
  if (options.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.delayMs));
  const std::string outcome = sendAnswer(socket, answerTo(request, options), options.fault);
  std::printf("#%lu request of %zu bytes: %s\n", number, size, outcome.c_str());
  std::fflush(stdout);
}

int refuseConnections(asio::io_context& context, const tcp::endpoint& endpoint) {
  tcp::acceptor bound(context);
  bound.open(endpoint.protocol());
  bound.set_option(tcp::acceptor::reuse_address(true));
  bound.bind(endpoint);
  std::printf("hrsproxy-standin holds %s:%u without listening: connections are refused\n",
              endpoint.address().to_string().c_str(), endpoint.port());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

int main(int argc, char* argv[]) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::cerr << usage;
    return 2;
  }
  try {
    asio::io_context context;
    const tcp::endpoint endpoint = *tcp::resolver(context).resolve(options.host, options.port).begin();
    if (options.fault == Fault::Refuse) return refuseConnections(context, endpoint);
    tcp::acceptor acceptor(context, endpoint);
    std::printf("hrsproxy-standin listening on %s:%u\n", endpoint.address().to_string().c_str(), endpoint.port());
    std::fflush(stdout);
    for (unsigned long number = 1;; ++number) {
      error_code error;
      tcp::socket socket = acceptor.accept(error);
      if (error) {  // out of descriptors, for instance: let running exchanges finish
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      std::thread(serveExchange, std::move(socket), std::cref(options), number).detach();
    }
  } catch (const std::exception& failure) {
    std::cerr << "hrsproxy-standin: " << failure.what() << "\n";
    return 1;
  }
}
