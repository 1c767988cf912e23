/*
 * Wraps libzip for reading and building zip archives. A ZipReader owns a Handle holding the libzip
 * archive and, for an archive in memory, the bytes it reads from. Construction lists all entries
 * and applies the entry-count and claimed-size limits. Every later read goes through readTo, which
 * counts the bytes really given in produced_ for the reader's whole life. A ZipWriter only records
 * pending entries; toBytes and save each open an archive, hand it to addTo and close it, and an
 * empty writer yields the bare end record instead.
 */
#include "core/zip_archive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <limits>
#include <utility>

#include "core/files.h"
#include "core/settings.h"

namespace lemvara {

namespace {

// Gives the message for a libzip error code as zip_open and zip_fclose report it; the zip_error_t
// is initialised and finished here.
std::string errorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The text is copied before the caller finishes the error, since the C string belongs to it.
std::string errorText(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  return text;
}

// The end-of-central-directory record of an archive with no entries.
const std::string kEmptyArchive = std::string("PK\x05\x06", 4) + std::string(18, '\0');

}  // namespace

bool isSafeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
  std::size_t start = 0;
  // The loop runs while start <= size so the part after the last separator is checked too: "a/.."
  // gives the parts "a" and ".." and is refused, while "a/" ends in an empty part that passes.
  while (start <= name.size()) {
    std::size_t stop = name.find_first_of("/\\", start);
    if (stop == std::string_view::npos) stop = name.size();
    if (name.substr(start, stop - start) == "..") return false;
    start = stop + 1;
  }
  return true;
}

ZipLimits ZipLimits::fromSettings() {
  return ZipLimits{settings::archiveMaxBytes(), settings::archiveMaxEntries()};
}

struct ZipReader::Handle {
  zip_t* archive = nullptr;
  std::string bytes;  // the archive's bytes when it was opened from memory
  std::string name;   // how messages call the archive
  // The archive is discarded in the destructor body, before the members are destroyed, so the
  // bytes a buffer source reads from are still there.
  ~Handle() {
    if (archive != nullptr) zip_discard(archive);
  }
};

ZipReader::ZipReader(std::unique_ptr<Handle> handle, const ZipLimits& limits)
    : handle_(std::move(handle)), limits_(limits) {
  // On a limit error handle_ is already built, so its destructor discards the archive.
  listEntries();
}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

ZipReader ZipReader::open(std::string_view path, const ZipLimits& limits) {
  auto handle = std::make_unique<Handle>();
  handle->name = pathText(toPath(path).filename());
  int code = 0;
  handle->archive = zip_open(std::string(path).c_str(), ZIP_RDONLY, &code);
  if (handle->archive == nullptr) {
    throw ZipError("cannot open zip archive " + std::string(path) + ": " + errorText(code));
  }
  return ZipReader(std::move(handle), limits);
}

ZipReader ZipReader::fromBytes(std::string bytes, const ZipLimits& limits, std::string name) {
  auto handle = std::make_unique<Handle>();
  // The bytes move into the handle before the source is made, because the buffer source reads them
  // in place for the reader's life.
  handle->bytes = std::move(bytes);
  handle->name = std::move(name);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(handle->bytes.data(), handle->bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = errorText(&error);
    zip_error_fini(&error);
    throw ZipError("cannot read zip archive: " + text);
  }
  handle->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (handle->archive == nullptr) {
    // libzip takes the source only when the open succeeds, so it is freed here on failure.
    zip_source_free(source);
    std::string text = errorText(&error);
    zip_error_fini(&error);
    throw ZipError("cannot read zip archive: " + text);
  }
  zip_error_fini(&error);
  return ZipReader(std::move(handle), limits);
}

