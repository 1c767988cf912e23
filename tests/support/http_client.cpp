/*
 * Test helpers for raw HTTP over loopback: they build POST and GET requests and send them. They
 * read until the server closes, then split the reply into head, body and status and decode the
 * reply envelope. Requests are plain strings, so a test can also pass malformed ones through
 * sendRaw. freePort picks a port whose lower neighbours can also be bound.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/text.h"

namespace lemvara::testing {

namespace {

// Port 0 lets the kernel choose a port, which freePort relies on.
sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// True only if binding succeeded at that moment; the socket is closed at once.
bool canBind(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address = loopback(port);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// The name must match the whole text before the first colon, ignoring case. The first such line
// wins and its value is trimmed. A missing header and an empty value both give "".
std::string HttpReply::header(std::string_view name) const {
  for (const std::string& line : splitLines(head)) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < colon; ++i) {
      if (std::tolower(static_cast<unsigned char>(line[i])) !=
          std::tolower(static_cast<unsigned char>(name[i]))) {
        same = false;
      }
    }
    if (same) return trim(line.substr(colon + 1));
  }
  return "";
}

std::string sendRaw(int port, std::string_view request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  timeval timeout{60, 0};  // a guard against a hung server, not a measurement
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::string why = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("cannot connect to port " + std::to_string(port) + ": " + why);
  }
  while (!request.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a signal
    // that would end the test run.
    ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may refuse before reading everything
    request.remove_prefix(static_cast<std::size_t>(n));
  }
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    // A return of 0 means the server closed the connection. A negative value includes the
    // 60-second timeout, and whatever arrived before it is returned.
    if (n <= 0) break;
    reply.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

HttpReply parseReply(std::string raw) {
  HttpReply reply;
  reply.raw = std::move(raw);
  std::size_t crlf = reply.raw.find("\r\n\r\n"), lf = reply.raw.find("\n\n");
  // The earliest blank line wins, with either line ending. For "HTTP/1.1 200 OK\r\n\r\nx", the
  // head is the status line, the body is "x", and atoi after the first space gives 200.
  std::size_t end = std::min(crlf, lf);
  std::size_t skip = end == crlf ? 4 : 2;
  if (end == std::string::npos) {
    reply.head = reply.raw;
  } else {
    reply.head = reply.raw.substr(0, end);
    reply.body = reply.raw.substr(end + skip);
  }
  if (startsWith(reply.head, "HTTP/1.")) {
    std::size_t space = reply.head.find(' ');
    if (space != std::string::npos) reply.status = std::atoi(reply.head.c_str() + space + 1);
  }
  return reply;
}

std::string postRequest(int port, std::string_view command, std::string_view body,
                        const std::vector<std::string>& extraHeaders) {
  // The command is placed in the query string exactly as given.
  std::string request = "POST /cgi-bin/lemvara?" + std::string(command) + " HTTP/1.1\r\n";
  request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  request += "Content-Type: application/x-www-form-urlencoded\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  for (const std::string& line : extraHeaders) request += line + "\r\n";
  request += "\r\n";
  request += body;
  return request;
}

std::string getRequest(int port, std::string_view path) {
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\n\r\n";
}

std::string envelopeText(std::string_view body) {
  const std::string_view open = "<html><body>b'", close = "'</body></html>\n";
  if (!startsWith(body, open) || !endsWith(body, close) ||
      body.size() < open.size() + close.size()) {
    throw std::runtime_error("not a reply envelope: " + std::string(body.substr(0, 200)));
  }
  return base64Decode(body.substr(open.size(), body.size() - open.size() - close.size()));
}

// Each attempt takes a kernel-chosen port p and accepts it only if p minus freeBelow stays above
// 1024 and every port from p down to p minus freeBelow can be bound. For example, freeBelow 3 with
// p 40000 checks 40000 through 39997. The search stops after 200 attempts.
int freePort(int freeBelow) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    int port = ntohs(address.sin_port);
    bool ok = port - freeBelow > 1024;
    for (int p = port; ok && p >= port - freeBelow; --p) ok = canBind(p);
    if (ok) return port;
  }
  throw std::runtime_error("no free port found");
}

}  // namespace lemvara::testing
