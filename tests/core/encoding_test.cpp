#include "core/encoding.h"

#include <gtest/gtest.h>

namespace lemvara {
namespace {

TEST(Encoding, KnowsTheUsualNames) {
  for (const char* name : {"utf-8", "UTF-8", "latin-1", "iso-8859-1", "cp1252", "utf-16",
                           "utf-16le", "utf-32", "UTF-32BE", "ascii"}) {
    EXPECT_TRUE(isKnownEncoding(name)) << name;
  }
  EXPECT_FALSE(isKnownEncoding("no-such-encoding"));
  EXPECT_FALSE(isKnownEncoding(""));
  EXPECT_THROW(decode("abc", "no-such-encoding"), EncodingError);
  EXPECT_THROW(decodeLenient("abc", "no-such-encoding"), EncodingError);
  EXPECT_THROW(encode("abc", "no-such-encoding"), EncodingError);
  EXPECT_THROW(decode("abc", ""), EncodingError);
}

TEST(Encoding, RoundTripsEachNamedEncoding) {
  struct Case {
    const char* encoding;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"utf-8", "Grüße €", "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC"},
      {"latin-1", "Grüße", "Gr\xFC\xDF\x65"},
      {"iso-8859-1", "café", "caf\xE9"},
      {"cp1252", "“€”", "\x93\x80\x94"},
      {"utf-16le", "aé", std::string("a\0\xE9\0", 4)},
      {"utf-16be", "a😀", std::string("\0a\xD8\x3D\xDE\x00", 6)},
      {"utf-32le", "é", std::string("\xE9\0\0\0", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(c.text, c.encoding), c.bytes) << c.encoding;
    EXPECT_EQ(decode(c.bytes, c.encoding), c.text) << c.encoding;
  }
  // utf-16 and utf-32 without an order suffix survive a round trip whatever mark they write.
  for (const char* encoding : {"utf-16", "utf-32"}) {
    std::string text = "Ärger 漢字 😀";
    EXPECT_EQ(decode(encode(text, encoding), encoding), text) << encoding;
  }
}

TEST(Encoding, StrictAndLenientDecoding) {
  std::string bad =
      "a\xFF"
      "b\xC3";  // a stray byte and a cut-off sequence
  EXPECT_THROW(decode(bad, "utf-8"), EncodingError);
  EXPECT_EQ(decodeLenient(bad, "utf-8"),
            "a\uFFFD"
            "b\uFFFD");
  std::string cut("a\0b", 3);  // UTF-16 cut off in the middle of a character
  EXPECT_THROW(decode(cut, "utf-16le"), EncodingError);
  EXPECT_EQ(decodeLenient(cut, "utf-16le"), "a\uFFFD");
  std::string lone(
      "\x00\xD8"
      "a\0",
      4);  // a lone surrogate
  EXPECT_THROW(decode(lone, "utf-16le"), EncodingError);
  EXPECT_EQ(decodeLenient(lone, "utf-16le"), "\uFFFDa");
  EXPECT_THROW(decode("a\x80", "ascii"), EncodingError);
  EXPECT_EQ(decode("", "utf-8"), "");
  EXPECT_EQ(decode("\xEF\xBB\xBFx", "utf-8"), "\uFEFFx");  // a mark is kept
}

TEST(Encoding, EncodeRefusesWhatTheEncodingCannotHold) {
  EXPECT_THROW(encode("€", "latin-1"), EncodingError);
  EXPECT_THROW(encode("漢", "cp1252"), EncodingError);
  EXPECT_THROW(encode("a\xFF", "utf-8"), EncodingError);  // not UTF-8 to begin with
  EXPECT_EQ(encode("", "latin-1"), "");
}

TEST(Encoding, CodePointConversion) {
  std::string text = "aé漢😀";
  std::u32string chars = toU32(text);
  ASSERT_EQ(chars, (std::u32string{U'a', U'é', U'漢', U'😀'}));
  EXPECT_EQ(toUtf8(chars), text);
  EXPECT_EQ(toUtf8(U'€'), "€");
  EXPECT_EQ(toU32("a\xE2\x82z"), (std::u32string{U'a', 0xFFFD, U'z'}));
  EXPECT_EQ(toUtf8(char32_t{0xD800}), "\uFFFD");
  EXPECT_EQ(toUtf8(char32_t{0x110000}), "\uFFFD");
  // A long text with every length of sequence keeps its character count.
  std::string big;
  for (int i = 0; i < 1000; ++i) big += "aé漢😀";
  EXPECT_EQ(toU32(big).size(), 4000u);
}

TEST(Encoding, ValidUtf8IsWhatTheStrictDecoderAccepts) {
  // Valid text decodes to itself, a byte-order mark and NUL included.
  for (std::string_view ok : {std::string_view("\xEF\xBB\xBF" "abc"), std::string_view("a\0b", 3),
                              std::string_view("caf\xC3\xA9 \xE6\x9D\xB1 \xF0\x9F\x98\x80"),
                              std::string_view("\xF4\x8F\xBF\xBF"), std::string_view("\xEF\xBF\xBE")}) {
    EXPECT_TRUE(isValidUtf8(ok)) << ok;
    EXPECT_EQ(decode(ok, "utf-8"), ok);
  }
  // Overlong forms, encoded surrogates, code points above U+10FFFF, stray trail bytes and
  // cut-off sequences, also after a run of ASCII longer than eight bytes.
  for (std::string_view bad :
       {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xFF",
        "\xE2\x82", "abcdefghijklmnop\xC3", "abcdefghijklmnop\xED\xBF\xBF"}) {
    EXPECT_FALSE(isValidUtf8(bad)) << bad;
    EXPECT_THROW(decode(bad, "utf-8"), EncodingError) << bad;
    EXPECT_NE(decodeLenient(bad, "utf-8").find("\xEF\xBF\xBD"), std::string::npos) << bad;
  }
}

}  // namespace
}  // namespace lemvara
