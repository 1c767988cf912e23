/*
 * Implements the writer's raw append, the reader's checked slices and length-prefixed strings, and
 * the checksum over a byte string.
 */
#include "nlp/engine/byte_io.h"

#include <bit>
#include <cstring>

namespace lemvara::engine {

static_assert(std::endian::native == std::endian::little,
              "the model file is read and written in the host's little-endian order");

void ByteWriter::raw(const void* data, std::size_t n) {
  bytes_.append(static_cast<const char*>(data), n);
}

std::string_view ByteReader::take(std::size_t n) {
  // Once the reader has failed every later take fails too; the view points into the reader's bytes
  // rather than copying them.
  if (!ok_ || n > left()) {
    ok_ = false;
    return {};
  }
  std::string_view out = bytes_.substr(pos_, n);
  pos_ += n;
  return out;
}

std::string ByteReader::str() {
  std::uint32_t n = u32();
  return std::string(take(n));
}

std::uint32_t ByteReader::count(std::size_t itemBytes) {
  std::uint32_t n = u32();
  // Multiplied in 64 bits so the product cannot wrap: 10 items of 4 bytes with 30 bytes left
  // fails. An itemBytes of 0 skips the check.
  if (itemBytes > 0 && static_cast<std::uint64_t>(n) * itemBytes > left()) {
    ok_ = false;
    return 0;
  }
  return ok_ ? n : 0;
}

std::uint64_t hashBytes(std::string_view bytes, std::uint64_t seed) {
  std::uint64_t h = seed;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    // memcpy reads a word at any alignment; an 11-byte input hashes one whole word, then its last
    // three bytes one at a time.
    std::memcpy(&word, bytes.data() + i, 8);
    h ^= word;
    h *= 1099511628211ULL;
  }
  for (; i < bytes.size(); ++i) {
    h ^= static_cast<unsigned char>(bytes[i]);
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace lemvara::engine
