// The hosted entry build/lemvara-cgi run as a web server runs it: one process per request
// with the CGI variables, over a storage root. A client keeps the session cookie that a
// "login" or "register" reply sets, and sends it back in HTTP_COOKIE, as a browser does.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lemvara::testing {

struct CgiReply {
  int status = -1;
  std::string headers;  // the header lines before the empty line, each ended by "\n"
  std::string text;     // the reply text in the envelope ("" when there is none)
};

class CgiClient {
 public:
  // Requests go to the storage root `storage` (LEMVARA_STORAGE); `env` adds or replaces
  // variables (LEMVARA_* settings, HTTPS, REMOTE_ADDR).
  explicit CgiClient(std::string storage,
                     std::vector<std::pair<std::string, std::string>> env = {});

  // One request; the Content-Length is the body's unless given.
  CgiReply request(const std::string& method, const std::string& query, const std::string& body,
                   std::optional<std::string> length = std::nullopt);
  // A POST; the reply text. A session cookie set by the reply is kept for later requests.
  std::string post(const std::string& command, const std::string& body);

  // The session cookie sent with every request ("" for none).
  const std::string& cookie() const { return cookie_; }
  void setCookie(std::string cookie) { cookie_ = std::move(cookie); }

 private:
  std::string storage_;
  std::vector<std::pair<std::string, std::string>> env_;
  std::string cookie_;
};

// The value of the lemvara_session cookie that the Set-Cookie line among the headers
// sets; nullopt when none does.
std::optional<std::string> sessionCookieSet(const std::string& headers);

// A reply text without the tab and session token that "login" and "register" add.
std::string withoutToken(const std::string& text);

}  // namespace lemvara::testing
