#include "server/http_server.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "support/http_client.h"

namespace lemvara {
namespace {

using testing::freePort;
using testing::parseReply;
using testing::sendRaw;

// A server on a free port answering on its own thread until the test ends.
class HttpServerTest : public ::testing::Test {
 protected:
  void start(HttpServer::Handler handler) {
    ASSERT_TRUE(server_.bind(freePort())) << server_.error();
    thread_ = std::thread([this, handler] { server_.serve(handler); });
  }
  ~HttpServerTest() override {
    server_.shutdown();
    if (thread_.joinable()) thread_.join();
  }
  HttpServer server_;
  std::thread thread_;
};

TEST_F(HttpServerTest, HandsOverTheWholeBodyAndWritesTheReplyAsItStands) {
  start([](const HttpRequest& request) {
    if (request.target == "/fail") throw std::runtime_error("handler broke");
    return "RAW " + request.method + " " + request.target + " [" + request.body + "]";
  });
  const std::string body(200000, 'x');
  std::string request = "POST /a?b HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body + "ignored beyond the length";
  EXPECT_EQ(sendRaw(server_.port(), request), "RAW POST /a?b [" + body + "]");

  // A failing handler answers 500 for that request only.
  EXPECT_EQ(parseReply(sendRaw(server_.port(), "GET /fail HTTP/1.0\r\n\r\n")).status, 500);
  EXPECT_EQ(sendRaw(server_.port(), "GET /ok HTTP/1.0\n\n"), "RAW GET /ok []");
}

TEST_F(HttpServerTest, RefusesBadHeadsWithoutCallingTheHandler) {
  int calls = 0;
  start([&calls](const HttpRequest&) {
    ++calls;
    return std::string("called");
  });
  EXPECT_EQ(parseReply(sendRaw(server_.port(), "POST /x?a HTTP/1.0\r\nContent-Length: 1e3\r\n\r\n"))
                .status,
            400);
  EXPECT_EQ(parseReply(sendRaw(server_.port(), "GET / HTTP/1.0\r\nX: " +
                                                   std::string(kMaxHeadBytes, 'a') + "\r\n\r\n"))
                .status,
            431);
  EXPECT_EQ(sendRaw(server_.port(), "GET / HTTP/1.0\r\n\r\n"), "called");
  EXPECT_EQ(calls, 1);
}

TEST(HttpServer, APortInUseDoesNotBindAndShutdownEndsServing) {
  HttpServer first, second;
  const int port = freePort();
  ASSERT_TRUE(first.bind(port)) << first.error();
  EXPECT_FALSE(second.bind(port));
  EXPECT_NE(second.error().find("127.0.0.1:" + std::to_string(port)), std::string::npos)
      << second.error();
  EXPECT_FALSE(second.bind(0));
  EXPECT_FALSE(second.bind(70000));

  first.shutdown();  // asked before serving: serve() returns at once
  first.serve([](const HttpRequest&) { return std::string(); });
}

}  // namespace
}  // namespace lemvara
