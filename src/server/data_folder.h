// Finding the application folder and a writable per-user data folder.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lemvara {

// The folder of the running program; when that location is a ".zip" archive, the folder
// that holds it.
std::string applicationFolder();

// The folders in which the data folder may be made, in the order tried: on Linux
// $XDG_DATA_HOME (when set to an absolute path, else ~/.local/share), then the fallback.
std::vector<std::string> dataFolderCandidates(const std::string& fallback);

// Makes or checks <candidate>/<name>: the candidate must be an existing folder, the
// sub-folder is created when missing, and a file "test" (a stale one removed first) must
// be creatable, writable and removable in it. Each refusal is printed to `console` and
// gives nullopt; success gives the sub-folder's path.
std::optional<std::string> checkOrCreateDataFolder(const std::string& candidate,
                                                   const std::string& name, std::ostream& console);

// The first candidate folder that takes the data folder `name`; nullopt when none does.
// A new account may have no ~/.local/share yet: without XDG_DATA_HOME, that folder (and
// ~/.local) is made, readable by the user alone, before it is tried, as the desktop's
// conventions ask, so that a new user's data does not end up beside the program.
std::optional<std::string> makeAppDataFolder(const std::string& name, const std::string& fallback,
                                             std::ostream& console);

}  // namespace lemvara
