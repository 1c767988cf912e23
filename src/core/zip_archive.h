// Zip archives over libzip: reading the entries of an archive (texts imported into a
// corpus, uploaded projects) and writing new archives (layer exports, packed projects).
// Entry names are UTF-8 with "/" separators, as they stand in the archive; callers that
// turn them into paths check them first (isSafeEntryName).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lemvara {

// Thrown when an archive cannot be opened, read or built; the message says why.
class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when the entry name can be placed below a folder without leaving it: not empty,
// not absolute ("/x", "\x", "C:x"), and no part between separators ("/" or "\") is "..".
bool isSafeEntryName(std::string_view name);

// One entry as the archive's central directory lists it.
struct ZipEntry {
  std::uint64_t index = 0;
  std::string name;
  bool isFolder = false;   // the name ends in "/"
  std::uint64_t size = 0;  // uncompressed size
};

// An archive opened for reading. The archive stays open for the reader's life.
class ZipReader {
 public:
  // Opens the archive file; throws ZipError when it is missing or not a zip archive.
  // Zero bytes read as an archive without entries.
  static ZipReader open(std::string_view path);
  // Opens an archive held in memory (the bytes are copied).
  static ZipReader fromBytes(std::string bytes);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // The entries in archive order.
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The uncompressed bytes of an entry; throws ZipError on a damaged entry.
  std::string read(const ZipEntry& entry) const;
  // The bytes of the first entry with exactly that name; throws ZipError when there is none.
  std::string read(std::string_view name) const;

 private:
  struct Handle;
  explicit ZipReader(std::unique_ptr<Handle> handle);
  void listEntries();

  std::unique_ptr<Handle> handle_;
  std::vector<ZipEntry> entries_;
};

// Builds a new archive in memory and writes it whole.
class ZipWriter {
 public:
  enum class Method { kStored, kDeflated };

  // Adds an entry; a later entry of the same name replaces the earlier one.
  void add(std::string name, std::string bytes, Method method = Method::kDeflated);
  std::size_t size() const { return entries_.size(); }

  // The archive's bytes. An archive without entries is the bare 22-byte end record.
  // Throws ZipError.
  std::string toBytes() const;
  // Writes the archive to the path, replacing any file there in one step (through
  // "<path>.tmp.<pid>.<count>"). Throws ZipError or FileError.
  void save(std::string_view path) const;

 private:
  struct Pending {
    std::string name;
    std::string bytes;
    Method method;
  };
  std::vector<Pending> entries_;
};

}  // namespace lemvara
