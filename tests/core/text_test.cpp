/*
 * Pins the behaviour of the text helpers with exact input and output pairs. White space, case and
 * name characters are judged by Unicode, not only by ASCII. Coding helpers are checked in both
 * directions, and a round trip through encode and then decode must give the input back.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

namespace lemvara {
namespace {

TEST(StandardiseName, KeepsLettersDigitsAndNameMarks) {
  // Spaces and brackets become underscores one for one: "My layer (2)" has 12 characters and so
  // does the result.
  EXPECT_EQ(standardiseName("My layer (2)"), "My_layer__2_");
  EXPECT_EQ(standardiseName("Ärger-1.x"), "Ärger-1.x");
  // Colon, slash, underscore, hyphen and dot count as name marks and are kept.
  EXPECT_EQ(standardiseName("a:b/c_d"), "a:b/c_d");
  // Non-Latin letters and digits are kept; the length in characters never changes.
  EXPECT_EQ(standardiseName("слово٣ 漢字!"), "слово٣_漢字_");
  // Tab and the typographic apostrophe U+2019 are neither letters, digits nor name marks, so each
  // becomes one underscore.
  EXPECT_EQ(standardiseName("tab\there\u2019s"), "tab_here_s");
}

TEST(StripText, CollapsesUnicodeWhiteSpace) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  a \n\t b  ", "a b"},         {"", ""}, {" \t\r\n ", ""}, {"one", "one"},
      {"a\u00A0\u2003b\u3000", "a b"},  // no-break, em and ideographic spaces
      {"x\r\ny\rz", "x y z"},
  };
  // Each run of white space, CR LF included, collapses to one space, and white space at both ends
  // is removed.
  for (const Case& c : cases) EXPECT_EQ(stripText(c.in), c.out) << c.in;
}

TEST(PrepareText, WorkedExample) {
  EXPECT_EQ(prepareText("it\u2019s  a test "), "aXQlMjdzJTIwYSUyMHRlc3Q=");
  // prepareText percent-encodes the UTF-8 bytes and then Base64-encodes the result. Decoding the
  // Base64 shows é as %C3%A9, while "/" and "~" stay plain.
  EXPECT_EQ(base64Decode(prepareText("é/x~")), "%C3%A9/x~");
}

TEST(Now, HasYearMonthDayColonHourMinute) {
  std::string stamp = now();
  // The stamp is six digits, a colon and four digits. The checks below read the month at offset 2,
  // the day at 4, the hour at 7 and the minute at 9.
  ASSERT_TRUE(std::regex_match(stamp, std::regex("[0-9]{6}:[0-9]{4}"))) << stamp;
  int month = std::stoi(stamp.substr(2, 2));
  int day = std::stoi(stamp.substr(4, 2));
  int hour = std::stoi(stamp.substr(7, 2));
  int minute = std::stoi(stamp.substr(9, 2));
  EXPECT_TRUE(month >= 1 && month <= 12);
  EXPECT_TRUE(day >= 1 && day <= 31);
  EXPECT_TRUE(hour >= 0 && hour <= 23);
  EXPECT_TRUE(minute >= 0 && minute <= 59);
}

TEST(PercentCoding, EncodesBytesWithUpperCaseHex) {
  EXPECT_EQ(percentEncode("a b/c&d=é~"), "a%20b/c%26d%3D%C3%A9~");
  // The second argument lists the characters left unescaped. An empty list escapes "/", which the
  // default list keeps.
  EXPECT_EQ(percentEncode("a/b", ""), "a%2Fb");
  EXPECT_EQ(percentEncode("a&b;c", "&;"), "a&b;c");
}

TEST(PercentCoding, DecodesEscapesAndForms) {
  EXPECT_EQ(percentDecode("a%20b%2fc%C3%A9"), "a b/cé");
  // "+" is read as a space only when the second argument is true, as in form bodies; "%2B" still
  // decodes to a plus.
  EXPECT_EQ(percentDecode("a+b"), "a+b");
  EXPECT_EQ(percentDecode("a+b%2B", true), "a b+");
  // Broken escapes stay as they are; invalid UTF-8 becomes U+FFFD.
  EXPECT_EQ(percentDecode("100%"), "100%");
  EXPECT_EQ(percentDecode("%zz%4"), "%zz%4");
  // %FF decodes to a byte that is not valid UTF-8, so it is replaced by U+FFFD.
  EXPECT_EQ(percentDecode("%FFx"), "\uFFFDx");
  std::string all;
  for (int c = 1; c < 128; ++c) all.push_back(static_cast<char>(c));
  all += "ÄÖ漢";
  // Every ASCII byte except NUL, plus multibyte letters, must survive encoding with an empty keep
  // list and then decoding.
  EXPECT_EQ(percentDecode(percentEncode(all, "")), all);
}

TEST(Base64, RoundTripsAndRejectsBadInput) {
  struct Case {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {std::string("\0\xFF\xFE", 3), "AP/+"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.text);
    EXPECT_EQ(base64Decode(c.text), c.bytes);
  }
  // Line breaks inside the text are skipped. Any other character outside the alphabet throws, and
  // so does a length that is not a multiple of four.
  EXPECT_EQ(base64Decode("Zm9v\r\nYmFy"), "foobar");
  EXPECT_THROW(base64Decode("Zm9v!"), std::invalid_argument);
  EXPECT_THROW(base64Decode("Zm9"), std::invalid_argument);
}

TEST(Base64, ChunksOfSeveralPiecesAreTheBase64OfTheirConcatenation) {
  // Bytes of every value, long enough for several chunks; the pieces are split at every
  // offset modulo three, so groups of three bytes span the boundary between pieces.
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>((i * 37 + i / 251) & 0xFF);
  for (std::size_t cut : {0u, 1u, 2u, 7u, 49151u, 49152u, 49153u, 199997u}) {
    for (std::size_t end : {bytes.size(), bytes.size() - 1, bytes.size() - 2}) {
      const std::string_view all = std::string_view(bytes).substr(0, end);
      std::string text;
      std::size_t chunks = 0;
      // Each cut gives three pieces with an empty one in the middle. base64EncodeChunks must
      // therefore carry a partial group of up to two bytes across pieces, including across the
      // empty one.
      base64EncodeChunks({all.substr(0, cut), std::string_view(), all.substr(cut)},
                         [&](std::string_view chunk) {
                           // Each chunk passed to the callback is at most 64 KiB. The joined
                           // chunks must equal base64Encode of the whole input, and their length
                           // must equal base64Length of the byte count.
                           EXPECT_LE(chunk.size(), 65536u);
                           text += chunk;
                           ++chunks;
                         });
      EXPECT_EQ(text, base64Encode(all)) << "cut " << cut << " end " << end;
      EXPECT_EQ(text.size(), base64Length(all.size()));
      EXPECT_GT(chunks, 1u);
    }
  }
}

}  // namespace
}  // namespace lemvara

namespace lemvara {
namespace {

TEST(Splitting, PartsAndLines) {
  using V = std::vector<std::string>;
  // split keeps empty parts, including the one after a trailing separator. An empty separator
  // returns the input unsplit.
  EXPECT_EQ(split("a;b;;c;", ";"), (V{"a", "b", "", "c", ""}));
  EXPECT_EQ(split("", ";"), (V{""}));
  EXPECT_EQ(split("a\t\tb", "\t\t"), (V{"a", "b"}));
  EXPECT_EQ(split("abc", ""), (V{"abc"}));
  EXPECT_EQ(join({"a", "", "c"}, "&"), "a&&c");
  EXPECT_EQ(join({}, "&"), "");
  EXPECT_EQ(join(split("x&y&&z", "&"), "&"), "x&y&&z");

  // splitLines accepts LF, CR LF and a lone CR, drops only the single break at the end, and
  // returns no lines for empty input.
  EXPECT_EQ(splitLines("a\nb\r\nc\rd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(splitLines("a\n"), (V{"a"}));
  EXPECT_EQ(splitLines("a\r\n\r\n"), (V{"a", ""}));
  EXPECT_EQ(splitLines("\n\nx"), (V{"", "", "x"}));
  EXPECT_EQ(splitLines(""), V{});
}

TEST(Trimming, UnicodeWhiteSpaceAtTheEnds) {
  // trim and trimEnd remove Unicode white space such as no-break and ideographic spaces at the
  // ends, and keep white space inside.
  EXPECT_EQ(trim("\u00A0 a  b\t\n"), "a  b");
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trimEnd("  a b \r\n"), "  a b");
  EXPECT_EQ(trimEnd("\u3000"), "");
}

TEST(CaseMapping, FollowsUnicode) {
  // Mappings follow full Unicode rules: capital İ lowers to i plus a combining dot, ß uppers to
  // SS, and ǆ uppers to Ǆ.
  EXPECT_EQ(toLower("ÄRGER İst ΣΟΦΙΑ"), "ärger i̇st σοφια");
  EXPECT_EQ(toUpper("straße ǆ"), "STRASSE Ǆ");
  EXPECT_EQ(toLower("MiXeD-123"), "mixed-123");
}

TEST(Replacing, AllOccurrencesOnce) {
  EXPECT_EQ(replaceAll("a-b-c", "-", "--"), "a--b--c");
  // Matches do not overlap, and replaced text is not searched again; an empty pattern changes
  // nothing.
  EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
  EXPECT_TRUE(startsWith("Corpus/a.txt", "Corpus/"));
  EXPECT_FALSE(startsWith("Co", "Corpus"));
  EXPECT_TRUE(endsWith("MOOD.xml", ".xml"));
  EXPECT_FALSE(endsWith("xml", ".xml"));
  EXPECT_TRUE(endsWith("", ""));
}

TEST(SafeName, OnePathComponentOnly) {
  for (const char* good : {"Layer 1", "Mood.xml", "ärger", "a.b", "-x", "x.y.z"}) {
    EXPECT_TRUE(isSafeName(good)) << good;
  }
  // Refused names: empty, dot names, any two dots in a row, either kind of separator, and control
  // characters including DEL, C1 U+0085 and an embedded NUL.
  for (const char* bad : {"", ".", "..", "a/b", "/abs", "a\\b", "..hidden", "x..y", "x...",
                          "tab\there", "nl\n", "del\x7F", "c1\u0085"}) {
    EXPECT_FALSE(isSafeName(bad)) << bad;
  }
  EXPECT_FALSE(isSafeName(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace lemvara
