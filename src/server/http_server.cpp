#include "server/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/settings.h"

namespace lemvara {

namespace {

// How long one send may wait for a client that does not read its reply.
constexpr int kSendTimeoutMs = 30000;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c <= ' ' || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
  }
  return true;
}

ParsedHead refuse(int status, std::string reason) {
  ParsedHead parsed;
  parsed.status = status;
  parsed.reason = std::move(reason);
  return parsed;
}

// False when the client went away (or stopped reading): nothing more to tell it.
// MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE; `flags` may add MSG_MORE
// while more of the reply follows, so that small pieces go out in full segments.
bool sendAll(int fd, std::string_view bytes, int flags = 0) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | flags);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Error";
  }
}

}  // namespace

const std::string* HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::size_t maxBodyBytes() {
  return settings::maxRequestBytes();
}

ParsedHead parseRequestHead(std::string_view head) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    std::size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    head.remove_prefix(end + 1);
  }
  if (lines.empty()) return refuse(400, "empty request");

  HttpRequest request;
  std::string_view requestLine = lines[0];
  std::size_t sp1 = requestLine.find(' ');
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || requestLine.find(' ', sp2 + 1) != std::string_view::npos) {
    return refuse(400, "malformed request line");
  }
  request.method = requestLine.substr(0, sp1);
  request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  request.version = requestLine.substr(sp2 + 1);
  if (!isToken(request.method) || request.target.empty() ||
      request.version.rfind("HTTP/", 0) != 0) {
    return refuse(400, "malformed request line");
  }

  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos || !isToken(lines[i].substr(0, colon))) {
      return refuse(400, "malformed header line");
    }
    std::string name = lower(lines[i].substr(0, colon));
    std::string value(trimSpaces(lines[i].substr(colon + 1)));
    if (name == "content-length") {
      if (value.empty() || value.size() > 18 ||
          value.find_first_not_of("0123456789") != std::string::npos) {
        return refuse(400, "malformed Content-Length");
      }
      std::size_t length = std::stoull(value);
      if (request.hasContentLength && length != request.contentLength) {
        return refuse(400, "conflicting Content-Length headers");
      }
      if (const std::size_t limit = maxBodyBytes(); length > limit) {
        return refuse(413, "the request body of " + std::to_string(length) +
                               " bytes is larger than the limit of " + std::to_string(limit) +
                               " bytes (LEMVARA_MAX_REQUEST_BYTES)");
      }
      request.contentLength = length;
      request.hasContentLength = true;
    } else if (name == "transfer-encoding") {
      return refuse(411, "a request body needs a Content-Length");
    }
    request.headers.emplace_back(std::move(name), std::move(value));
  }
  ParsedHead parsed;
  parsed.request = std::move(request);
  return parsed;
}

std::string plainReply(int status, std::string_view reason, std::string_view body,
                       std::string_view contentType) {
  std::string reply = "HTTP/1.0 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  reply += "Content-Type: " + std::string(contentType) + "\r\n";
  reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  reply += "Connection: close\r\n\r\n";
  reply += body;
  return reply;
}

HttpServer::HttpServer() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
}

HttpServer::~HttpServer() {
  if (listenFd_ >= 0) ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

bool HttpServer::bind(int port) {
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
  }
  auto fail = [&](const char* what) {
    error_ = std::string(what) + " 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    return false;
  };
  if (port < 1 || port > 65535) {
    errno = EINVAL;
    return fail("bind");
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return fail("socket");
  // Lets a restart take a port whose old connections linger in TIME_WAIT; a port that
  // another program listens on still fails to bind.
  int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return fail("bind");
  }
  if (::listen(listenFd_, 64) != 0) return fail("listen");
  port_ = port;
  error_.clear();
  return true;
}

void HttpServer::shutdown() {
  char byte = 'x';
  // write() is async-signal-safe; a full pipe already holds a stop request.
  [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &byte, 1);
}

HttpServer::Wait HttpServer::waitReadable(int fd, int timeoutMs) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "poll");
    if (fds[1].revents) return Wait::kStop;
    if (n == 0) return Wait::kTimeout;
    return Wait::kReady;
  }
}

HttpServer::Wait HttpServer::waitReadableUntil(int fd, Clock::time_point deadline) const {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return Wait::kTimeout;
  return waitReadable(fd, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
}

void HttpServer::serve(const Handler& handler) {
  if (listenFd_ < 0) throw std::logic_error("serve() before a successful bind()");
  for (;;) {
    Wait wait = waitReadable(listenFd_, -1);
    if (wait == Wait::kStop) break;
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EMFILE ||
          errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: give the open connections a moment to end.
        if (errno == EMFILE || errno == ENFILE) waitReadable(-1, 50);
        continue;
      }
      finish();
      throw std::system_error(errno, std::generic_category(), "accept");
    }
    reap(false);
    if (connections_.size() >= maxConnections_) {
      refuse(client);
      continue;
    }
    Connection& connection = connections_.emplace_back();
    connection.fd = client;
    try {
      connection.thread = std::thread([this, &connection, &handler] {
        try {
          answer(connection.fd, handler);
        } catch (...) {
          // A failing poll ends this connection only.
        }
        {
          std::lock_guard lock(mutex_);
          ::close(connection.fd);
          connection.fd = -1;
        }
        connection.done = true;
      });
    } catch (const std::system_error&) {
      // No thread to spare: the connection is refused like one beyond the cap.
      connections_.pop_back();
      refuse(client);
    }
  }
  finish();
}

