// Whole-file reading and writing. Paths are UTF-8 text and use "/".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace lemvara {

namespace fs = std::filesystem;

// Thrown when a file cannot be opened, read or written; the message names the path.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The path as a filesystem path (UTF-8 text to native).
fs::path toPath(std::string_view utf8Path);
// The path as UTF-8 text with "/" separators.
std::string pathText(const fs::path& path);

// The raw bytes of a file; throws FileError.
std::string readBytes(std::string_view path);

// The whole file decoded in the encoding (default UTF-8). A byte-order mark is kept;
// carriage returns are kept. Missing files throw FileError, bad bytes EncodingError.
std::string read(std::string_view path, std::string_view encoding = "utf-8");

// Creates or replaces the file with exactly the encoded text; no line-end translation.
// The text is encoded before the file is touched, and the file is replaced in one step
// (through a temporary file beside it), so a failure leaves the old file whole.
void write(std::string_view path, std::string_view text, std::string_view encoding = "utf-8");

// Writes raw bytes, creating or replacing the file in one step as `write` does.
void writeBytes(std::string_view path, std::string_view bytes);

// Replaces a file whole: the bytes go to a temporary file, are flushed to disk, and the
// temporary file is renamed over path in one step; the old file is never removed first.
// A failure at any moment leaves the old file or the new one, whole; the temporary file
// is removed on failure. The temporary file is tmpPath followed by ".<process id>.<count>",
// a name of its own for every call, so that processes and threads replacing one file at
// once never write into each other's temporary file. Throws FileError.
void replaceFile(std::string_view path, std::string_view bytes, std::string_view tmpPath);

// The temporary name replaceFile writes through for tmpPath: tmpPath, ".", the process
// id, ".", and a count that no other call of this process has used.
std::string uniqueTemporaryPath(std::string_view tmpPath);

// Puts a finished temporary file in place of path: flushes it to disk and renames it over
// the path in one step (the old file is never removed first). On failure the temporary
// file is removed and FileError thrown.
void renameIntoPlace(std::string_view tmpPath, std::string_view path);

// A file written piece by piece and put in place whole, as replaceFile does for bytes held
// in memory: the pieces go to a temporary file of its own (uniqueTemporaryPath of
// tmpPath), commit() flushes it to disk and renames it over the path in one step. A
// writer destroyed without commit() removes its temporary file and leaves the path as it
// was. A new file gets `mode` (less the process's umask); a replaced file keeps its own.
class FileWriter {
 public:
  // Creates the temporary file; throws FileError.
  FileWriter(std::string path, std::string_view tmpPath, unsigned mode = 0644);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Appends bytes; throws FileError.
  void write(std::string_view bytes);
  // Flushes and renames the file into place; throws FileError (the temporary file is
  // removed then).
  void commit();

  const std::string& temporaryPath() const { return tmp_; }
  std::uint64_t written() const { return written_; }

 private:
  [[noreturn]] void fail(std::string_view what, std::string_view which, int err);

  std::string path_;
  std::string tmp_;
  int fd_ = -1;
  std::uint64_t written_ = 0;
  bool committed_ = false;
};

// Removes the temporary files that replaceFile and FileWriter leave behind when their
// process is killed mid-write, in the folder and (when recursive) the folders below it,
// without following links. Only a regular file whose name is a temporary name of this
// module (a name ending in "tmp", ".~w", ".new", ".upload" or ".part", then
// ".<process id>.<count>") is removed, and only when that process is not running or the
// file is older than maxAge; another live process's temporary file, and every other file,
// is left alone. Returns the number of files removed; failures to list or remove are
// ignored (the next sweep tries again).
int removeStaleTemporaryFiles(std::string_view folder, bool recursive,
                              std::chrono::seconds maxAge = std::chrono::hours(24));

// The file inside a project folder that orders the processes changing the project (see
// server/project_lock.h). It belongs to the project: it is left out of project archives,
// and a project folder holding it is still the project's own.
inline constexpr std::string_view kProjectLockFile = ".lemvara.lock";

// A whole file mapped read-only into memory: its bytes without reading them into a
// buffer. Files that the system rewrites go through a temporary file and a rename, so a
// mapped file keeps its bytes while the mapping lives, even when it is replaced or removed.
class MappedFile {
 public:
  // Maps the file; throws FileError when it cannot be opened or mapped.
  explicit MappedFile(std::string_view path);
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view bytes() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// The encoding named by a byte-order mark at the start of the bytes, and the mark's
// length; nullopt when there is none. Encodings: "UTF-8", "UTF-32LE", "UTF-32BE",
// "UTF-16LE", "UTF-16BE" (tested in that order of marks: EF BB BF, FF FE 00 00,
// 00 00 FE FF, FF FE, FE FF).
std::optional<std::pair<std::string, std::size_t>> getEncodingFromBom(std::string_view bytes);

// Reads a document's text: a byte-order mark wins over the given encoding; then the
// given encoding strictly; then the given encoding with replacement characters. nullopt
// when nothing can decode the file (for example an unknown encoding and no mark).
// A missing file throws FileError.
std::optional<std::string> read2(std::string_view path, std::string_view encoding);

// True when the path exists (file or folder).
bool exists(std::string_view path);
bool isFile(std::string_view path);
bool isFolder(std::string_view path);

}  // namespace lemvara
