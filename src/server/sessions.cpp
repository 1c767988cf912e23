/*
 * Keeps the hosted login sessions of one user as empty files in that user's _SESSIONS folder, each
 * named by a hash of its token, so no token is stored. open sweeps expired files, makes a random
 * token and creates its file exclusively. check accepts only well-formed tokens, removes a file
 * idle for longer than the store's limit, and otherwise touches it so the idle time starts again.
 * close unlinks the file. The cookie helpers read the session value from a Cookie header and build
 * the Set-Cookie line that sets or clears it.
 */
#include "server/sessions.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "core/files.h"
#include "core/text.h"

namespace lemvara {

namespace {

constexpr std::size_t kTokenBytes = 32;

void initSodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

std::string hex(const unsigned char* bytes, std::size_t size) {
  // sodium_bin2hex writes a closing NUL, so one extra byte is reserved and then popped: 32 bytes
  // give 65 characters, then 64.
  std::string text(size * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes, size);
  text.pop_back();
  return text;
}

// Whether the file's last modification is more than `idle` ago; nullopt when it is gone.
std::optional<bool> isStale(const std::string& path, std::chrono::seconds idle) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const std::time_t now = std::time(nullptr);
  // Strictly greater, so a file touched exactly `idle` seconds ago is still live.
  return now - info.st_mtim.tv_sec > idle.count();
}

}  // namespace

SessionStore::SessionStore(std::string userDir, std::chrono::seconds idle)
    : folder_(std::move(userDir) + "/_SESSIONS"), idle_(idle) {}

bool SessionStore::isTokenForm(std::string_view token) {
  // Only lower-case digits pass, matching what hex produces from the 32 random bytes.
  if (token.size() != kTokenBytes * 2) return false;
  for (char c : token) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string SessionStore::sessionFile(std::string_view token) const {
  initSodium();
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  // The file name is the hex of the hash of the token's text, so listing the folder shows no
  // token.
  return folder_ + "/" + hex(hash, sizeof hash);
}

std::optional<std::string> SessionStore::open() {
  lastError_.clear();
  initSodium();
  const std::string userDir = pathText(toPath(folder_).parent_path());
  if (!isFolder(userDir)) {
    lastError_ = "no account folder " + userDir;
    return std::nullopt;
  }
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
    lastError_ = "cannot create the sessions folder: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  removeExpired();
  unsigned char bytes[kTokenBytes];
  randombytes_buf(bytes, sizeof bytes);
  std::string token = hex(bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  const std::string file = sessionFile(token);
  // O_EXCL makes a name collision fail instead of sharing an existing session file.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    lastError_ = "cannot record the session: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  ::close(fd);
  return token;
}

bool SessionStore::check(std::string_view token) {
  if (!isTokenForm(token)) return false;
  const std::string file = sessionFile(token);
  const std::optional<bool> stale = isStale(file, idle_);
  // No file means no such session: never opened, closed or swept.
  if (!stale) return false;
  if (*stale) {
    ::unlink(file.c_str());
    return false;
  }
  // The session's last use is now: its idle time starts again.
  ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
  return true;
}

bool SessionStore::close(std::string_view token) {
  if (!isTokenForm(token)) return false;
  // The form check keeps malformed text from reaching the hash and unlink.
  return ::unlink(sessionFile(token).c_str()) == 0;
}

void SessionStore::removeExpired() const {
  std::error_code ec;
  for (fs::directory_iterator it(toPath(folder_), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = pathText(it->path());
    // A file whose stat fails is kept; an iteration error ends the sweep silently.
    if (isStale(path, idle_).value_or(false)) ::unlink(path.c_str());
  }
}

std::vector<std::string> cookieValues(std::string_view header, std::string_view name) {
  std::vector<std::string> values;
  for (const std::string& item : split(header, ";")) {
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos) continue;
    if (trim(item.substr(0, equals)) != name) continue;
    std::string value = trim(item.substr(equals + 1));
    // A quoted value such as "abc" becomes abc; a single quote character stays as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    values.push_back(std::move(value));
  }
  return values;
}

std::string sessionCookieHeader(std::string_view token, bool secure) {
  std::string line = "Set-Cookie: " + std::string(kSessionCookie) + "=" + std::string(token) +
                     "; Path=/; HttpOnly; SameSite=Strict";
  // Max-Age=0 makes the browser drop the cookie.
  if (token.empty()) line += "; Max-Age=0";
  if (secure) line += "; Secure";
  return line;
}

}  // namespace lemvara
