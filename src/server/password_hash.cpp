/*
 * Hashes and checks passwords with libsodium's crypto_pwhash string form, and compares secrets
 * without early exit; every entry point calls sodium_init first.
 */
#include "server/password_hash.h"

#include <sodium.h>

#include <stdexcept>

namespace lemvara {

namespace {

void initSodium() {
  // sodium_init gives 1 when already initialised, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

}  // namespace

std::optional<std::string> hashPassword(std::string_view password) {
  initSodium();
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return std::nullopt;
  }
  return std::string(hash);
}

bool verifyPassword(std::string_view password, std::string_view hash) {
  initSodium();
  // crypto_pwhash_str_verify wants a NUL-terminated hash of bounded length.
  if (hash.size() >= crypto_pwhash_STRBYTES) return false;
  // The copy supplies the terminating NUL that a string_view lacks.
  std::string stored(hash);
  return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

bool sameSecret(std::string_view a, std::string_view b) {
  initSodium();
  if (a.size() != b.size()) return false;
  // Two empty secrets are equal without calling sodium_memcmp.
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace lemvara
