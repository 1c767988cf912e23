/*
 * Locates the program's folder and picks a writable per-user data folder. makeAppDataFolder first
 * makes any missing ~/.local and ~/.local/share folders. It then tries each folder of
 * dataFolderCandidates through checkOrCreateDataFolder until one passes the write test.
 */
#include "server/data_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/files.h"
#include "core/text.h"

namespace lemvara {

std::string applicationFolder() {
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  // Without /proc, the parent of this made-up path is the current folder.
  if (ec) program = fs::current_path() / "lemvara";
  fs::path folder = program.parent_path();
  if (endsWith(pathText(folder), ".zip")) folder = folder.parent_path();
  return pathText(folder);
}

std::vector<std::string> dataFolderCandidates(const std::string& fallback) {
  std::vector<std::string> candidates;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is passed over, and HOME is used only when it is set and not empty.
  if (xdg && xdg[0] == '/') {
    candidates.emplace_back(xdg);
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    candidates.push_back(std::string(home) + "/.local/share");
  }
  candidates.push_back(fallback);
  return candidates;
}

std::optional<std::string> checkOrCreateDataFolder(const std::string& candidate,
                                                   const std::string& name, std::ostream& console) {
  try {
    if (!isFolder(candidate)) {
      console << "Failed create appdata folder: containing folder does not exist: " << candidate
              << std::endl;
      return std::nullopt;
    }
    const std::string folder = candidate + "/" + name;
    std::error_code ec;
    // A folder that is already there is used as it stands; create_directory reports a failure
    // through ec rather than throwing.
    if (!exists(folder) && !fs::create_directory(toPath(folder), ec)) {
      console << "Failed create appdata folder: could not create folder: " << folder << std::endl;
      return std::nullopt;
    }
    const std::string test = folder + "/test";
    fs::remove(toPath(test), ec);  // a stale test file; failing to remove it shows below
    bool written = false;
    {
      std::ofstream out(toPath(test), std::ios::binary | std::ios::trunc);
      out << 's';
      out.close();
      // The stream's state after close shows whether both the byte and the flush succeeded.
      written = static_cast<bool>(out);
    }
    if (!written || !fs::remove(toPath(test), ec)) {
      console << "Failed create appdata folder: could not create or write to test file: " << test
              << std::endl;
      return std::nullopt;
    }
    return folder;
  } catch (const std::exception& e) {
    console << "Error calling checkOrCreateDataFolder " << e.what() << std::endl;
    return std::nullopt;
  }
}

std::optional<std::string> makeAppDataFolder(const std::string& name, const std::string& fallback,
                                             std::ostream& console) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (!(xdg && xdg[0] == '/') && home && home[0] == '/' && isFolder(home)) {
    for (const std::string& folder :
         {std::string(home) + "/.local", std::string(home) + "/.local/share"}) {
      std::error_code ec;
      // create_directory is true only for a folder it made, so permissions change on new folders
      // only and an existing ~/.local keeps its mode.
      if (fs::create_directory(toPath(folder), ec)) {
        fs::permissions(toPath(folder), fs::perms::owner_all, ec);
      }
    }
  }
  for (const std::string& candidate : dataFolderCandidates(fallback)) {
    if (auto folder = checkOrCreateDataFolder(candidate, name, console)) return folder;
  }
  return std::nullopt;
}

}  // namespace lemvara
