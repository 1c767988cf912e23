// The feature bitmap of a segment: bit i stands for the i-th name of a codings store's
// feature list. The set is unbounded (a scheme may have any number of features); in a
// store file it is a run of 64-bit words, most significant word first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lemvara {

class FeatureBitmap {
 public:
  FeatureBitmap() = default;

  // Sets or tests bit i; a test beyond the highest set word is false.
  void set(std::size_t bit);
  void reset(std::size_t bit);
  bool test(std::size_t bit) const;

  bool none() const;
  // The number of set bits.
  std::size_t count() const;
  // The positions of the set bits in ascending order.
  std::vector<std::size_t> bits() const;

  // True when the two bitmaps share a set bit.
  bool intersects(const FeatureBitmap& other) const;
  // True when every bit set in `other` is set here.
  bool containsAll(const FeatureBitmap& other) const;
  FeatureBitmap& operator|=(const FeatureBitmap& other);

  // Reads `words` 64-bit little-endian words, most significant word first, from `data`
  // (which must hold 8 * words bytes).
  static FeatureBitmap fromFileWords(const char* data, std::size_t words);
  // Appends the bitmap as exactly `words` words, most significant first. Set bits that
  // do not fit in that many words are not written.
  void appendFileWords(std::string& out, std::size_t words) const;

  // The number of 64-bit words a store needs for `featureCount` names: the count divided
  // by 64, rounded down, plus one.
  static std::size_t wordsFor(std::size_t featureCount) { return featureCount / 64 + 1; }

  friend bool operator==(const FeatureBitmap& a, const FeatureBitmap& b);

 private:
  void trim();

  std::vector<std::uint64_t> words_;  // least significant word first, no zero words at the end
};

}  // namespace lemvara
