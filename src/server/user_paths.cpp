/*
 * Keeps paths that requests name inside a given folder, and picks out an account's own files.
 * resolveInside first joins a relative path to base or the folder, then canonicalises both the
 * folder and the path with weakly_canonical. It accepts the result only when every part of the
 * folder leads it. isAccountFile expects such a result and compares it with pass.txt and with the
 * _SESSIONS subtree of the canonical user folder.
 */
#include "server/user_paths.h"

#include <algorithm>
#include <system_error>

#include "core/files.h"

namespace lemvara {

std::optional<std::string> resolveInside(std::string_view path, std::string_view folder,
                                         bool folderItself, std::string_view base) {
  if (path.empty() || folder.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(toPath(folder), ec);
  if (ec) return std::nullopt;
  fs::path given = toPath(path);
  if (given.is_relative()) given = toPath(base.empty() ? folder : base) / given;
  const fs::path resolved = fs::weakly_canonical(given, ec);
  if (ec) return std::nullopt;
  // Compared part by part: "/Users/eve2" is not below "/Users/eve".
  auto [rootPart, pathPart] = std::mismatch(root.begin(), root.end(), resolved.begin(),
                                            resolved.end());
  // Example: folder /Users/eve, resolved /Users: the mismatch stops at "eve", so the path is
  // refused.
  if (rootPart != root.end()) return std::nullopt;
  // A trailing separator leaves an empty last part on the root; the rest must be names.
  bool below = false;
  for (auto it = pathPart; it != resolved.end(); ++it) {
    if (!it->empty()) below = true;
  }
  if (!below && !folderItself) return std::nullopt;
  return pathText(resolved);
}

bool isAccountFile(std::string_view resolved, std::string_view userDir) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(toPath(userDir), ec);
  if (ec) return false;
  const fs::path path = toPath(resolved);
  if (path == root / "pass.txt") return true;
  const fs::path sessions = root / "_SESSIONS";
  auto [sessionPart, pathPart] =
      std::mismatch(sessions.begin(), sessions.end(), path.begin(), path.end());
  return sessionPart == sessions.end();
}

}  // namespace lemvara
