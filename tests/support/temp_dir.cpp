/*
 * Creates and removes per-test temporary folders and gives tests file helpers: writing a file
 * below a TempDir, reading a whole file, finding a name prefix in a folder, and capturing a folder
 * tree so two captures can be compared.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lemvara::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "lemvara-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place and creates the folder, so pattern then holds its real
  // path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

std::string writeFile(const TempDir& dir, std::string_view relative, std::string_view bytes) {
  std::string full = dir / relative;
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream out(full, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

std::string fileBytes(std::string_view path) {
  std::ifstream in(std::string(path), std::ios::binary);
  // A missing file leaves the stream failed, so the iterators start equal and "" is returned.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool existsWithPrefix(std::string_view path) {
  const fs::path whole{std::string(path)};
  const std::string stem = whole.filename().string();
  std::error_code ec;
  // A missing or unreadable folder sets ec, which ends the loop and returns false.
  for (fs::directory_iterator it(whole.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().rfind(stem, 0) == 0) return true;
  }
  return false;
}

std::map<std::string, std::string> snapshot(std::string_view root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(std::string(root))) {
    const std::string path = entry.path().string();
    // The link check comes first because is_regular_file follows links and would read a linked
    // file's bytes.
    tree[path] = entry.is_symlink() ? "->" : entry.is_regular_file() ? fileBytes(path) : "/";
  }
  return tree;
}

}  // namespace lemvara::testing
