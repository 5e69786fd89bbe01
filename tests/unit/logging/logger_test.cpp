// Tests of logging/logger and logging/record: ids, levels, messages, redaction, Fatal.
#include "logging/logger.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture.h"
#include "logging/backend.h"
#include "logging/formatter.h"
#include "logging/printf.h"
#include "logging/record.h"
#include "logging/startup.h"

namespace logging {
namespace {

using testing::CaptureBackend;

// Follows log calls from the logger down to the record that a backend receives, and tests records
// on their own where caching, copying or redaction matters. The fixture's tests install a
// capturing backend and inspect what arrived. The Record tests build records directly over local
// argument arrays, which a record changes in place when it redacts. The Fatal tests end the
// process, so they run as death tests and match the child's standard error.
constinit Logger testLog = MustGetLogger("selvano-gkt-proxy");

// Backend, levels and id counter are process-wide, so each test starts and ends with a reset. The
// reset afterwards matters to tests outside this fixture too: the Fatal tests expect the start-up
// backend.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    capture = std::make_shared<CaptureBackend>();
    leveled = SetBackend({capture});
  }
  void TearDown() override { Reset(); }

  std::shared_ptr<CaptureBackend> capture;
  std::shared_ptr<LeveledBackend> leveled;
};

// The numbers run from 0 for CRITICAL to 5 for DEBUG, so a larger number means a less severe
// level.
TEST(Level, Names) {
  const char* names[] = {"CRITICAL", "ERROR", "WARNING", "NOTICE", "INFO", "DEBUG"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(String(static_cast<Level>(i)), names[i]);
  EXPECT_EQ(ErrInvalidLogLevel().Text(), "logger: invalid log level");
}

// Ids are taken after the level check. Two refused calls followed by two accepted ones therefore
// give ids 1 and 2, and the counter stands at 2, not 4.
TEST_F(LoggerTest, FirstRecordHasIdOneAndDisabledCallsTakeNoId) {
  leveled->SetLevel(Level::NOTICE, "");
  testLog.Debug("not enabled %d", 1);
  testLog.Info("not enabled either");
  testLog.Notice("first");
  testLog.Notice("second");
  ASSERT_EQ(capture->records.size(), 2u);
  EXPECT_EQ(capture->records[0].id, 1u);
  EXPECT_EQ(capture->records[1].id, 2u);
  EXPECT_EQ(sequenceNo.load(), 2u);
}

TEST_F(LoggerTest, LevelOperationsLogAtTheirLevels) {
  testLog.Notice("n");
  testLog.Noticef("nf");
  testLog.Info("i");
  testLog.Debug("d");
  testLog.Debugf("df");
  testLog.log(Level::CRITICAL, "c %d", 1);
  ASSERT_EQ(capture->records.size(), 6u);
  Level expected[] = {Level::NOTICE, Level::NOTICE, Level::INFO, Level::DEBUG, Level::DEBUG,
                      Level::CRITICAL};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(capture->records[i].level, expected[i]);
  EXPECT_EQ(capture->records[5].message, "c 1");
  EXPECT_EQ(capture->records[0].module, "selvano-gkt-proxy");
}

// A call without values still goes through the formatter, so a literal percent sign must be
// doubled in the text.
TEST_F(LoggerTest, TextWithoutValuesIsStillAFormat) {
  testLog.Notice("100%% sure");
  testLog.Debug("");
  ASSERT_EQ(capture->records.size(), 2u);
  EXPECT_EQ(capture->records[0].message, "100% sure");
  EXPECT_EQ(capture->records[1].message, "");
}

TEST_F(LoggerTest, AnyValueType) {
  // A local type with nothing but an Error() method is accepted as a value, and its text comes
  // from that method.
  struct CharsetError {
    std::string Error() const { return "undefined: 0x151 in Latin-9/ISO-8859-15"; }
  };
  std::size_t count = 3;
  testLog.log(Level::CRITICAL, "encoded: %d, not: %d, err: %s", count, 12, CharsetError{});
  testLog.Notice("Writing response: %d (%s)\n", 520, std::string("Connection failed"));
  testLog.Info("%s => %s\n", std::string_view("static/x.js"), "text/js");
  testLog.Debug("%v %v %v %v", true, 1.5, -2, base::Error("e"));
  ASSERT_EQ(capture->records.size(), 4u);
  EXPECT_EQ(capture->records[0].message,
            "encoded: 3, not: 12, err: undefined: 0x151 in Latin-9/ISO-8859-15");
  EXPECT_EQ(capture->records[1].message, "Writing response: 520 (Connection failed)\n");
  EXPECT_EQ(capture->records[2].message, "static/x.js => text/js\n");
  EXPECT_EQ(capture->records[3].message, "true 1.5 -2 e");
}

TEST_F(LoggerTest, CallerIsTheCodeThatCalledTheLevelOperation) {
  testLog.Notice("x");
  ASSERT_EQ(capture->records.size(), 1u);
  // Looks for part of the name because compilers spell function_name() differently, some with the
  // full signature.
  EXPECT_NE(capture->records[0].function.find("TestBody"), std::string::npos)
      << capture->records[0].function;
}

// A level set for one module leaves other modules at theirs: "other" still accepts DEBUG.
TEST_F(LoggerTest, IsEnabledForAsksTheDefaultBackend) {
  leveled->SetLevel(Level::INFO, "selvano-gkt-proxy");
  EXPECT_TRUE(testLog.IsEnabledFor(Level::INFO));
  EXPECT_FALSE(testLog.IsEnabledFor(Level::DEBUG));
  EXPECT_TRUE(MustGetLogger("other").IsEnabledFor(Level::DEBUG));
}

class Secret : public Redactor {
 public:
  Arg Redacted() const override {
    ++calls;
    return Arg("******");
  }
  // Mutable because Redacted() is const. The tests read the count from the original object, which
  // works because an Arg refers to the Redactor instead of copying it.
  mutable int calls = 0;
};

TEST(Record, RedactorIsReplacedOnceAndTheMessageIsCached) {
  Secret secret;
  Arg args[] = {Arg("user"), Arg(secret)};
  Record record(1, {}, "m", Level::NOTICE, "%s:%s", args, std::source_location::current());
  EXPECT_EQ(record.Message(), "user:******");
  EXPECT_EQ(record.Message(), "user:******");
  EXPECT_EQ(secret.calls, 1);
  // Replaced in the shared list itself: a copy made before the message was built does not
  // ask the value again either.
  EXPECT_EQ(args[1].kind(), Arg::Kind::Text);
}

// The copy is made before any message exists, so sharing cannot come from copying a finished text.
// Whichever copy builds the message first serves the others: the value is asked once, and equal
// data addresses show a single stored text.
TEST(Record, ShallowCopiesShareTheValues) {
  Secret secret;
  Arg args[] = {Arg(secret)};
  Record record(1, {}, "m", Level::NOTICE, "%s", args, std::source_location::current());
  Record copy = record;
  EXPECT_EQ(copy.Message(), "******");
  EXPECT_EQ(record.Message(), "******");
  EXPECT_EQ(secret.calls, 1);
  // One message for all copies, the copies of copies among them: built once, held once.
  Record copyOfCopy = copy;
  EXPECT_EQ(copyOfCopy.Message().data(), record.Message().data());
  EXPECT_EQ(copy.Message().data(), record.Message().data());
}

TEST(Record, AMovedRecordKeepsItsOwnMessage) {
  Arg firstArgs[] = {Arg("first")};
  Arg secondArgs[] = {Arg("second")};
  // An optional keeps its value at one fixed address, so the second emplace builds a new record
  // exactly where the moved one used to be. A moved record that still relied on its old address
  // would then read "second".
  std::optional<Record> place;
  for (bool builtBeforeTheMove : {false, true}) {
    SCOPED_TRACE(builtBeforeTheMove ? "message built before the move" : "message built after it");
    place.emplace(1, Timestamp{}, "m", Level::NOTICE, "%s", firstArgs, std::source_location::current());
    if (builtBeforeTheMove) {
      EXPECT_EQ(place->Message(), "first");
    }
    Record moved(std::move(*place));
    // Another record in the place the first one left, as in a vector's old storage.
    place.emplace(2, Timestamp{}, "m", Level::NOTICE, "%s", secondArgs, std::source_location::current());
    EXPECT_EQ(moved.Message(), "first");
    EXPECT_EQ(place->Message(), "second");
  }
}

// A Redactor whose substitute is the next one in a chain; the last returns the text.
class Wrapper : public Redactor {
 public:
  // The inner Arg may refer to another Redactor, which must outlive this wrapper.
  explicit Wrapper(Arg inner) : inner(inner) {}
  Arg Redacted() const override { return inner; }
  Arg inner;
};

// A Redactor that stands for itself: a chain without end.
class Mirror : public Redactor {
 public:
  Arg Redacted() const override { return Arg(*this); }
};

TEST(Record, NestedRedactorsAreFollowedWithoutRecursion) {
  Secret secret;
  // The braces matter: with parentheses, Arg(secret) would be read as a parameter and once would
  // be declared as a function. The chain built here runs from thrice through twice and once to
  // secret, whose substitute is the plain text.
  Wrapper once(Arg{secret}), twice(Arg{once}), thrice(Arg{twice});
  Mirror mirror;
  struct Case {
    const char* name;
    Arg value;
    const char* message;
  } cases[] = {
      {"one Redactor in another", Arg(once), "[******]"},
      {"three deep", Arg(thrice), "[******]"},
      {"a Redactor that returns itself", Arg(mirror), "[%!s(logging.Redactor)]"},
  };
  for (const Case& c : cases) {
    // Building the message overwrites the array element with its substitute. Working on a copy
    // leaves c.value a Redactor for the direct call to the printer below.
    Arg args[] = {c.value};
    Record record(1, {}, "m", Level::NOTICE, "[%s]", args, std::source_location::current());
    EXPECT_EQ(record.Message(), c.message) << c.name;
    // The printer alone, without a record's substitution first, ends the same way.
    Arg direct[] = {c.value};
    EXPECT_EQ(Sprintf("[%s]", direct), c.message) << c.name;
  }
}

TEST(Redact, ChainsAreFollowedAsFarAsTheLimit) {
  std::vector<Wrapper> chain;  // chain[i] is i + 1 Redactors away from the text
  chain.reserve(kMaxRedactions + 1);  // the chain views its elements: they must not move
  chain.emplace_back(Arg("******"));
  while (chain.size() <= kMaxRedactions) chain.emplace_back(Arg(chain.back()));
  // Index kMaxRedactions - 1 needs exactly kMaxRedactions steps to reach the text. With a limit of
  // 3, chain[2] would still resolve and chain[3] would be one step too far, giving the error text
  // instead.
  Arg asFarAsTheLimit[] = {Arg(chain[kMaxRedactions - 1])};
  EXPECT_EQ(Sprintf("%v", asFarAsTheLimit), "******");
  Arg beyondTheLimit[] = {Arg(chain[kMaxRedactions])};
  EXPECT_EQ(Sprintf("%v", beyondTheLimit), "%!v(logging.Redactor)");
}

TEST(Record, FormattedIsCachedUnlessEmpty) {
  class Counting : public Formatter {
   public:
    base::Error Format(int, Record&, std::string& out) const override {
      ++calls;
      out += text;
      return {};
    }
    mutable int calls = 0;
    std::string text;
  } counting;
  Record record(1, {}, "m", Level::NOTICE, "x", {}, std::source_location::current());
  record.formatter = &counting;
  EXPECT_EQ(record.Formatted(0).Text(), "");
  EXPECT_EQ(record.Formatted(0).Text(), "");
  EXPECT_EQ(counting.calls, 2);  // an empty rendering is not cached
  counting.text = "line";
  Record other(2, {}, "m", Level::NOTICE, "x", {}, std::source_location::current());
  other.formatter = &counting;
  EXPECT_EQ(other.Formatted(0).Text(), "line");
  EXPECT_EQ(other.Formatted(0).Text(), "line");
  // Two calls for the empty renderings and one for "line"; the second request for "line" is
  // answered from the cache.
  EXPECT_EQ(counting.calls, 3);
}

// Fatal and Fatalf write through the start-up backend (standard error) and end at once.
TEST(LoggerDeathTest, FatalJoinsTextAndErrorWithoutSpace) {
  // A space goes between two values when neither is a string. The text here is one, so it needs
  // its own trailing blank; the numbers in the next test get a space between them.
  EXPECT_EXIT(testLog.Fatal("HTTP Serverfehler: ", base::Error("listen tcp: address in use")),
              ::testing::ExitedWithCode(1), "HTTP Serverfehler: listen tcp: address in use\n");
}

TEST(LoggerDeathTest, FatalPutsSpacesBetweenNumbers) {
  EXPECT_EXIT(testLog.Fatal(1, 2), ::testing::ExitedWithCode(1), " 1 2\n");
}

TEST(LoggerDeathTest, FatalWithoutValuesLogsAnEmptyMessage) {
  // The pattern matches the end of the time in the line's header, one blank and then the end of
  // the output, so the message must be empty.
  EXPECT_EXIT(testLog.Fatal(), ::testing::ExitedWithCode(1), ":..:.. \n$");
}

TEST(LoggerDeathTest, FatalfFormats) {
  EXPECT_EXIT(testLog.Fatalf("Static Lookup error%s", "x"), ::testing::ExitedWithCode(1),
              "Static Lookup errorx\n");
}

TEST(LoggerDeathTest, FatalSkipsCleanUp) {
  struct LoudOnExit {
    ~LoudOnExit() { std::fputs("destructor ran\n", stderr); }
  };
  // The object is static because exit() runs static destructors and atexit handlers but leaves
  // automatic objects alone. If Fatal ended the process that way, their output would follow "bye"
  // and the final $ would not match. The statement runs in a child process, so the handler is not
  // registered in the test process itself.
  EXPECT_EXIT(
      {
        static LoudOnExit loud;
        (void)loud;
        std::atexit([] { std::fputs("atexit ran\n", stderr); });
        testLog.Fatal("bye");
      },
      ::testing::ExitedWithCode(1), "bye\n$");
}

}  // namespace
}  // namespace logging
