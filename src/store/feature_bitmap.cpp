/*
 * Keeps a growable set of bit positions in 64-bit words, least significant word first, and
 * converts it to and from the store's file form: little-endian words, most significant word first.
 * Every path that can clear bits ends in trim, so the vector never ends in a zero word. none and
 * operator== rely on that.
 */
#include "store/feature_bitmap.h"

#include <algorithm>
#include <bit>

namespace lemvara {

namespace {

// Starts at p[7] and shifts left, so byte 0 ends up in the lowest eight bits.
std::uint64_t loadLittleEndian64(const char* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(p[i]);
  return value;
}

void appendLittleEndian64(std::string& out, std::uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  out.append(bytes, 8);
}

}  // namespace

// Grows the vector only as far as needed: bit 130 lies in word 2 at position 2, so a one-word
// bitmap grows to three words.
void FeatureBitmap::set(std::size_t bit) {
  std::size_t word = bit / 64;
  if (word >= words_.size()) words_.resize(word + 1, 0);
  words_[word] |= std::uint64_t{1} << (bit % 64);
}

void FeatureBitmap::reset(std::size_t bit) {
  std::size_t word = bit / 64;
  if (word >= words_.size()) return;
  words_[word] &= ~(std::uint64_t{1} << (bit % 64));
  // Clearing the only bit of the last word leaves it zero, and trim drops it.
  trim();
}

bool FeatureBitmap::test(std::size_t bit) const {
  std::size_t word = bit / 64;
  return word < words_.size() && ((words_[word] >> (bit % 64)) & 1) != 0;
}

bool FeatureBitmap::none() const {
  return words_.empty();
}

std::size_t FeatureBitmap::count() const {
  std::size_t n = 0;
  for (std::uint64_t w : words_) n += static_cast<std::size_t>(std::popcount(w));
  return n;
}

std::vector<std::size_t> FeatureBitmap::bits() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < words_.size(); ++i) {
    std::uint64_t w = words_[i];
    while (w != 0) {
      out.push_back(i * 64 + static_cast<std::size_t>(std::countr_zero(w)));
      // Clears the lowest set bit, so each pass emits the next position in ascending order.
      w &= w - 1;
    }
  }
  return out;
}

bool FeatureBitmap::intersects(const FeatureBitmap& other) const {
  std::size_t n = std::min(words_.size(), other.words_.size());
  for (std::size_t i = 0; i < n; ++i) {
    if ((words_[i] & other.words_[i]) != 0) return true;
  }
  return false;
}

bool FeatureBitmap::containsAll(const FeatureBitmap& other) const {
  for (std::size_t i = 0; i < other.words_.size(); ++i) {
    // Words past this bitmap's end count as zero, so any bit that other sets there makes the
    // result false.
    std::uint64_t mine = i < words_.size() ? words_[i] : 0;
    if ((other.words_[i] & ~mine) != 0) return false;
  }
  return true;
}

FeatureBitmap& FeatureBitmap::operator|=(const FeatureBitmap& other) {
  if (other.words_.size() > words_.size()) words_.resize(other.words_.size(), 0);
  for (std::size_t i = 0; i < other.words_.size(); ++i) words_[i] |= other.words_[i];
  return *this;
}

FeatureBitmap FeatureBitmap::fromFileWords(const char* data, std::size_t words) {
  FeatureBitmap bitmap;
  bitmap.words_.resize(words);
  // The file holds the most significant word first.
  for (std::size_t i = 0; i < words; ++i) {
    // File word i goes to index words-1-i: with two words, the first eight bytes become words_[1].
    bitmap.words_[words - 1 - i] = loadLittleEndian64(data + 8 * i);
  }
  bitmap.trim();
  return bitmap;
}

void FeatureBitmap::appendFileWords(std::string& out, std::size_t words) const {
  // Counts down from words-1 so the highest word goes out first, and indexes past the stored words
  // are written as zero. With bit 3 set and words 2, a zero word is written, then the value 8.
  for (std::size_t i = words; i-- > 0;) {
    appendLittleEndian64(out, i < words_.size() ? words_[i] : 0);
  }
}

bool operator==(const FeatureBitmap& a, const FeatureBitmap& b) {
  return a.words_ == b.words_;
}

void FeatureBitmap::trim() {
  while (!words_.empty() && words_.back() == 0) words_.pop_back();
}

}  // namespace lemvara
