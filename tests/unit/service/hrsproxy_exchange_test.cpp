// Tests of service::exchangeWithHrsProxy against a fake HRSProxy on loopback: the request
// frame it sends, the status and message of each way the exchange can fail, the steps it
// announces, and a cut that ends it while it waits.
#include "service/hrsproxy_exchange.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using service::ExchangeOutcome;
using service::ExchangeStep;

// Hands an operation's error back as the first element of a tuple instead of throwing it, so
// serve() goes on past a peer that has closed.
constexpr auto asResult = asio::as_tuple(asio::use_awaitable);

// What the fake does with the one connection it takes.
enum class Behaviour {
  Reset,   // resets the connection before reading anything
  Answer,  // reads the whole request frame, sends `answer` and closes
  Hold,    // reads the whole request frame and never answers
};

// A fake HRSProxy on a free loopback port, served by the test's own io_context.
class FakeHrsProxy {
 public:
  // Port 0 lets the system choose a free port. The acceptor listens as soon as it is built, so a
  // client can connect before serve() has run. serve() works on this object, which must therefore
  // stay in place while the context runs.
  FakeHrsProxy(asio::io_context& context, Behaviour behaviour, std::string answer = "")
      : acceptor_(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), behaviour_(behaviour),
        answer_(std::move(answer)) {
    asio::co_spawn(context, serve(), asio::detached);
  }

  std::string Address() const { return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

  // The request frame as it arrived.
  std::string received;
  // Set only after `received` is complete, so a test that sees it true may read the frame.
  bool requestRead = false;

 private:
  asio::awaitable<void> serve() {
    auto [error, socket] = co_await acceptor_.async_accept(asResult);
    if (error) co_return;
    if (behaviour_ == Behaviour::Reset) {
      // Lingering for zero seconds makes close() send a reset instead of an orderly end of the
      // stream.
      socket.set_option(asio::socket_base::linger(true, 0));
      co_return socket.close();
    }
    std::string length(8, '\0');
    co_await asio::async_read(socket, asio::buffer(length), asResult);
    // The first eight bytes give the payload's size in decimal: "00000008" makes room for the
    // eight bytes that follow.
    std::string payload(std::stoul(length), '\0');
    co_await asio::async_read(socket, asio::buffer(payload), asResult);
    received = length + payload;
    requestRead = true;
    if (behaviour_ == Behaviour::Hold) {
      // Keeps the socket open for far longer than runUntil waits. Returning here would close it,
      // and the exchange would see a failed read instead of silence.
      asio::steady_timer forever(socket.get_executor(), 1h);
      co_await forever.async_wait(asResult);
    }
    // The socket closes when the coroutine ends, so an empty `answer` reaches the exchange as a
    // connection closed without a reply.
    co_await asio::async_write(socket, asio::buffer(answer_), asResult);
  }

  tcp::acceptor acceptor_;
  const Behaviour behaviour_;
  const std::string answer_;
};

// An address on which nothing listens: the port of an acceptor just closed.
std::string deadAddress(asio::io_context& context) {
  // The acceptor closes on return, which leaves a port number that was free a moment ago and that
  // nobody serves.
  tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
}

// One exchange, run on the test's thread until it ends (within a bound); `cancel`, if
// given, is the exchange's cancellation slot.
struct ExchangeRun {
  // Empty until the exchange ends, which is what the tests wait for.
  std::optional<ExchangeOutcome> outcome;
  std::vector<ExchangeStep> steps;
};

// Only queues the exchange; nothing happens until runUntil runs the context. The lambda captures
// nothing and takes address and xml by value, so the coroutine owns them after this function
// returns. `run` is held by reference and must outlive the exchange.
void startExchange(asio::io_context& context, const std::string& address, std::string xml, ExchangeRun& run,
                   asio::cancellation_slot cancel = {}) {
  const auto exchange = [](std::string address, std::string xml, ExchangeRun& run) -> asio::awaitable<void> {
    const std::function<void(ExchangeStep)> announce = [&run](ExchangeStep step) { run.steps.push_back(step); };
    run.outcome = co_await service::exchangeWithHrsProxy(address, std::move(xml), announce);
  };
  asio::co_spawn(context, exchange(address, std::move(xml), run), asio::bind_cancellation_slot(cancel, asio::detached));
}

// Runs the context in slices of at most 100 ms, so that `done` and the deadline are looked at even
// when no handler is ready. It does not say which of the two ended it, so callers check the
// outcome themselves.
void runUntil(asio::io_context& context, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < deadline) context.run_one_for(100ms);
}