void ZipReader::listEntries() {
  const zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
  // count is -1 when libzip fails; cast to unsigned it would exceed any limit, so only a positive
  // count is compared, and the loop then does nothing.
  if (count > 0 && static_cast<std::uint64_t>(count) > limits_.maxEntries) {
    throw ZipLimitError("the zip archive " + handle_->name + " holds " + std::to_string(count) +
                        " entries, more than the limit of " + std::to_string(limits_.maxEntries) +
                        " (LEMVARA_ARCHIVE_MAX_ENTRIES)");
  }
  std::uint64_t claimed = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(handle_->archive, index, 0, &stat) != 0) {
      throw ZipError("cannot read zip entry " + std::to_string(i) + " of " + handle_->name + ": " +
                     zip_strerror(handle_->archive));
    }
    ZipEntry entry;
    entry.index = index;
    entry.name = (stat.valid & ZIP_STAT_NAME) != 0 && stat.name != nullptr ? stat.name : "";
    entry.isFolder = !entry.name.empty() && entry.name.back() == '/';
    // A size libzip cannot give counts as 0, so readTo refuses the entry at its first byte.
    entry.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(handle_->archive, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
      // Unix archivers keep st_mode in the upper 16 bits: attributes 0xA1FF0000 give mode 0xA1FF,
      // whose S_IFMT bits are S_IFLNK (0xA000).
      entry.isSymlink = ((attributes >> 16) & S_IFMT) == S_IFLNK;
    }
    // This is a saturating sum: past the uint64 maximum it stays there instead of wrapping to a
    // small total.
    claimed = entry.size > std::numeric_limits<std::uint64_t>::max() - claimed
                  ? std::numeric_limits<std::uint64_t>::max()
                  : claimed + entry.size;
    entries_.push_back(std::move(entry));
  }
  if (claimed > limits_.maxBytes) {
    throw ZipLimitError("the zip archive " + handle_->name + " unpacks to " +
                        std::to_string(claimed) + " bytes, more than the limit of " +
                        std::to_string(limits_.maxBytes) + " bytes (LEMVARA_ARCHIVE_MAX_BYTES)");
  }
}

// produced_ is never reset, so the byte limit covers the whole archive, and an entry read twice
// counts twice.
void ZipReader::readTo(const ZipEntry& entry,
                       const std::function<void(std::string_view)>& sink) const {
  const std::string& archive = handle_->name;
  zip_file_t* file = zip_fopen_index(handle_->archive, entry.index, 0);
  if (file == nullptr) {
    throw ZipError("cannot open zip entry " + entry.name + " of " + archive + ": " +
                   zip_strerror(handle_->archive));
  }
  std::uint64_t given = 0;
  try {
    char buffer[65536];
    while (true) {
      const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
      if (got < 0) {
        throw ZipError("cannot read zip entry " + entry.name + " of " + archive + ": " +
                       zip_file_strerror(file));
      }
      if (got == 0) break;
      const auto n = static_cast<std::uint64_t>(got);
      given += n;
      produced_ += n;
      // The bytes really given count, not the sizes the headers claim.
      if (given > entry.size) {
        throw ZipError("the zip entry " + entry.name + " of " + archive +
                       " gives more bytes than the " + std::to_string(entry.size) +
                       " its header claims");
      }
      if (produced_ > limits_.maxBytes) {
        throw ZipLimitError("the zip archive " + archive + " unpacks to more than the limit of " +
                            std::to_string(limits_.maxBytes) +
                            " bytes (LEMVARA_ARCHIVE_MAX_BYTES)");
      }
      // This line is reached only after both checks, so a chunk that breaks a limit never reaches
      // the sink.
      sink(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
  } catch (...) {
    // Closes the entry on any throw, from libzip or from the sink, and rethrows; the result of the
    // close is dropped because an error is already under way.
    zip_fclose(file);
    throw;
  }
  // Closing checks the entry's CRC once the whole entry has been read.
  const int closed = zip_fclose(file);
  if (closed != 0) {
    throw ZipError("damaged zip entry " + entry.name + " of " + archive + ": " + errorText(closed));
  }
}

void ZipReader::extractTo(const ZipEntry& entry, const std::string& path, unsigned mode) const {
  FileWriter writer(path, path + ".part", mode);
  readTo(entry, [&](std::string_view chunk) { writer.write(chunk); });
  // Reached only when readTo returned without throwing.
  writer.commit();
}

std::string ZipReader::read(const ZipEntry& entry) const {
  std::string bytes;
  readTo(entry, [&](std::string_view chunk) { bytes.append(chunk); });
  return bytes;
}

std::string ZipReader::read(std::string_view name) const {
  for (const ZipEntry& entry : entries_) {
    if (entry.name == name) return read(entry);
  }
  throw ZipError("the zip archive has no entry " + std::string(name));
}

void ZipWriter::add(std::string name, std::string bytes, Method method) {
  // Replacing in place keeps the name's first position in archive order; bytes and file exclude
  // each other, and addTo picks the source by whether file is empty.
  for (Pending& pending : entries_) {
    if (pending.name == name) {
      pending.bytes = std::move(bytes);
      pending.file.clear();
      pending.method = method;
      return;
    }
  }
  entries_.push_back(Pending{std::move(name), std::move(bytes), {}, method});
}

void ZipWriter::addFile(std::string name, std::string path, Method method) {
  for (Pending& pending : entries_) {
    if (pending.name == name) {
      pending.bytes.clear();
      pending.file = std::move(path);
      pending.method = method;
      return;
    }
  }
  entries_.push_back(Pending{std::move(name), {}, std::move(path), method});
}

void ZipWriter::addTo(zip_t* archive) const {
  auto fail = [&](const std::string& what) {
    throw ZipError("cannot make zip archive: " + what + ": " + zip_strerror(archive));
  };
  for (const Pending& pending : entries_) {
    // Sources only point at the data: buffer entries at pending.bytes, file entries at the whole
    // file (offset 0, length -1). libzip reads that file during zip_close, so the file must still
    // exist then.
    zip_source_t* data =
        pending.file.empty()
            ? zip_source_buffer(archive, pending.bytes.data(), pending.bytes.size(), 0)
            : zip_source_file(archive, pending.file.c_str(), 0, -1);
    if (data == nullptr) fail("entry " + pending.name);
    const zip_int64_t index =
        zip_file_add(archive, pending.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      // zip_file_add takes the source only on success.
      zip_source_free(data);
      fail("entry " + pending.name);
    }
    const zip_int32_t method = pending.method == Method::kStored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) != 0) {
      fail("entry " + pending.name);
    }
  }
}

