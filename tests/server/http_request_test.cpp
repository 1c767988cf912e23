/*
 * Checks parseRequestHead, which turns a request head without its closing blank line into a
 * request line, headers looked up by lower-case name, and a content length. A head it refuses
 * yields a status and a reason instead.
 */
#include <gtest/gtest.h>

#include "server/http_server.h"

namespace lemvara {
namespace {

// Header names match whatever their case, and the length value is read with its surrounding spaces
// trimmed.
TEST(ParseRequestHead, ReadsRequestLineHeadersAndLength) {
  ParsedHead parsed = parseRequestHead(
      "POST /cgi-bin/x?echoPage HTTP/1.1\r\nHost: 127.0.0.1:8001\r\nCONTENT-LENGTH:  10 \r\n"
      "Origin: http://127.0.0.1:8001");
  ASSERT_TRUE(parsed.request) << parsed.reason;
  EXPECT_EQ(parsed.request->method, "POST");
  EXPECT_EQ(parsed.request->target, "/cgi-bin/x?echoPage");
  EXPECT_EQ(parsed.request->version, "HTTP/1.1");
  EXPECT_TRUE(parsed.request->hasContentLength);
  EXPECT_EQ(parsed.request->contentLength, 10u);
  ASSERT_NE(parsed.request->header("host"), nullptr);
  EXPECT_EQ(*parsed.request->header("host"), "127.0.0.1:8001");
  EXPECT_EQ(*parsed.request->header("origin"), "http://127.0.0.1:8001");
}

// Bare line feeds are accepted, and with no Content-Length the length is zero.
TEST(ParseRequestHead, AcceptsBareLineFeedsAndNoLength) {
  ParsedHead parsed = parseRequestHead("GET /ProjectChooser.html HTTP/1.0\nHost: localhost:8001");
  ASSERT_TRUE(parsed.request) << parsed.reason;
  EXPECT_FALSE(parsed.request->hasContentLength);
  EXPECT_EQ(parsed.request->contentLength, 0u);
  EXPECT_EQ(*parsed.request->header("host"), "localhost:8001");
}

// Bad request lines, bad header syntax and bad lengths give 400, including the 23-digit length
// that cannot be read as a number. Chunked transfer gives 411, and a readable but too large length
// gives 413. Each refusal carries a reason.
TEST(ParseRequestHead, RefusesMalformedHeads) {
  struct Case {
    const char* head;
    int status;
  };
  const Case cases[] = {
      {"", 400},
      {"GET /\r\nHost: x", 400},
      {"GET  / HTTP/1.0", 400},
      {"GET / FTP/1.0", 400},
      {"POST /x?a HTTP/1.0\r\nContent-Length: abc", 400},
      {"POST /x?a HTTP/1.0\r\nContent-Length: -1", 400},
      {"POST /x?a HTTP/1.0\r\nContent-Length: 1 2", 400},
      {"POST /x?a HTTP/1.0\r\nContent-Length:", 400},
      {"POST /x?a HTTP/1.0\r\nContent-Length: 0x10", 400},
      {"POST /x?a HTTP/1.0\r\nContent-Length: 99999999999999999999999", 400},
      {"POST /x?a HTTP/1.0\r\nContent-Length: 5\r\nContent-Length: 6", 400},
      {"POST /x?a HTTP/1.0\r\nno colon here", 400},
      {"POST /x?a HTTP/1.0\r\nBad Name: 1", 400},
      {"POST /x?a HTTP/1.1\r\nTransfer-Encoding: chunked", 411},
      {"POST /x?a HTTP/1.0\r\nContent-Length: 999999999999", 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    ParsedHead parsed = parseRequestHead(c.head);
    EXPECT_FALSE(parsed.request);
    EXPECT_EQ(parsed.status, c.status);
    EXPECT_FALSE(parsed.reason.empty());
  }
}

// A repeated Content-Length is accepted only when the values agree; the differing pair above is
// refused.
TEST(ParseRequestHead, RepeatedEqualLengthsAreOneLength) {
  ParsedHead parsed =
      parseRequestHead("POST /x?a HTTP/1.0\r\nContent-Length: 5\r\nContent-Length: 5");
  ASSERT_TRUE(parsed.request) << parsed.reason;
  EXPECT_EQ(parsed.request->contentLength, 5u);
}

}  // namespace
}  // namespace lemvara
