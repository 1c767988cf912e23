// Login sessions of the hosted mode. A successful "login" or "register" opens a session:
// a random token (32 bytes from libsodium, sent as 64 hexadecimal digits) that the client
// sends with every later command, as the cookie kSessionCookie or the argument `token`.
//
// Only a hash of each token is kept: the empty file <user folder>/_SESSIONS/<hash>, whose
// modification time is the session's last use. A session ends when "logout" closes it or
// when it has not been used for the idle time (LEMVARA_SESSION_IDLE_MINUTES). A token
// proves the user whose folder holds its hash and nobody else.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lemvara {

// The name of the session cookie.
inline constexpr std::string_view kSessionCookie = "lemvara_session";

// The session tokens of one hosted user.
class SessionStore {
 public:
  // The sessions kept in <userDir>/_SESSIONS; a session unused for `idle` has expired.
  SessionStore(std::string userDir, std::chrono::seconds idle);

  // Opens a new session and gives its token; nullopt, with lastError(), when the user's
  // folder does not exist or the session cannot be written. Expired sessions of the user
  // are removed on the way. The user's folder is never created here.
  std::optional<std::string> open();
  // True when the token is one of the user's sessions and has not expired; its last use
  // becomes now. An expired session is removed.
  bool check(std::string_view token);
  // Ends the session of the token; true when there was one.
  bool close(std::string_view token);

  const std::string& lastError() const { return lastError_; }

  // True for text in the form of a token: 64 lower-case hexadecimal digits.
  static bool isTokenForm(std::string_view token);

 private:
  // The file that stands for the token's session.
  std::string sessionFile(std::string_view token) const;
  void removeExpired() const;

  std::string folder_;
  std::chrono::seconds idle_;
  std::string lastError_;
};

// The values of every cookie named `name` in an HTTP Cookie header
// ("a=1; lemvara_session=...; b=2"), in their order.
std::vector<std::string> cookieValues(std::string_view header, std::string_view name);

// The Set-Cookie header line (without its line end) that gives the browser the session
// token: HttpOnly, SameSite=Strict, Path=/, and Secure over HTTPS. An empty token makes
// the line that removes the cookie.
std::string sessionCookieHeader(std::string_view token, bool secure);

}  // namespace lemvara
