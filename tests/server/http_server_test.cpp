#include "server/http_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

// A reply of a short head and `pieces` numbered pieces of 64 KiB written by its body;
// `written` counts the pieces the connection took.
StreamedReply piecesReply(int pieces, std::atomic<int>& written, std::atomic<bool>& stopped) {
  StreamedReply reply("HEAD\n");
  reply.body = [pieces, &written, &stopped](const ReplyWriter& write) {
    for (int i = 0; i < pieces; ++i) {
      if (!write(std::string(65536, static_cast<char>('a' + i % 26)))) {
        stopped = true;
        return;
      }
      ++written;
    }
  };
  return reply;
}

TEST_F(HttpServerTest, AStreamedBodyFollowsItsHeadAndStopsWhenTheClientLeaves) {
  std::atomic<int> written{0}, manyWritten{0};
  std::atomic<bool> stopped{false}, manyStopped{false};
  start([&](const HttpRequest& request) -> StreamedReply {
    if (request.target == "/few") return piecesReply(3, written, stopped);
    if (request.target == "/broken") {
      StreamedReply reply("BROKEN\n");
      reply.body = [](const ReplyWriter& write) {
        write("part");
        throw std::runtime_error("the result file went away");
      };
      return reply;
    }
    return piecesReply(4096, manyWritten, manyStopped);  // 256 MiB: more than socket buffers
  });
  std::string expected = "HEAD\n";
  for (char c : {'a', 'b', 'c'}) expected += std::string(65536, c);
  EXPECT_TRUE(sendRaw(server_.port(), "GET /few HTTP/1.0\r\n\r\n") == expected);
  EXPECT_FALSE(stopped);

  // A body that fails after its head cuts the reply short; the server goes on.
  EXPECT_EQ(sendRaw(server_.port(), "GET /broken HTTP/1.0\r\n\r\n"), "BROKEN\npart");

  // A client that reads a little and resets the connection: the body is told to stop.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(server_.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET /many HTTP/1.0\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  char start[5];
  ASSERT_EQ(::recv(fd, start, sizeof start, MSG_WAITALL), 5);
  EXPECT_EQ(std::string(start, 5), "HEAD\n");
  linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);

  // The server answers the next request in full once the dropped one has stopped.
  EXPECT_TRUE(sendRaw(server_.port(), "GET /few HTTP/1.0\r\n\r\n") == expected);
  EXPECT_TRUE(manyStopped);
  EXPECT_LT(manyWritten, 4096);
  EXPECT_EQ(written, 6);
  EXPECT_FALSE(stopped);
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
