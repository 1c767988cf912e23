// The real server with many connections open at once, as a browser leaves them: silent
// connections opened ahead of time and slow clients hold no page's requests up, a client
// that trickles its request is cut off at the request deadline, and connections beyond
// the cap are refused with 503.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "server/http_server.h"
#include "core/text.h"
#include "support/server_process.h"

namespace lemvara::testing {
namespace {

// A client connection to 127.0.0.1 that the test drives byte by byte.
class Connection {
 public:
  explicit Connection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to the server");
    }
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // True while the server has neither sent anything nor closed the connection.
  bool openAndSilent() {
    char byte;
    ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  // Everything the server sends until it closes, waiting at most `limit` in all.
  std::string readAll(std::chrono::seconds limit) {
    timeval timeout{static_cast<time_t>(limit.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string out;
    char chunk[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
};

std::string hostLine(int port) {
  return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

// Sends the bytes one at a time, `gap` apart, on a thread of its own; stops at the end,
// when the server closes, or when told.
class Trickler {
 public:
  Trickler(Connection& connection, std::string bytes, std::chrono::milliseconds gap)
      : thread_([this, &connection, bytes = std::move(bytes), gap] {
          for (char c : bytes) {
            if (stop_ || !connection.send(std::string_view(&c, 1))) return;
            ++sent_;
            std::this_thread::sleep_for(gap);
          }
        }) {}
  ~Trickler() {
    stop_ = true;
    thread_.join();
  }
  std::size_t sent() const { return sent_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> sent_{0};
  std::thread thread_;
};

// The text of a command's reply, or "" when none came within 30 seconds.
std::string postWithin30s(int port, std::string_view command, std::string_view body) {
  Connection connection(port);
  if (!connection.send(postRequest(port, command, body))) return "";
  HttpReply reply = parseReply(connection.readAll(std::chrono::seconds(30)));
  return reply.status == 200 ? envelopeText(reply.body) : "";
}

// A ticket's final answer to "checkTicket", polled until it is no longer "PROCESSING".
std::string ticketOutcome(ServerProcess& server, const std::string& ticket) {
  for (int i = 0; i < 600; ++i) {
    std::string text = postWithin30s(server.port(), "checkTicket", "user=Standalone&ticket=" + ticket);
    if (text.rfind("PROCESSING", 0) != 0) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "still processing";
}

TEST(ConnectionsE2e, SilentAndTricklingConnectionsHoldNoPageUp) {
  ServerProcess server;
  const int port = server.port();
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 6; ++i) idle.push_back(std::make_unique<Connection>(port));
  // One client sends the head of a request and then trickles a header slowly; another
  // has sent its head and only part of its body.
  Connection slow(port);
  ASSERT_TRUE(slow.send("POST /cgi-bin/x?echoPage HTTP/1.1\r\n" + hostLine(port)));
  Trickler trickle(slow, "X-Slow: " + std::string(200, 'a'), std::chrono::milliseconds(50));
  Connection partBody(port);
  ASSERT_TRUE(partBody.send("POST /cgi-bin/x?echoPage HTTP/1.1\r\n" + hostLine(port) +
                            "Content-Length: 21\r\n\r\nhtml=par"));

  // The page's own requests: its file, immediate commands, and a ticket to its end.
  HttpReply page = server.get("/ProjectChooser.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(server.post("getprojectlist", "user=Standalone").text, "");
  EXPECT_EQ(server.post("echoPage", "html=answered").text, "answered");
  const std::string started = server.post("noSuchCommand", "user=Standalone").text;
  ASSERT_EQ(started.rfind("STARTED\t", 0), 0u) << started;
  const std::string outcome = ticketOutcome(server, started.substr(8));
  EXPECT_EQ(outcome.rfind("Error: ", 0), 0u) << outcome;
  EXPECT_NE(outcome.find("noSuchCommand"), std::string::npos) << outcome;

  // All of that was answered while the other connections were still open and waiting.
  for (auto& connection : idle) EXPECT_TRUE(connection->openAndSilent());
  EXPECT_TRUE(partBody.openAndSilent());
  EXPECT_TRUE(slow.openAndSilent());
  EXPECT_LT(trickle.sent(), 208u);  // the slow client had not finished its head

  // A slow client that finishes within the deadline gets its answer.
  ASSERT_TRUE(partBody.send("tly+sent+late"));
  HttpReply late = parseReply(partBody.readAll(std::chrono::seconds(30)));
  EXPECT_EQ(envelopeText(late.body), "partly sent late");
}

TEST(ConnectionsE2e, ACommandInHandHoldsNoPageOrTicketPollUp) {
  ServerProcess server;
  TempDir files;
  const std::string started = server.post("noSuchCommand", "user=Standalone").text;
  ASSERT_EQ(started.rfind("STARTED\t", 0), 0u) << started;

  // "fileText" of a named pipe stays in hand until the pipe is written and closed.
  const std::string fifo = files / "slow.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> answered{false};
  std::string slowText;
  std::thread slow([&] {
    slowText = server.post("fileText", "encoding=utf-8&fpath=" + percentEncode(fifo)).text;
    answered = true;
  });
  int writer = -1;  // opens once the server is reading the pipe
  for (int i = 0; i < 400 && writer < 0; ++i) {
    writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_GE(writer, 0);

  EXPECT_EQ(server.get("/ProjectChooser.html").status, 200);
  const std::string outcome = ticketOutcome(server, started.substr(8));
  EXPECT_EQ(outcome.rfind("Error: ", 0), 0u) << outcome;
  EXPECT_FALSE(answered);  // both were answered while the command was still in hand

  ASSERT_EQ(::write(writer, "late text", 9), 9);
  ::close(writer);
  slow.join();
  EXPECT_EQ(slowText, "late text");
}

TEST(ConnectionsE2e, AClientThatDoesNotSendItsRequestInTimeIsCutOff) {
  ServerOptions options;
  options.env = {{"LEMVARA_REQUEST_TIMEOUT_SECONDS", "2"}};
  ServerProcess server(options);
  const int port = server.port();

  // Trickling a byte every 50 ms would take 25 seconds to finish this head: well past the
  // deadline, though the connection is never silent for long.
  Connection slow(port);
  const std::string head = "GET /ProjectChooser.html HTTP/1.1\r\n" + hostLine(port) +
                           "X-Slow: " + std::string(400, 'a') + "\r\n\r\n";
  Connection silent(port);
  Connection partBody(port);
  ASSERT_TRUE(partBody.send("POST /cgi-bin/x?echoPage HTTP/1.1\r\n" + hostLine(port) +
                            "Content-Length: 20\r\n\r\nhtml=par"));
  std::string slowReply;
  {
    Trickler trickle(slow, head, std::chrono::milliseconds(50));
    slowReply = slow.readAll(std::chrono::seconds(60));
    EXPECT_LT(trickle.sent(), head.size());
  }
  HttpReply cut = parseReply(slowReply);
  EXPECT_EQ(cut.status, 408) << slowReply;
  EXPECT_EQ(parseReply(partBody.readAll(std::chrono::seconds(60))).status, 408);
  EXPECT_EQ(silent.readAll(std::chrono::seconds(60)), "");  // closed without an answer

  EXPECT_EQ(server.post("echoPage", "html=still+serving").text, "still serving");
}

TEST(ConnectionsE2e, ConnectionsBeyondTheCapAreRefusedUntilOneCloses) {
  ServerProcess server;
  const int port = server.port();
  std::vector<std::unique_ptr<Connection>> open;
  for (std::size_t i = 0; i < HttpServer::kDefaultMaxConnections; ++i) {
    open.push_back(std::make_unique<Connection>(port));
  }
  Connection extra(port);
  HttpReply refused = parseReply(extra.readAll(std::chrono::seconds(30)));
  EXPECT_EQ(refused.status, 503) << refused.raw;

  // Every slot is held: a command is refused too, and is answered once a slot is free.
  EXPECT_EQ(server.raw(postRequest(port, "echoPage", "html=x")).status, 503);
  open.pop_back();
  std::string text;
  for (int i = 0; i < 200 && text.empty(); ++i) {
    text = server.post("echoPage", "html=a+free+slot").text;
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(text, "a free slot");
  for (auto& connection : open) EXPECT_TRUE(connection->openAndSilent());

  // Stopping does not wait for the silent connections: they are closed and it ends.
  EXPECT_EQ(server.stop(), 0);
  const std::string out = server.output();
  EXPECT_EQ(out.substr(out.size() - 5), "DONE\n") << out;
  EXPECT_EQ(open.front()->readAll(std::chrono::seconds(30)), "");
}

}  // namespace
}  // namespace lemvara::testing
