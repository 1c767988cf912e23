/*
 * Checks FeatureBitmap as a growable bit set. It covers how many 64-bit words a number of names
 * needs, and setting, testing and clearing bits far past the first word. It also covers set
 * operations between bitmaps and the file form, which writes a fixed number of words and reads
 * them back.
 */
#include "store/feature_bitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lemvara {
namespace {

// The word count is names/64 + 1, so an exact multiple of 64 already takes an extra word: 64 names
// give 2 words, and 200 give 4 (200/64 = 3, plus 1).
TEST(FeatureBitmapTest, WordsPerBitmapGrowAtEveryMultipleOf64Names) {
  struct Case {
    std::size_t names, words;
  };
  for (Case c : {Case{0, 1}, Case{1, 1}, Case{63, 1}, Case{64, 2}, Case{127, 2}, Case{128, 3},
                 Case{200, 4}}) {
    EXPECT_EQ(FeatureBitmap::wordsFor(c.names), c.words) << c.names << " names";
  }
}

TEST(FeatureBitmapTest, HoldsBitsFarBeyondOneWord) {
  FeatureBitmap bits;
  for (std::size_t b : {0, 63, 64, 130, 1000}) bits.set(b);
  EXPECT_EQ(bits.bits(), (std::vector<std::size_t>{0, 63, 64, 130, 1000}));
  EXPECT_EQ(bits.count(), 5u);
  EXPECT_TRUE(bits.test(1000));
  EXPECT_FALSE(bits.test(999));
  // Testing a bit beyond every stored word reads false rather than failing.
  EXPECT_FALSE(bits.test(5000));
  bits.reset(1000);
  bits.reset(130);
  EXPECT_FALSE(bits.test(1000));
  // Emptied high words do not make two equal sets compare different.
  FeatureBitmap same;
  for (std::size_t b : {0, 63, 64}) same.set(b);
  EXPECT_EQ(bits, same);
}

TEST(FeatureBitmapTest, SetOperationsAcrossWords) {
  FeatureBitmap segment, wanted, other;
  segment.set(3);
  segment.set(70);
  wanted.set(70);
  other.set(200);
  EXPECT_TRUE(segment.intersects(wanted));
  EXPECT_FALSE(segment.intersects(other));
  EXPECT_TRUE(segment.containsAll(wanted));
  wanted.set(200);
  EXPECT_FALSE(segment.containsAll(wanted));
  segment |= other;
  EXPECT_TRUE(segment.containsAll(wanted));
  EXPECT_TRUE(FeatureBitmap().none());
  EXPECT_TRUE(segment.containsAll(FeatureBitmap()));
}

TEST(FeatureBitmapTest, FileWordsPutTheMostSignificantWordFirst) {
  FeatureBitmap bits;
  bits.set(0);   // lowest word, bit 0
  bits.set(65);  // second word, bit 1
  std::string out;
  // Two words are asked for, and the higher word, which holds bit 65, comes out first, followed by
  // the lower word.
  bits.appendFileWords(out, 2);
  const std::string expected(
      "\x02\0\0\0\0\0\0\0"
      "\x01\0\0\0\0\0\0\0",
      16);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(FeatureBitmap::fromFileWords(out.data(), 2), bits);

  // A bit in the top byte of a word reads back in place.
  FeatureBitmap high;
  high.set(63);
  std::string one;
  high.appendFileWords(one, 1);
  EXPECT_EQ(one, std::string("\0\0\0\0\0\0\0\x80", 8));
  EXPECT_EQ(FeatureBitmap::fromFileWords(one.data(), 1).bits(), std::vector<std::size_t>{63});
}

}  // namespace
}  // namespace lemvara
