// Paths that hosted requests name, kept inside the requesting user's own folder. Every
// path is resolved first (a relative one against the user's folder, then links and ".."
// followed as far as the path exists), and only the resolved path is compared, part by
// part, so that no name, "..", absolute path or link reaches another user's folder or a
// folder of the server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lemvara {

// The path resolved as above when it lies below `folder` (or is `folder` itself, when
// `folderItself`); nullopt otherwise. A relative path is taken from `base`, or from
// `folder` when `base` is empty.
std::optional<std::string> resolveInside(std::string_view path, std::string_view folder,
                                         bool folderItself = false, std::string_view base = "");

// True when a resolved path (one that resolveInside gave) is one of the account's own
// files in the user's folder: the password hash "pass.txt" or a session in "_SESSIONS".
// No command may read or copy them.
bool isAccountFile(std::string_view resolved, std::string_view userDir);

// True when the path, resolved as above, lies below the folder.
inline bool isInside(std::string_view path, std::string_view folder) {
  return resolveInside(path, folder).has_value();
}

}  // namespace lemvara
