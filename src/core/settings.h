// Settings of the installation, read from LEMVARA_* environment variables in one place.
// Each call reads the environment afresh.
#pragma once

#include <string>
#include <string_view>

namespace lemvara::settings {

int port();                 // LEMVARA_PORT: first port tried (default 8001)
std::string shell();        // LEMVARA_SHELL: browser shell program ("" when unset)
std::string devlogDir();    // LEMVARA_DEVLOG_DIR: developer log folder ("" when unset)
std::string storageRoot();  // LEMVARA_STORAGE: hosted storage root (default "/storage/lemvara")
std::string modelServer();  // LEMVARA_MODEL_SERVER: address of the UDPipe model server ("")

// LEMVARA_MASTER_PASSWORD: the hosted mode's master password. There is no built-in
// value: when the variable is unset or empty the master login is off, and this returns a
// random value made once per process that no typed password can equal.
std::string masterPassword();
// True only when a master password is set and `given` equals it (constant-time compare).
// Check a master login with this, never by comparing with masterPassword() directly.
bool isMasterPassword(std::string_view given);

}  // namespace lemvara::settings
