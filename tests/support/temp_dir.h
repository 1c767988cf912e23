// A fresh temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace lemvara::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's path as UTF-8 text, without a trailing "/".
  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Writes a file below the folder, creating parent folders; returns its full path.
std::string writeFile(const TempDir& dir, std::string_view relative, std::string_view bytes);
// The whole file's bytes ("" when missing).
std::string fileBytes(std::string_view path);
// True when the folder of `path` holds an entry whose name begins with the file name of
// `path`: the file itself, or a temporary file written through it ("<path>.<pid>.<n>").
bool existsWithPrefix(std::string_view path);
// Every path below root mapped to its content: a file's bytes, "/" for a folder, "->" for
// a symbolic link. Two equal snapshots mean nothing below root changed.
std::map<std::string, std::string> snapshot(std::string_view root);

}  // namespace lemvara::testing
