/*
 * Writes and reads the model file's bytes, and maps a model file into memory. serialize lays out
 * the mark, the version, both names, the component count and each named component with its length,
 * then appends a checksum of everything written so far. parse walks the same layout with a
 * ByteReader whose failure sticks, so it can read on past a short field and decide once, at the
 * end, between truncation, trailing bytes and a checksum mismatch. The parts it fills are views
 * into the given bytes, so those bytes must outlive them, as a MappedFile's pages do for as long
 * as that object lives.
 */
#include "nlp/engine/model_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "nlp/engine/byte_io.h"

namespace lemvara::engine {

std::string ModelFile::serialize() const {
  ByteWriter out;
  out.raw(kModelMagic.data(), kModelMagic.size());
  out.u32(kModelVersion);
  out.str(language);
  out.str(treebank);
  out.u32(static_cast<std::uint32_t>(components.size()));
  for (const auto& [name, bytes] : components) {
    // Only the first four bytes of each name are written, and parse takes exactly four back.
    out.raw(name.data(), 4);
    out.u64(bytes.size());
    out.raw(bytes.data(), bytes.size());
  }
  // The checksum covers the mark too, since out.bytes() holds everything written so far; parse
  // hashes the same prefix.
  out.u64(hashBytes(out.bytes()));
  return out.bytes();
}

bool ModelFile::parse(std::string_view bytes, std::string& error) {
  parts.clear();
  if (bytes.size() < kModelMagic.size() || bytes.substr(0, kModelMagic.size()) != kModelMagic) {
    error = "not a Lemvara language model (the file does not begin with the model mark)";
    return false;
  }
  ByteReader in(bytes.substr(kModelMagic.size()));
  std::uint32_t version = in.u32();
  // The version is judged only when it was read whole; a file too short for it goes on to the
  // truncation message below.
  if (in.ok() && version != kModelVersion) {
    error = "the model's format version " + std::to_string(version) +
            " is not supported (this program reads version " + std::to_string(kModelVersion) + ")";
    return false;
  }
  language = in.str();
  treebank = in.str();
  std::uint32_t count = in.count(12);
  for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
    std::string name(in.take(4));
    std::uint64_t length = in.u64();
    // A length past the remaining bytes fails the reader here, so the message given below is the
    // one for truncation.
    if (length > in.left()) in.fail();
    parts[name] = in.take(static_cast<std::size_t>(length));
  }
  // body is the checksum's offset in the whole file, mark included: a 100-byte file has 8 bytes
  // left unread here, so body is 92.
  std::size_t body = bytes.size() - in.left();
  std::uint64_t checksum = in.u64();
  if (!in.ok()) {
    error = "the model file is truncated";
    return false;
  }
  if (!in.atEnd()) {
    error = "the model file has " + std::to_string(in.left()) + " unexpected bytes at its end";
    return false;
  }
  if (checksum != hashBytes(bytes.substr(0, body))) {
    error = "the model file is damaged (its checksum does not match)";
    return false;
  }
  return true;
}

MappedFile::~MappedFile() {
  if (mapping_ != nullptr) ::munmap(mapping_, size_);
}

bool MappedFile::open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "Cannot open the file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "Cannot read the file " + path + ": not a regular file";
    ::close(fd);
    return false;
  }
  size_ = static_cast<std::size_t>(info.st_size);
  // An empty file is not mapped: size_ stays 0 and bytes() is an empty view with a null pointer.
  if (size_ > 0) {
    void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) {
      error = "Cannot map the file " + path + ": " + std::strerror(errno);
      ::close(fd);
      size_ = 0;
      return false;
    }
    // Read whole at once: the pages are asked for together rather than one fault at a time.
    ::madvise(mapped, size_, MADV_WILLNEED);
    // mapping_ is what the destructor unmaps; the descriptor is closed just after, since the
    // mapping keeps the pages without it.
    mapping_ = mapped;
    data_ = static_cast<const char*>(mapped);
  }
  ::close(fd);
  return true;
}

}  // namespace lemvara::engine