std::string ZipWriter::toBytes() const {
  // libzip writes nothing for an archive with no entries, so the 22-byte end record is returned
  // directly; save does the same.
  if (entries_.empty()) return kEmptyArchive;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (target == nullptr) {
    std::string text = errorText(&error);
    zip_error_fini(&error);
    throw ZipError("cannot make zip archive: " + text);
  }
  zip_source_keep(target);  // the bytes are read back from it after zip_close
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    std::string text = errorText(&error);
    zip_error_fini(&error);
    zip_source_free(target);
    throw ZipError("cannot make zip archive: " + text);
  }
  zip_error_fini(&error);

  try {
    addTo(archive);
  } catch (...) {
    // zip_discard drops the archive's hold on target, and zip_source_free drops the extra
    // reference taken by zip_source_keep.
    zip_discard(archive);
    zip_source_free(target);
    throw;
  }
  if (zip_close(archive) != 0) {
    std::string text = zip_strerror(archive);
    zip_discard(archive);
    zip_source_free(target);
    throw ZipError("cannot make zip archive: closing: " + text);
  }

  std::string bytes;
  zip_stat_t stat;
  zip_stat_init(&stat);
  // After zip_close the source holds the finished archive; stat gives its size, and one read of
  // that size must return all of it.
  if (zip_source_stat(target, &stat) != 0 || zip_source_open(target) != 0) {
    std::string text = zip_error_strerror(zip_source_error(target));
    zip_source_free(target);
    throw ZipError("cannot make zip archive: " + text);
  }
  bytes.resize(static_cast<std::size_t>(stat.size));
  const zip_int64_t got = zip_source_read(target, bytes.data(), stat.size);
  zip_source_close(target);
  zip_source_free(target);
  if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) {
    throw ZipError("cannot make zip archive: short read of the built archive");
  }
  return bytes;
}

void ZipWriter::save(std::string_view path) const {
  if (entries_.empty()) {
    replaceFile(path, kEmptyArchive, std::string(path) + ".tmp");
    return;
  }
  // The archive is built under a temporary name, so path is replaced only by renameIntoPlace after
  // zip_close has succeeded.
  const std::string tmp = uniqueTemporaryPath(std::string(path) + ".tmp");
  int code = 0;
  zip_t* archive = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    throw ZipError("cannot make zip archive " + std::string(path) + ": " + errorText(code));
  }
  try {
    addTo(archive);
  } catch (...) {
    zip_discard(archive);
    ::unlink(tmp.c_str());
    throw;
  }
  // libzip writes the archive into a file of its own beside tmp and renames it to tmp.
  if (zip_close(archive) != 0) {
    std::string text = zip_strerror(archive);
    zip_discard(archive);
    ::unlink(tmp.c_str());
    throw ZipError("cannot make zip archive " + std::string(path) + ": " + text);
  }
  renameIntoPlace(tmp, path);
}

}  // namespace lemvara
