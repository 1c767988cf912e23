// What the fuzz targets share: a scratch folder of the process for the files a reader
// takes, an application folder whose Resources are the source tree's, and the splitting of
// one input into the several files some readers take together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lemvara::fuzz {

// A fresh folder below the system's temporary folder, made on first use and removed when
// the process ends normally.
inline const std::string& scratchFolder() {
  struct Scratch {
    std::string path;
    Scratch() {
      std::string pattern = (std::filesystem::temp_directory_path() / "lemvara-fuzz-XXXXXX").string();
      if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
      }
      path = pattern;
    }
    ~Scratch() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static Scratch scratch;
  return scratch.path;
}

// scratchFolder() + "/" + relative.
inline std::string scratchPath(std::string_view relative) {
  return scratchFolder() + "/" + std::string(relative);
}

// Writes the bytes at the path, making its folders; aborts when it cannot, since a target
// whose input never reached the reader would test nothing.
inline void putFile(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

// Removes the folder and everything in it, and makes it again empty.
inline void emptyFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  std::filesystem::create_directories(path);
}

// An application folder whose Resources is the source tree's resources folder.
inline const std::string& applicationFolder() {
  static const std::string folder = [] {
    const std::string app = scratchPath("app");
    std::filesystem::create_directories(app);
    std::error_code ec;
    std::filesystem::create_directory_symlink(std::string(LEMVARA_SOURCE_DIR) + "/resources",
                                              app + "/Resources", ec);
    return app;
  }();
  return folder;
}

// The separator of the parts of an input that stands for several files.
inline constexpr std::string_view kPartSeparator = "\n--8<--\n";

// The input cut at every separator into exactly `count` parts: missing parts are empty,
// and the last part keeps any further separators.
inline std::vector<std::string_view> splitParts(const std::uint8_t* data, std::size_t size,
                                                std::size_t count) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    std::size_t at = rest.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kPartSeparator.size());
  }
  parts.push_back(rest);
  while (parts.size() < count) parts.push_back({});
  return parts;
}

// Stops the run with a message: an input broke a property the reader promises.
[[noreturn]] inline void fail(const std::string& message) {
  std::fprintf(stderr, "property broken: %s\n", message.c_str());
  std::abort();
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace lemvara::fuzz