void HttpServer::refuse(int client) {
  // Take what the client has sent already, so that the close does not reset the
  // connection before it has read the answer.
  char sink[4096];
  while (::recv(client, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  sendAll(client, plainReply(503, "Service Unavailable", "too many connections\n"), MSG_DONTWAIT);
  ::shutdown(client, SHUT_WR);
  ::close(client);
}

void HttpServer::reap(bool all) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (all || it->done) {
      if (it->thread.joinable()) it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void HttpServer::finish() {
  // Connections still reading a request see the stop at once; replies being written and
  // commands in hand get a few seconds, then their sockets are shut so that no client
  // holds the end of the program.
  const Clock::time_point grace = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    bool open = false;
    for (const Connection& connection : connections_) open = open || !connection.done;
    if (!open || Clock::now() >= grace) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard lock(mutex_);
    for (const Connection& connection : connections_) {
      if (connection.fd >= 0) ::shutdown(connection.fd, SHUT_RDWR);
    }
  }
  reap(true);
}

HttpServer::Wait HttpServer::readMore(int client, std::string& buffer, std::size_t limit,
                                      Clock::time_point deadline) {
  Wait wait = waitReadableUntil(client, deadline);
  if (wait != Wait::kReady) return wait;
  char chunk[65536];
  std::size_t room = std::min(sizeof chunk, limit);
  for (;;) {
    ssize_t n = ::recv(client, chunk, room, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Wait::kStop;  // the client left
    buffer.append(chunk, static_cast<std::size_t>(n));
    return Wait::kReady;
  }
}

void HttpServer::answer(int client, const Handler& handler) {
  timeval sendTimeout{kSendTimeoutMs / 1000, 0};
  ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
  StreamedReply reply = readAndHandle(client, handler);
  if (!reply.body) {
    sendAll(client, reply.head);
  } else if (sendAll(client, reply.head, MSG_MORE)) {
    // The last piece goes out with the FIN of the shutdown below.
    try {
      reply.body([client](std::string_view bytes) { return sendAll(client, bytes, MSG_MORE); });
    } catch (...) {
      // The head is gone already: the reply ends where the failure came, and the server
      // goes on with the next connection.
    }
  }
  // Tell the client we are done and let it close first, so that unread request bytes
  // do not turn the close into a reset that could swallow the reply. A client that
  // neither closes nor stops sending is closed after a couple of seconds.
  ::shutdown(client, SHUT_WR);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
  char sink[4096];
  while (waitReadableUntil(client, deadline) == Wait::kReady) {
    if (::recv(client, sink, sizeof sink, 0) <= 0) break;
  }
}

StreamedReply HttpServer::readAndHandle(int client, const Handler& handler) {
  const Clock::time_point deadline = Clock::now() + requestTimeout_;
  const std::string tooLarge = plainReply(431, reasonPhrase(431), "request head too large\n");
  const std::string tooSlow = plainReply(408, reasonPhrase(408), "request not sent in time\n");
  std::string buffer;
  std::size_t headEnd = std::string::npos, bodyStart = 0;
  while (headEnd == std::string::npos) {
    if (buffer.size() > kMaxHeadBytes) return tooLarge;
    Wait wait = readMore(client, buffer, kMaxHeadBytes + 1, deadline);
    if (wait == Wait::kTimeout && !buffer.empty()) return tooSlow;
    if (wait != Wait::kReady) return "";
    std::size_t crlf = buffer.find("\r\n\r\n"), lf = buffer.find("\n\n");
    if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) {
      headEnd = crlf;
      bodyStart = crlf + 4;
    } else if (lf != std::string::npos) {
      headEnd = lf;
      bodyStart = lf + 2;
    }
  }
  if (headEnd > kMaxHeadBytes) return tooLarge;
  ParsedHead parsed = parseRequestHead(std::string_view(buffer).substr(0, headEnd));
  if (!parsed.request) {
    return plainReply(parsed.status, reasonPhrase(parsed.status), parsed.reason + "\n");
  }
  HttpRequest& request = *parsed.request;
  // Reserved at its full length once, so the body is never copied while it grows.
  std::string body;
  body.reserve(request.contentLength);
  body.append(buffer, bodyStart);
  buffer = std::string();
  while (body.size() < request.contentLength) {
    Wait wait = readMore(client, body, request.contentLength - body.size(), deadline);
    if (wait == Wait::kTimeout) return tooSlow;
    if (wait != Wait::kReady) return "";
  }
  body.resize(request.contentLength);
  request.body = std::move(body);
  try {
    return handler(request);
  } catch (const std::exception& e) {
    // One failed request must not stop the server.
    return plainReply(500, "Internal Server Error", std::string(e.what()) + "\n");
  } catch (...) {
    return plainReply(500, "Internal Server Error", "unknown failure\n");
  }
}

}  // namespace lemvara