struct FailureCase {
  const char* name;
  std::optional<Behaviour> fake;  // none: nothing listens
  std::string answer;
  std::string xml;
  std::int32_t status;
  std::string message;
  std::vector<ExchangeStep> steps;
};

// ReadingLength is announced only once the request is written, so a failure to connect or to write
// stops at Dialing.
const std::vector<ExchangeStep> upToDialing{ExchangeStep::Dialing};
const std::vector<ExchangeStep> upToLength{ExchangeStep::Dialing, ExchangeStep::ReadingLength};

TEST(HrsProxyExchangeTest, EachOutcomeHasItsStatusAndMessage) {
  // The length field is eight characters, sign included: "+0000004" announces 4 bytes. Five of the
  // eight are a failed read (522), while eight that form no valid length are 523. "00000010abc"
  // announces ten bytes and brings three, hence 524. The character C5 91 is U+0151, which ISO
  // 8859-15 lacks; encoding comes before dialing, so that case announces no step.
  const std::vector<FailureCase> cases = {
      {"answered", Behaviour::Answer, "00000004<ok>", "<a/>", 200, "OK", upToLength},
      {"a signed length", Behaviour::Answer, "+0000004<ok>", "<a/>", 200, "OK", upToLength},
      {"an empty answer", Behaviour::Answer, "00000000", "<a/>", 200, "OK", upToLength},
      {"a character outside the set", Behaviour::Answer, "00000000", "<a>\xC5\x91</a>", 525,
       "Encoding into ISO_8859_15 failed", {}},
      {"nothing listening", std::nullopt, "", "<a/>", 520, "Connection failed", upToDialing},
      // Larger than the socket buffers of both ends: the write itself meets the reset.
      {"a reset before the request is read", Behaviour::Reset, "", std::string(16 << 20, 'x'), 521,
       "Error writing request", upToDialing},
      {"closed without an answer", Behaviour::Answer, "", "<a/>", 522, "Error reading length", upToLength},
      {"closed after 5 bytes of the length", Behaviour::Answer, "00000", "<a/>", 522, "Error reading length",
       upToLength},
      {"a length that is no number", Behaviour::Answer, "12ab5678", "<a/>", 523,
       "Invalid length: 12ab5678 (invalid syntax)", upToLength},
      {"a negative length", Behaviour::Answer, "-0000001", "<a/>", 523, "Invalid length: -0000001 (negative length)",
       upToLength},
      {"an answer shorter than announced", Behaviour::Answer, "00000010abc", "<a/>", 524, "Error reading response",
       upToLength},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context context;
    // Stays empty for the case without a listener, which then dials deadAddress.
    std::optional<FakeHrsProxy> fake;
    if (c.fake) fake.emplace(context, *c.fake, c.answer);
    ExchangeRun run;
    startExchange(context, fake ? fake->Address() : deadAddress(context), c.xml, run);
    runUntil(context, [&run] { return run.outcome.has_value(); });
    ASSERT_TRUE(run.outcome);
    EXPECT_FALSE(run.outcome->cancelled);
    EXPECT_EQ(run.outcome->status, c.status);
    EXPECT_EQ(run.outcome->message, c.message);
    // The reason is filled in for each failure and empty on success.
    EXPECT_EQ(run.outcome->reason.empty(), c.status == 200) << run.outcome->reason;
    EXPECT_EQ(run.steps, c.steps);
  }
}

