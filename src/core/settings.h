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

// LEMVARA_MASTER_PASSWORD: the hosted mode's master password (default "quimb"; an
// installation sets its own).
std::string masterPassword();
// True when `given` equals the master password (constant-time compare).
bool isMasterPassword(std::string_view given);

}  // namespace lemvara::settings
