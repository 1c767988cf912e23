// Password storage of the hosted accounts: salted, deliberately slow hashes (libsodium's
// crypto_pwhash_str), so the password file never holds a password in the clear.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lemvara {

// The hash text of a password (an Argon2id string with its own salt and limits);
// nullopt when hashing fails (out of memory).
std::optional<std::string> hashPassword(std::string_view password);

// True when the password matches a hash made by hashPassword.
bool verifyPassword(std::string_view password, std::string_view hash);

// Compares two secrets in time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace lemvara
