#include "nlp/engine/byte_io.h"

#include <bit>
#include <cstring>

namespace lemvara::engine {

static_assert(std::endian::native == std::endian::little,
              "the model file is read and written in the host's little-endian order");

void ByteWriter::raw(const void* data, std::size_t n) {
  bytes_.append(static_cast<const char*>(data), n);
}

bool ByteReader::raw(void* out, std::size_t n) {
  if (!ok_ || n > left()) {
    ok_ = false;
    std::memset(out, 0, n);
    return false;
  }
  std::memcpy(out, bytes_.data() + pos_, n);
  pos_ += n;
  return true;
}

std::string_view ByteReader::take(std::size_t n) {
  if (!ok_ || n > left()) {
    ok_ = false;
    return {};
  }
  std::string_view out = bytes_.substr(pos_, n);
  pos_ += n;
  return out;
}

std::uint8_t ByteReader::u8() {
  std::uint8_t v;
  raw(&v, 1);
  return v;
}
std::uint16_t ByteReader::u16() {
  std::uint16_t v;
  raw(&v, 2);
  return v;
}
std::uint32_t ByteReader::u32() {
  std::uint32_t v;
  raw(&v, 4);
  return v;
}
std::uint64_t ByteReader::u64() {
  std::uint64_t v;
  raw(&v, 8);
  return v;
}
float ByteReader::f32() {
  float v;
  raw(&v, 4);
  return v;
}

std::string ByteReader::str() {
  std::uint32_t n = u32();
  return std::string(take(n));
}

std::uint32_t ByteReader::count(std::size_t itemBytes) {
  std::uint32_t n = u32();
  if (itemBytes > 0 && static_cast<std::uint64_t>(n) * itemBytes > left()) {
    ok_ = false;
    return 0;
  }
  return ok_ ? n : 0;
}

std::uint64_t hashBytes(std::string_view bytes, std::uint64_t seed) {
  std::uint64_t h = seed;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace lemvara::engine
