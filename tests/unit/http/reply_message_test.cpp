// Tests of http::makeReply and http::plainReply: headers, content type, length, connection.
#include "http/reply_message.h"

#include <boost/beast/http/write.hpp>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

namespace bhttp = boost::beast::http;

// Builds replies from a filled ResponseWriter and a small Request, then reads the resulting Beast
// message field by field. The request brings version, method and the unread-body mark, while the
// keep-alive wish is a separate argument of makeReply. The last test compares the text of
// replyHead with what Beast itself prints for the same header.
http::Request request(unsigned version = 11, std::string method = "GET") {
  http::Request r;
  r.method = std::move(method);
  r.version = version;
  return r;
}

TEST(ReplyMessage, KeepsTheHandlersHeadersAndAddsLengthAndDate) {
  http::ResponseWriter w;
  w.Header().set("X-Empty", "");
  w.Header().set("Content-Type", "application/json");
  w.WriteHeader(404);
  w.Write("{}");
  const http::Reply reply = http::makeReply(w, request(), true);
  EXPECT_EQ(reply.result_int(), 404u);
  // Indexing gives an empty string for a missing field too, so only find() shows that the empty
  // header was kept.
  ASSERT_NE(reply.find("X-Empty"), reply.end());
  EXPECT_EQ(reply["X-Empty"], "");
  EXPECT_EQ(reply[bhttp::field::content_type], "application/json");
  EXPECT_EQ(reply[bhttp::field::content_length], "2");
  EXPECT_FALSE(reply[bhttp::field::date].empty());
  EXPECT_EQ(reply.body().View(), "{}");
}

TEST(ReplyMessage, LabelsABodyWithoutContentType) {
  struct Case {
    std::string body;
    const char* type;
  };
  // An empty body counts as text; otherwise the bytes decide, so a leading "<html>" gives HTML and
  // control bytes give octet-stream. The last body needs its explicit length 3, because its first
  // byte is NUL.
  const Case cases[] = {
      {"", "text/plain; charset=utf-8"},
      {"Hallo", "text/plain; charset=utf-8"},
      {"<html><body>", "text/html; charset=utf-8"},
      {std::string("\0\1\2", 3), "application/octet-stream"},
  };
  for (const Case& c : cases) {
    http::ResponseWriter w;
    w.Write(c.body);
    EXPECT_EQ(http::makeReply(w, request(), true)[bhttp::field::content_type], c.type);
  }
}

TEST(ReplyMessage, AnEmptyContentTypeStaysEmpty) {
  http::ResponseWriter w;
  // A header set to the empty string still counts as set, so the "<html>" body must not bring in a
  // guessed type.
  w.Header().set("Content-Type", "");
  w.Write("<html>");
  const http::Reply reply = http::makeReply(w, request(), true);
  ASSERT_NE(reply.find(bhttp::field::content_type), reply.end());
  EXPECT_EQ(reply[bhttp::field::content_type], "");
}

TEST(ReplyMessage, HeadKeepsTheLengthButNotTheBytes) {
  http::ResponseWriter w;
  w.Write("12345");
  const http::Reply reply = http::makeReply(w, request(11, "HEAD"), true);
  // The length is that of the body a GET would get, 5 for "12345", although no bytes follow.
  EXPECT_EQ(reply[bhttp::field::content_length], "5");
  EXPECT_EQ(reply.body().View(), "");
}

TEST(ReplyMessage, DecidesWhetherTheConnectionStays) {
  struct Case {
    const char* name;
    unsigned version;
    bool requestKeepsAlive;
    bool bodyUnread;
    const char* handlerConnection;
    bool staysOpen;
    const char* connectionHeader;
  };
  // The keep-alive wish holds only while the body was read and the handler did not ask to close.
  // The header is left empty where staying open is the default of 1.1; a 1.0 client has to be told
  // "keep-alive".
  const Case cases[] = {
      {"1.1 default", 11, true, false, nullptr, true, ""},
      {"1.1 close", 11, false, false, nullptr, false, "close"},
      {"1.0 keep-alive", 10, true, false, nullptr, true, "keep-alive"},
      {"1.0 default", 10, false, false, nullptr, false, "close"},
      {"body unread", 11, true, true, nullptr, false, "close"},
      {"handler closes", 11, true, false, "close", false, "close"},
  };
  for (const Case& c : cases) {
    http::Request r = request(c.version);
    r.bodyUnread = c.bodyUnread;
    http::ResponseWriter w;
    if (c.handlerConnection) w.Header().set("Connection", c.handlerConnection);
    const http::Reply reply = http::makeReply(w, r, c.requestKeepsAlive);
    EXPECT_EQ(reply.keep_alive(), c.staysOpen) << c.name;
    EXPECT_EQ(reply[bhttp::field::connection], c.connectionHeader) << c.name;
    // The reply carries version 1.1 even when the request was 1.0.
    EXPECT_EQ(reply.version(), 11u) << c.name;
  }
}

TEST(ReplyMessage, PlainReplyClosesWithItsReason) {
  const http::Reply reply = http::plainReply(400);
  EXPECT_EQ(reply.result_int(), 400u);
  EXPECT_EQ(reply.body().View(), "400 Bad Request");
  EXPECT_FALSE(reply.keep_alive());
}

TEST(ReplyMessage, HeadIsWhatBeastsSerializerWritesBeforeTheBody) {
  for (const int status : {200, 301, 404, 431, 500, 520}) {
    http::ResponseWriter w;
    w.Header().set("Content-Type", "");
    // Two fields of one name and the empty Content-Type check that repeated and empty fields are
    // printed as Beast prints them.
    w.Header().set("X-Two", "a");
    w.Header().insert("X-Two", "b");
    w.WriteHeader(status);
    w.Write("body");
    const http::Reply reply = http::makeReply(w, request(10), true);
    std::ostringstream wire;
    // Streaming the base prints the header part alone, so "body" stays out of the comparison.
    wire << reply.base();
    EXPECT_EQ(http::replyHead(reply), wire.str()) << status;
  }
}

}  // namespace
