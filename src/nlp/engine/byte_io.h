// Little-endian binary writing and bounds-checked reading for the model file. A reader
// that runs past its end, or meets a length that cannot fit, stops reading: every later
// read gives zero and `ok()` stays false, so a loader checks once at the end.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lemvara::engine {

class ByteWriter {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  void u16(std::uint16_t v) { raw(&v, 2); }
  void u32(std::uint32_t v) { raw(&v, 4); }
  void u64(std::uint64_t v) { raw(&v, 8); }
  void f32(float v) { raw(&v, 4); }
  void str(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    bytes_.append(s);
  }
  void raw(const void* data, std::size_t n);  // host order is little-endian here
  const std::string& bytes() const { return bytes_; }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t u8() { return get<std::uint8_t>(); }
  std::uint16_t u16() { return get<std::uint16_t>(); }
  std::uint32_t u32() { return get<std::uint32_t>(); }
  std::uint64_t u64() { return get<std::uint64_t>(); }
  float f32() { return get<float>(); }
  std::string str();
  // A count of items that each take at least `itemBytes`: one larger than what is left
  // cannot be real, so it fails the reader and gives 0.
  std::uint32_t count(std::size_t itemBytes);
  bool raw(void* out, std::size_t n) {
    if (!ok_ || n > left()) {
      ok_ = false;
      std::memset(out, 0, n);
      return false;
    }
    std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  std::string_view take(std::size_t n);

  bool ok() const { return ok_; }
  bool atEnd() const { return pos_ == bytes_.size(); }
  std::size_t left() const { return bytes_.size() - pos_; }
  void fail() { ok_ = false; }

 private:
  template <class T>
  T get() {
    T v;
    raw(&v, sizeof v);
    return v;
  }

  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// A 64-bit FNV-1a hash over 8-byte little-endian words (the last, short word byte by
// byte): the model file's checksum.
std::uint64_t hashBytes(std::string_view bytes, std::uint64_t seed = 1469598103934665603ULL);

}  // namespace lemvara::engine
