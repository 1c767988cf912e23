// A small HTTP/1.0 server on 127.0.0.1, one request per connection. Connections are read
// and answered at the same time, each on a thread of its own, so that a connection a
// browser opened ahead of time and left silent keeps no page waiting; at most
// maxConnections are open at once, and a connection beyond them is answered 503 and
// closed. Each request is read whole (head and Content-Length body) within the request
// deadline, handed to the handler, and the handler's bytes are written back as they stand
// before the connection closes, so the handler owns the status line and every header. A
// large reply may come as a head and a body that writes itself to the connection piece by
// piece, so that it is never held whole in memory.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace lemvara {

struct HttpRequest {
  std::string method;   // "GET", "POST", ...
  std::string target;   // path and query as sent, e.g. "/cgi-bin/x?echoPage"
  std::string version;  // "HTTP/1.0", "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::size_t contentLength = 0;
  bool hasContentLength = false;
  std::string body;

  // The value of a header (name in lower case), or nullptr when absent.
  const std::string* header(std::string_view name) const;
};

// The outcome of reading a request head: the request without its body, or the HTTP
// status (400, 411, 413, 431) and reason that refuse it.
struct ParsedHead {
  std::optional<HttpRequest> request;
  int status = 0;
  std::string reason;
};

// Takes the next bytes of a reply to the connection; false when the client is gone and
// nothing more should be written.
using ReplyWriter = std::function<bool(std::string_view)>;

// The reply to a request: its first bytes, then, when there is one, a body that hands
// the rest to the writer in pieces, in order, and stops once the writer gives false.
struct StreamedReply {
  StreamedReply() = default;
  StreamedReply(std::string bytes) : head(std::move(bytes)) {}  // NOLINT: bytes are a reply
  StreamedReply(const char* bytes) : head(bytes) {}             // NOLINT

  std::string head;
  std::function<void(const ReplyWriter&)> body;
};

// Largest request head and body the server accepts.
inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// The largest request body: the setting LEMVARA_MAX_REQUEST_BYTES (default 256 MiB). A
// larger Content-Length is refused from the head alone, with 413 and a message naming
// the limit, before any of the body is read.
std::size_t maxBodyBytes();

// Parses a request head (the request line and headers, without the empty line that
// ends them). Line ends may be CRLF or LF. A Content-Length that is not a plain decimal
// number, or two that differ, is a 400; a chunked body is a 411; a body over the limit a 413.
ParsedHead parseRequestHead(std::string_view head);

// A complete plain reply: status line, Content-Type, Content-Length, and the body.
std::string plainReply(int status, std::string_view reason, std::string_view body,
                       std::string_view contentType = "text/plain; charset=utf-8");

class HttpServer {
 public:
  // Gives the raw reply bytes for a request; an empty reply (no head, no body) closes the
  // connection without an answer. A body runs after the head is sent; when it fails, the
  // connection closes with the reply cut short. The handler is called from several
  // connection threads at once and orders what must not run side by side itself.
  using Handler = std::function<StreamedReply(const HttpRequest&)>;

  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1 at the port and listens. A port in use fails (no SO_REUSEPORT);
  // false leaves the reason in error().
  bool bind(int port);
  int port() const { return port_; }
  const std::string& error() const { return error_; }

  // The longest a client may take to send its whole request, head and body, counted from
  // the moment the connection is accepted (default 30 seconds). A client that has sent
  // part of a request by then is answered 408, a silent one is closed without an answer:
  // trickling bytes cannot keep a connection open for longer.
  void setRequestTimeout(std::chrono::milliseconds timeout) { requestTimeout_ = timeout; }
  // The most connections open at once (default kDefaultMaxConnections, at least 1).
  void setMaxConnections(std::size_t count) { maxConnections_ = count < 1 ? 1 : count; }
  static constexpr std::size_t kDefaultMaxConnections = 64;

  // Accepts connections and answers each on a thread of its own until shutdown() is
  // called; then stops accepting, lets the requests in hand finish (replies still being
  // written get a few seconds more) and returns once every connection thread has ended.
  // Throws std::system_error when the listening socket fails.
  void serve(const Handler& handler);

  // Makes serve() return after the requests in hand, or at once when idle. Safe to call
  // from any thread and from a signal handler, before or during serve().
  void shutdown();

 private:
  using Clock = std::chrono::steady_clock;
  // One accepted connection and the thread that answers it; fd is -1 once closed.
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  enum class Wait { kReady, kStop, kTimeout };
  Wait waitReadable(int fd, int timeoutMs) const;
  Wait waitReadableUntil(int fd, Clock::time_point deadline) const;
  void answer(int client, const Handler& handler);
  // The reply to the request on the connection; "" when the client left, went silent or
  // the server is stopping.
  StreamedReply readAndHandle(int client, const Handler& handler);
  // Reads what the client sent next; kReady when bytes were added.
  Wait readMore(int client, std::string& buffer, std::size_t limit, Clock::time_point deadline);
  // Answers a connection beyond the cap with 503 and closes it, without a thread.
  void refuse(int client);
  // Joins the threads of the connections that have ended; all of them when `all`.
  void reap(bool all);
  // Ends serving: waits a little for the connections in hand, then cuts the rest.
  void finish();

  std::chrono::milliseconds requestTimeout_{30000};
  std::size_t maxConnections_ = kDefaultMaxConnections;
  std::mutex mutex_;  // guards the fds of connections_
  std::list<Connection> connections_;

  int listenFd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int port_ = 0;
  std::string error_;
};

}  // namespace lemvara