TEST(HrsProxyExchangeTest, TheRequestGoesOutInOneFrameInIso885915AndTheAnswerComesBackWhole) {
  asio::io_context context;
  // The six announced bytes are the four of "<b/>" and two euro signs; " and more" lies beyond
  // them and must not show up in the answer.
  FakeHrsProxy fake(context, Behaviour::Answer, "00000006<b/>\xA4\xA4 and more");
  ExchangeRun run;
  startExchange(context, fake.Address(), "<a>\xE2\x82\xAC</a>", run);  // the euro sign
  runUntil(context, [&run] { return run.outcome.has_value(); });
  ASSERT_TRUE(run.outcome);
  // The length counts encoded bytes: the euro sign shrinks from three bytes to one, so the frame
  // announces 3 + 1 + 4 = 8, not 10.
  EXPECT_EQ(fake.received, "00000008<a>\xA4</a>");
  EXPECT_EQ(run.outcome->status, 200);
  EXPECT_EQ(run.outcome->answer, "<b/>\xE2\x82\xAC\xE2\x82\xAC");
}

// The length field comes with the answer's first bytes; what follows them is read on.
TEST(HrsProxyExchangeTest, AnAnswerLargerThanItsFirstReadComesBackWhole) {
  // With the eight bytes of the length, the first two sizes make 4096 and 4097 bytes, either side
  // of a likely buffer boundary; the third needs many reads.
  for (const std::size_t size : {4088, 4089, 100'000}) {
    SCOPED_TRACE(size);
    asio::io_context context;
    std::string answer(size, 'y');
    // A different last byte marks where the answer ends.
    answer.back() = 'z';
    // Eight digits and the terminating null: 4088 becomes "00004088".
    char length[9];
    std::snprintf(length, sizeof length, "%08zu", size);
    FakeHrsProxy fake(context, Behaviour::Answer, length + answer + "after");
    ExchangeRun run;
    startExchange(context, fake.Address(), "<a/>", run);
    runUntil(context, [&run] { return run.outcome.has_value(); });
    ASSERT_TRUE(run.outcome);
    EXPECT_EQ(run.outcome->status, 200);
    EXPECT_EQ(run.outcome->answer, answer);
  }
}

TEST(HrsProxyExchangeTest, APortBeyond65535ReachesNoPortItWrapsAroundTo) {
  asio::io_context context;
  FakeHrsProxy fake(context, Behaviour::Answer, "00000004<ok>");
  const std::string address = fake.Address();
  const std::size_t colon = address.rfind(':');
  // Adding 65536 leaves the low 16 bits alone: port 50000 would become 115536, which cut to 16
  // bits is 50000 again, the port the fake listens on.
  const std::string wrapping = address.substr(0, colon + 1) + std::to_string(std::stoul(address.substr(colon + 1)) + 65536);
  ExchangeRun run;
  startExchange(context, wrapping, "<a/>", run);
  runUntil(context, [&run] { return run.outcome.has_value(); });
  ASSERT_TRUE(run.outcome);
  EXPECT_EQ(run.outcome->status, 520);
  EXPECT_EQ(run.outcome->reason, "lookup: invalid port " + wrapping.substr(colon + 1));
  // Shows that the fake was not reached by way of the wrapped port.
  EXPECT_FALSE(fake.requestRead);
}

TEST(HrsProxyExchangeTest, ACutWhileTheHrsProxyHoldsTheRequestIsAnOutcomeOfItsOwn) {
  asio::io_context context;
  FakeHrsProxy fake(context, Behaviour::Hold);
  asio::cancellation_signal cut;
  ExchangeRun run;
  startExchange(context, fake.Address(), "<a/>", run, cut.slot());
  // The fake sets one condition and the exchange the other, in no fixed order. Both must hold, or
  // the cut could land before the exchange waits for the length.
  runUntil(context, [&] { return fake.requestRead && run.steps == upToLength; });
  ASSERT_FALSE(run.outcome);
  // Emitted on the thread that runs the context, between two runs, so it cannot race with the
  // exchange's handlers.
  cut.emit(asio::cancellation_type::terminal);
  runUntil(context, [&run] { return run.outcome.has_value(); });
  ASSERT_TRUE(run.outcome);
  EXPECT_TRUE(run.outcome->cancelled);
}

}  // namespace
