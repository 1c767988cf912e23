/*
 * Wraps POSIX file calls for reading, writing and mapping files, and throws FileError with a
 * message naming the action, the path and the system's error text. Every write goes through
 * FileWriter: the bytes go to a temporary file with a unique name (the given temporary path plus
 * the process id and a counter). commit then flushes it, closes it, renames it over the target and
 * flushes the folder, so a reader sees either the old file or the new one, whole. Because the
 * temporary names carry the writer's process id, removeStaleTemporaryFiles can tell leftovers of
 * ended processes apart from files still being written. Reading decodes through encoding.h, and
 * read2 also follows a byte order mark.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/encoding.h"

namespace lemvara {

namespace {

// For example describe("cannot open", "a.txt", ENOENT) gives "cannot open a.txt: " followed by the
// system's text for ENOENT.
std::string describe(std::string_view what, std::string_view path, int err) {
  return std::string(what) + " " + std::string(path) + ": " + std::strerror(err);
}

// Writes all bytes to the descriptor, riding out short writes and interruptions.
bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    // A write interrupted by a signal is retried. Any other error returns false and leaves errno
    // set for the caller to report.
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // After a short write, the loop goes on with the bytes that were not yet written.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Flushes the folder entry of a renamed file so the rename itself survives a crash.
// A failure here leaves the file whole either way, so it is not reported.
void syncFolder(const std::string& path) {
  // A bare file name has an empty parent, which means the current folder.
  fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

fs::path toPath(std::string_view utf8Path) {
  return fs::path(std::string(utf8Path));
}

std::string pathText(const fs::path& path) {
  return path.generic_string();
}

// Opening a folder read-only succeeds, so a folder is caught here and reported as EISDIR. The size
// from fstat is only used to reserve space: the loop reads until end of file, so a file that grows
// while it is read, or that reports size 0, is still read in full. If fstat fails, `st` stays
// zeroed and reading goes on without a reservation.
std::string readBytes(std::string_view path) {
  std::string name(path);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(describe("cannot open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw FileError(describe("cannot read", path, EISDIR));
  }
  std::string out;
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close, because close may change it.
      int err = errno;
      ::close(fd);
      throw FileError(describe("cannot read", path, err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Valid UTF-8 is returned as it was read; other encodings go through decode. Every EncodingError
// message starts with the path, including the one for an unknown encoding.
std::string read(std::string_view path, std::string_view encoding) {
  std::string bytes = readBytes(path);
  if (isUtf8Name(encoding)) {
    // Valid UTF-8 decodes to itself: checked, not converted.
    if (!isValidUtf8(bytes)) {
      throw EncodingError(std::string(path) + ": bytes are not valid " + std::string(encoding));
    }
    return bytes;
  }
  try {
    return decode(bytes, encoding);
  } catch (const EncodingError& e) {
    throw EncodingError(std::string(path) + ": " + e.what());
  }
}

// UTF-8 text is only checked; any other encoding is produced by encode, which throws before any
// file is touched.
void write(std::string_view path, std::string_view text, std::string_view encoding) {
  if (isUtf8Name(encoding)) {
    // UTF-8 text is written as it stands once it is known to be valid.
    if (!isValidUtf8(text)) throw EncodingError("text to encode is not valid UTF-8");
    return writeBytes(path, text);
  }
  writeBytes(path, encode(text, encoding));
}

void writeBytes(std::string_view path, std::string_view bytes) {
  // Even a plain write replaces the file in one step, so a crash never leaves it cut
  // short.
  replaceFile(path, bytes, std::string(path) + ".~w");
}

// Each call gives a new name, for example "m.tmp" in process 4242 on the first call gives
// "m.tmp.4242.0". The atomic counter keeps names apart between threads, and the process id keeps
// them apart between processes.
std::string uniqueTemporaryPath(std::string_view tmpPath) {
  static std::atomic<unsigned long> counter{0};
  return std::string(tmpPath) + "." + std::to_string(::getpid()) + "." +
         std::to_string(counter.fetch_add(1));
}

// `mode` takes effect only on the newly created temporary file, narrowed by the umask. When the
// target is already a regular file, its permission bits (07777 leaves out the file type bits) are
// copied onto the temporary file, so the file that replaces it has the same access.
FileWriter::FileWriter(std::string path, std::string_view tmpPath, unsigned mode)
    : path_(std::move(path)), tmp_(uniqueTemporaryPath(tmpPath)) {
  // No running process or thread shares the name; a leftover of a crashed process that
  // had the same id is simply overwritten.
  fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd_ < 0) throw FileError(describe("cannot create", tmp_, errno));
  // A replaced file keeps its permissions (a user folder's files stay private).
  struct stat old {};
  if (::stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    ::fchmod(fd_, old.st_mode & 07777);
  }
}

// Unless commit has renamed it, the temporary file is removed, so an abandoned writer leaves the
// target as it was and no temporary file behind.
FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(tmp_.c_str());
}

// The errno argument is taken at the call site, before close can change it. After this call the
// writer is closed, so any later write or commit throws "the file is closed".
void FileWriter::fail(std::string_view what, std::string_view which, int err) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(tmp_.c_str());
  throw FileError(describe(what, which, err));
}

void FileWriter::write(std::string_view bytes) {
  if (fd_ < 0) throw FileError("cannot write " + tmp_ + ": the file is closed");
  if (!writeAll(fd_, bytes)) fail("cannot write", tmp_, errno);
  written_ += bytes.size();
}

// The fsync comes before the rename, so the target's name never points at data that was not
// flushed. The result of close is checked because it can report write errors that were delayed.
// committed_ is set only after a successful rename, and the folder is flushed last so the rename
// itself is kept.
void FileWriter::commit() {
  if (fd_ < 0) throw FileError("cannot write " + tmp_ + ": the file is closed");
  if (::fsync(fd_) != 0) fail("cannot flush", tmp_, errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) fail("cannot write", tmp_, errno);
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) fail("cannot replace", path_, errno);
  committed_ = true;
  syncFolder(path_);
}

// For a temporary file written by other means: it is reopened only to flush it, then renamed over
// the target. On any failure the temporary file is removed and FileError is thrown.
void renameIntoPlace(std::string_view tmpPath, std::string_view path) {
  const std::string tmp(tmpPath);
  const std::string target(path);
  auto fail = [&](std::string_view what, std::string_view which, int err) {
    ::unlink(tmp.c_str());
    throw FileError(describe(what, which, err));
  };
  const int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open", tmp, errno);
  const bool synced = ::fsync(fd) == 0;
  // errno is saved before close so that the error reported is the one from fsync.
  const int err = errno;
  ::close(fd);
  if (!synced) fail("cannot flush", tmp, err);
  if (::rename(tmp.c_str(), target.c_str()) != 0) fail("cannot replace", path, errno);
  syncFolder(target);
}

namespace {

// The process id of a temporary name of this module, or 0 when the name is not one.
pid_t temporaryNameOwner(std::string_view name) {
  // name = <base><suffix>.<pid>.<count>
  const std::size_t countDot = name.rfind('.');
  // The name is split at its last two dots. For example "m.tmp.4242.7" gives pid "4242", count "7"
  // and base "m.tmp", which ends with "tmp", so 4242 is returned. Each digit run is at most 18
  // characters long, so stoll cannot overflow. The base must be longer than the suffix, so a name
  // that is only a suffix does not count.
  if (countDot == std::string_view::npos || countDot + 1 == name.size()) return 0;
  const std::size_t pidDot = name.rfind('.', countDot - 1);
  if (pidDot == std::string_view::npos || pidDot + 1 == countDot) return 0;
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 18 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::string_view pid = name.substr(pidDot + 1, countDot - pidDot - 1);
  if (!digits(pid) || !digits(name.substr(countDot + 1))) return 0;
  const std::string_view base = name.substr(0, pidDot);
  static constexpr std::string_view kSuffixes[] = {"tmp", ".~w", ".new", ".upload", ".part"};
  const bool temporary = std::any_of(std::begin(kSuffixes), std::end(kSuffixes), [&](auto suffix) {
    return base.size() > suffix.size() && base.ends_with(suffix);
  });
  if (!temporary) return 0;
  const long long owner = std::stoll(std::string(pid));
  return owner > 0 && owner <= std::numeric_limits<pid_t>::max() ? static_cast<pid_t>(owner) : 0;
}

// Whether the process runs; a process of another account (EPERM) counts as running.
bool processRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

// Considers only regular files that are not symlinks and carry a temporary name. A file of this
// process is never touched. Any other temporary file is removed when its owner no longer runs, or
// when it is older than maxAge. Folders that cannot be read are skipped, and an error while
// walking ends the walk quietly. Returns how many files were removed.
int removeStaleTemporaryFiles(std::string_view folder, bool recursive,
                              std::chrono::seconds maxAge) {
  int removed = 0;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  const auto sweep = [&](const fs::directory_entry& entry) {
    std::error_code err;
    // is_regular_file follows a link, so a symlink to a regular file is ruled out by the second
    // test.
    if (!entry.is_regular_file(err) || entry.is_symlink(err)) return;
    const pid_t owner = temporaryNameOwner(entry.path().filename().string());
    if (owner == 0 || owner == ::getpid()) return;  // not a temporary file, or one being written here
    const auto modified = entry.last_write_time(err);
    const bool old = !err && now - modified > maxAge;  // its pid may belong to another process by now
    if (!old && processRuns(owner)) return;
    if (fs::remove(entry.path(), err)) ++removed;
  };
  const fs::path root = toPath(folder);
  if (recursive) {
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
      sweep(*it);
    }
  } else {
    fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) sweep(*it);
  }
  return removed;
}

// If write or commit throws, the writer's destructor removes the temporary file and the target
// stays as it was.
void replaceFile(std::string_view path, std::string_view bytes, std::string_view tmpPath) {
  FileWriter writer{std::string(path), tmpPath};
  writer.write(bytes);
  writer.commit();
}

// An empty file maps nothing: size_ is 0 and nothing is mapped. The descriptor is closed right
// after mmap, since a mapping stays valid without it.
MappedFile::MappedFile(std::string_view path) {
  std::string name(path);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(describe("cannot open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // When fstat fails, `st` stays zeroed, so S_ISDIR is false and errno from fstat is the error
    // reported.
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    throw FileError(describe("cannot read", path, err));
  }
  size_ = static_cast<std::size_t>(st.st_size);
  if (size_ > 0) {
    // The pages are mapped at once: no fault per page while the bytes are read.
    void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) {
      int err = errno;
      ::close(fd);
      throw FileError(describe("cannot map", path, err));
    }
    data_ = static_cast<const char*>(mapped);
  }
  ::close(fd);
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<char*>(data_), size_);
}

// The source is left with no mapping and size 0, so its destructor does not unmap the pages it
// handed over.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

// The self-assignment guard keeps a file from unmapping its own pages.
MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

// Returns the encoding name and the length of the mark so the caller can skip it. The listed
// UTF-32LE mark begins with the two bytes of the UTF-16LE mark, so the four-byte marks must be
// tested first. Input shorter than a mark never matches it.
std::optional<std::pair<std::string, std::size_t>> getEncodingFromBom(std::string_view bytes) {
  struct Mark {
    std::string_view bytes;
    const char* encoding;
  };
  static const Mark kMarks[] = {
      {std::string_view("\xEF\xBB\xBF", 3), "UTF-8"},
      {std::string_view("\xFF\xFE\x00\x00", 4), "UTF-32LE"},
      {std::string_view("\x00\x00\xFE\xFF", 4), "UTF-32BE"},
      {std::string_view("\xFF\xFE", 2), "UTF-16LE"},
      {std::string_view("\xFE\xFF", 2), "UTF-16BE"},
  };
  for (const Mark& mark : kMarks) {
    if (bytes.substr(0, mark.bytes.size()) == mark.bytes) {
      return std::make_pair(std::string(mark.encoding), mark.bytes.size());
    }
  }
  return std::nullopt;
}

// First tries the encoding given by a byte order mark, on the bytes after the mark. Then it tries
// strict decoding in `encoding`, then lenient decoding, still without the mark. nullopt comes back
// only when lenient decoding also fails, which happens for an unknown encoding. A FileError from
// reading is passed on.
std::optional<std::string> read2(std::string_view path, std::string_view encoding) {
  std::string bytes = readBytes(path);
  std::string_view rest = bytes;
  if (auto mark = getEncodingFromBom(bytes)) {
    rest.remove_prefix(mark->second);
    try {
      return decode(rest, mark->first);
    } catch (const EncodingError&) {
      // The mark lied; the bytes after it are tried in the document's own encoding.
    }
  }
  try {
    return decode(rest, encoding);
  } catch (const EncodingError&) {
  }
  try {
    return decodeLenient(rest, encoding);
  } catch (const EncodingError&) {
    return std::nullopt;
  }
}

// A filesystem error such as denied access is reported as false instead of throwing; isFile and
// isFolder below do the same.
bool exists(std::string_view path) {
  std::error_code ec;
  return fs::exists(toPath(path), ec);
}

bool isFile(std::string_view path) {
  std::error_code ec;
  return fs::is_regular_file(toPath(path), ec);
}

bool isFolder(std::string_view path) {
  std::error_code ec;
  return fs::is_directory(toPath(path), ec);
}

}  // namespace lemvara
