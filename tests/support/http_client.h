// A raw-socket HTTP client for tests: sends exact request bytes to 127.0.0.1 and returns
// the exact reply bytes, so tests can check the status line and the envelope byte by byte.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lemvara::testing {

struct HttpReply {
  std::string raw;   // every byte the server sent
  int status = 0;    // from the status line; 0 when there was none
  std::string head;  // status line and headers, without the empty line
  std::string body;  // what follows the empty line

  // A header's value (name matched without regard to case); "" when absent.
  std::string header(std::string_view name) const;
};

// Sends the bytes and reads until the server closes. Throws std::runtime_error when no
// connection can be made.
std::string sendRaw(int port, std::string_view request);

// Splits raw reply bytes into status, head and body (head lines may end in LF or CRLF).
HttpReply parseReply(std::string raw);

// A POST of a command as the front end sends it: the path "/cgi-bin/lemvara?<command>",
// this server's Host, a Content-Length, and any extra header lines ("Name: value").
std::string postRequest(int port, std::string_view command, std::string_view body,
                        const std::vector<std::string>& extraHeaders = {});
// A GET of the path with this server's Host.
std::string getRequest(int port, std::string_view path);

// The reply text carried by an envelope body ("<html><body>b'...'</body></html>"):
// the base64 between the quotes, decoded. Throws std::runtime_error for anything else.
std::string envelopeText(std::string_view body);

// A port on 127.0.0.1 that nothing listens on, with `freeBelow` ports under it free too.
int freePort(int freeBelow = 0);

}  // namespace lemvara::testing
