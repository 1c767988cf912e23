// Settings of the installation, read from LEMVARA_* environment variables in one place.
#pragma once

#include <string>

namespace lemvara::settings {

int port();                      // LEMVARA_PORT: first port tried (default 8001)
std::string shell();             // LEMVARA_SHELL: browser shell program ("" when unset)
std::string devlogDir();         // LEMVARA_DEVLOG_DIR: developer log folder ("" when unset)
std::string storageRoot();       // LEMVARA_STORAGE: hosted storage root (default "/storage/lemvara")
std::string masterPassword();    // LEMVARA_MASTER_PASSWORD (default "quimb")

}  // namespace lemvara::settings
