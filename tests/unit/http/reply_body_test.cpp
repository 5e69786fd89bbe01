// Tests of http::ReplyBody through the ResponseWriter: owned, handed over and shared bytes.
#include "http/response_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Drives a ResponseWriter through its ways of taking bytes and compares data pointers as well as
// contents, to tell a handed-over or shared buffer from a copy. Appending afterwards must still
// give the joined text. Shared strings stay unchanged, and taking the body empties the writer.
TEST(ReplyBody, TakesOverTheFirstStringGivenUpAndAppendsTheRest) {
  // Long enough to live on the heap; a short string may sit inside the object, and moving it would
  // change data().
  std::string large(100'000, 'x');
  const char* const bytes = large.data();
  http::ResponseWriter w;
  w.WriteOwned(std::move(large));
  EXPECT_EQ(w.Body().data(), bytes) << "the body must be the string handed over, not a copy";
  w.WriteOwned(std::string("yz"));
  w.Write("!");
  EXPECT_EQ(w.Body(), std::string(100'000, 'x') + "yz!");
  EXPECT_EQ(w.Status(), 200);
}

TEST(ReplyBody, SharedBytesStayUnchangedWhenAReplyAppends) {
  const auto shared = std::make_shared<const std::string>("stored");
  http::ResponseWriter w;
  w.Write("replaced");
  // Replaces what was written before instead of appending to it.
  w.WriteShared(shared);
  EXPECT_EQ(w.Body().data(), shared->data());
  w.Write(" and more");
  EXPECT_EQ(w.Body(), "stored and more");
  EXPECT_EQ(*shared, "stored");
}

TEST(ReplyBody, TheReplyTakesTheBodyAndLeavesTheWriterEmpty) {
  const auto shared = std::make_shared<const std::string>("stored");
  http::ResponseWriter w;
  w.WriteShared(shared);
  const http::ReplyBody body = w.TakeBody();
  EXPECT_EQ(body.View().data(), shared->data());
  EXPECT_EQ(w.Body(), "");
}

}  // namespace
