// Zip archives over libzip: reading the entries of an archive (texts imported into a
// corpus, uploaded projects) and writing new archives (layer exports, packed projects).
// Entry names are UTF-8 with "/" separators, as they stand in the archive; callers that
// turn them into paths check them first (isSafeEntryName), and unpack no entry that
// stands for a symbolic link (ZipEntry::isSymlink).
//
// A small archive can unpack into gigabytes, so every reader is bounded (ZipLimits): an
// archive with more entries than the limit, or whose entries claim more bytes together,
// is refused when it is opened, and reading counts the bytes the entries really give, so
// an entry whose header understates its size is stopped after at most one chunk past its
// claim. Entries are read in chunks of 64 KiB, never whole, unless a caller asks for one
// entry in memory (read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct zip;  // libzip's archive

namespace lemvara {

// Thrown when an archive cannot be opened, read or built; the message says why.
class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown when an archive goes past its reader's limits; the message names the archive,
// the limit and the setting that gives it.
class ZipLimitError : public ZipError {
 public:
  using ZipError::ZipError;
};

// What reading one archive may give: all entries' uncompressed bytes together, and the
// number of entries.
struct ZipLimits {
  std::uint64_t maxBytes = 0;
  std::uint64_t maxEntries = 0;
  // LEMVARA_ARCHIVE_MAX_BYTES and LEMVARA_ARCHIVE_MAX_ENTRIES.
  static ZipLimits fromSettings();
};

// True when the entry name can be placed below a folder without leaving it: not empty,
// not absolute ("/x", "\x", "C:x"), and no part between separators ("/" or "\") is "..".
bool isSafeEntryName(std::string_view name);

// One entry as the archive's central directory lists it.
struct ZipEntry {
  std::uint64_t index = 0;
  std::string name;
  bool isFolder = false;   // the name ends in "/"
  bool isSymlink = false;  // made on Unix from a symbolic link
  std::uint64_t size = 0;  // uncompressed size, as the archive claims it
};

// An archive opened for reading. The archive stays open for the reader's life.
class ZipReader {
 public:
  // Opens the archive file; throws ZipError when it is missing or not a zip archive, and
  // ZipLimitError when it holds too many entries or claims too many bytes. Zero bytes
  // read as an archive without entries.
  static ZipReader open(std::string_view path, const ZipLimits& limits = ZipLimits::fromSettings());
  // Opens an archive held in memory (the bytes are kept by the reader); `name` is how
  // messages call it.
  static ZipReader fromBytes(std::string bytes, const ZipLimits& limits = ZipLimits::fromSettings(),
                             std::string name = "in memory");

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // The entries in archive order.
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // Hands the uncompressed bytes of an entry to `sink` in chunks of at most 64 KiB, in
  // order. Throws ZipError on a damaged entry or one that gives more bytes than it
  // claims, ZipLimitError when the bytes read from this archive so far go past the limit;
  // a failure may come after some chunks went to the sink.
  void readTo(const ZipEntry& entry, const std::function<void(std::string_view)>& sink) const;
  // Writes an entry to the path through a temporary file of its own beside it (see
  // FileWriter, with `mode` for a new file): the path gets the whole entry, or, when
  // reading fails, keeps what it had. Throws as readTo, or FileError.
  void extractTo(const ZipEntry& entry, const std::string& path, unsigned mode = 0644) const;
  // The uncompressed bytes of an entry in memory; throws as readTo.
  std::string read(const ZipEntry& entry) const;
  // The bytes of the first entry with exactly that name; throws ZipError when there is none.
  std::string read(std::string_view name) const;

 private:
  struct Handle;
  ZipReader(std::unique_ptr<Handle> handle, const ZipLimits& limits);
  void listEntries();

  std::unique_ptr<Handle> handle_;
  ZipLimits limits_;
  std::vector<ZipEntry> entries_;
  mutable std::uint64_t produced_ = 0;  // bytes read from all entries so far
};

// Builds a new archive and writes it whole. Entries are bytes held by the writer or
// files on disk, which are read only while the archive is written, in pieces, so that
// packing a large folder never holds its files in memory.
class ZipWriter {
 public:
  enum class Method { kStored, kDeflated };

  // Adds an entry; a later entry of the same name replaces the earlier one.
  void add(std::string name, std::string bytes, Method method = Method::kDeflated);
  // Adds an entry whose bytes are the file at `path` when the archive is written.
  void addFile(std::string name, std::string path, Method method = Method::kDeflated);
  std::size_t size() const { return entries_.size(); }

  // The archive's bytes. An archive without entries is the bare 22-byte end record.
  // Throws ZipError.
  std::string toBytes() const;
  // Writes the archive to the path, replacing any file there in one step: libzip writes
  // it straight into "<path>.tmp.<pid>.<count>", which is flushed and renamed into place.
  // Throws ZipError or FileError.
  void save(std::string_view path) const;

 private:
  struct Pending {
    std::string name;
    std::string bytes;
    std::string file;  // the file the bytes come from, when not held here
    Method method;
  };
  // Adds the pending entries to an archive being built; throws ZipError.
  void addTo(::zip* archive) const;
  std::vector<Pending> entries_;
};

}  // namespace lemvara
