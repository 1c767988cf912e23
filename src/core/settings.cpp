/*
 * Reads the installation's settings from environment variables on every call, with nothing cached.
 * Text settings pass through variable, which falls back only when the variable is unset. Count
 * settings parse the whole value with std::from_chars and fall back to a default when the value is
 * empty, not all digits, out of range or zero. The master password is compared in constant time
 * through libsodium.
 */
#include "core/settings.h"

#include <sodium.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace lemvara::settings {

namespace {

// The variable's value, or the fallback when it is unset. Read on every call so that a
// changed environment (tests, a restarted hosted entry) is seen at once.
std::string variable(const char* name, std::string_view fallback) {
  // A variable set to the empty string comes back as "", not as the fallback; callers such as
  // storageRoot test for that themselves.
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string(fallback);
}

// The variable as a positive whole number, or the fallback when it is unset or not one.
std::size_t positiveCount(const char* name, std::size_t fallback) {
  std::string text = variable(name, "");
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Any of these gives the fallback: "", "12k" (end stops short), "-3" (no digits for an unsigned
  // value), a value past size_t's range (result_out_of_range) and "0".
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0) {
    return fallback;
  }
  return value;
}

}  // namespace

int port() {
  std::string text = variable("LEMVARA_PORT", "");
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only 1 to 65535 is a port; "0" or "70000" gives 8001.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > 65535) {
    return 8001;
  }
  return value;
}

std::string shell() {
  return variable("LEMVARA_SHELL", "");
}

std::string devlogDir() {
  return variable("LEMVARA_DEVLOG_DIR", "");
}

std::string storageRoot() {
  std::string root = variable("LEMVARA_STORAGE", "");
  return root.empty() ? "/storage/lemvara" : root;
}

std::string modelServer() {
  return variable("LEMVARA_MODEL_SERVER", "");
}

std::size_t modelKeepMinutes() {
  std::string text = variable("LEMVARA_MODEL_KEEP_MINUTES", "");
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Unlike positiveCount, zero is accepted here, since 0 means a model is kept only while tickets
  // use it.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 30;
  return value;
}

std::size_t searchMaxHits() {
  return positiveCount("LEMVARA_SEARCH_MAX_HITS", 10000);
}

std::size_t searchMaxHitUnits() {
  return positiveCount("LEMVARA_SEARCH_MAX_HIT_UNITS", 100);
}

std::size_t statsMaxUnits() {
  return positiveCount("LEMVARA_STATS_MAX_UNITS", 200000);
}

std::size_t requestTimeoutSeconds() {
  return positiveCount("LEMVARA_REQUEST_TIMEOUT_SECONDS", 30);
}

std::size_t maxRequestBytes() {
  return positiveCount("LEMVARA_MAX_REQUEST_BYTES", std::size_t{256} << 20);
}

std::size_t maxUploadBytes() {
  return positiveCount("LEMVARA_MAX_UPLOAD_BYTES", std::size_t{128} << 20);
}

std::size_t archiveMaxBytes() {
  return positiveCount("LEMVARA_ARCHIVE_MAX_BYTES", std::size_t{1} << 30);
}

std::size_t archiveMaxEntries() {
  return positiveCount("LEMVARA_ARCHIVE_MAX_ENTRIES", 50000);
}

std::string masterPassword() {
  std::string value = variable("LEMVARA_MASTER_PASSWORD", "");
  return value.empty() ? "quimb" : value;
}

bool isMasterPassword(std::string_view given) {
  std::string master = masterPassword();
  // The lengths must match first, because sodium_memcmp compares exactly master.size() bytes of
  // both buffers.
  if (given.size() != master.size()) return false;
  return sodium_memcmp(master.data(), given.data(), master.size()) == 0;
}

std::string masterPasswordHash() { return variable("LEMVARA_MASTER_PASSWORD_HASH", ""); }

std::size_t sessionIdleMinutes() {
  return positiveCount("LEMVARA_SESSION_IDLE_MINUTES", 120);
}

std::size_t maxTicketsPerUser() {
  return positiveCount("LEMVARA_MAX_TICKETS_PER_USER", 4);
}

}  // namespace lemvara::settings
