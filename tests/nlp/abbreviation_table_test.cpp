// Abbreviation lists: the line format, the English fallback and its caching, names that
// must not leave the lexicon folder, and the lists shipped in resources/.
#include "nlp/abbreviation_table.h"

#include <gtest/gtest.h>

#include <set>

#include "core/files.h"
#include "core/text.h"
#include "nlp/nlp_fixtures.h"
#include "nlp/tokeniser.h"

namespace lemvara {
namespace {

using testing::LexiconFolder;

// Converts the abbreviation to UTF-32 before the look-up, so tests can pass plain literals, and
// returns the stored type, or null when there is no entry.
const std::string* typeOf(const AbbreviationTable& table, std::string_view abbreviation) {
  return table.type(toU32(abbreviation));
}

TEST(ParseAbbreviations, ReadsTwoTabSeparatedFields) {
  // The input holds "Dr." twice, a blank line, a line of only blanks and a tab, a type padded with
  // spaces and ended by "\r\n", and " co." with a leading space; the last line has no newline.
  AbbreviationTable table = parseAbbreviations(
      "Dr.\ttitle\n\n   \t \ne.g.\t general \r\np.m.\tmixed\nDr.\tterm\n co.\tmixed", "list");
  // Four keys remain: "Dr.", "e.g.", "p.m." and " co.", since the repeated "Dr." keeps one entry
  // and the empty and blank lines add none.
  EXPECT_EQ(table.size(), 4u);
  ASSERT_NE(typeOf(table, "Dr."), nullptr);
  EXPECT_EQ(*typeOf(table, "Dr."), "term");      // a later line replaces an earlier one
  EXPECT_EQ(*typeOf(table, "e.g."), "general");  // the type is trimmed, "\r" included
  EXPECT_EQ(*typeOf(table, "p.m."), "mixed");
  EXPECT_NE(typeOf(table, " co."), nullptr);  // the abbreviation is kept as it stands
  EXPECT_EQ(typeOf(table, "co."), nullptr);
  EXPECT_FALSE(table.contains(U"dr."));  // look-ups are case-sensitive
  // Empty input gives an empty table, not an error.
  EXPECT_TRUE(parseAbbreviations("", "list").empty());
}

TEST(ParseAbbreviations, RefusesLinesWithoutExactlyTwoFields) {
  struct Case {
    const char* content;
    const char* where;
  } cases[] = {
      {"Dr. title\n", "line 1"},
      {"Dr.\ttitle\n\nMr.\ttitle\tsecond\n", "line 3"},
      {"Dr.\t\ttitle\n", "line 1"},
      {"Dr.\ttitle\nMrs.\n", "line 2"},
  };
  for (const Case& c : cases) {
    try {
      parseAbbreviations(c.content, "english/abbreviations.txt");
      // ADD_FAILURE records the failure without leaving the loop, so every case is still tried.
      ADD_FAILURE() << "accepted: " << c.content;
    } catch (const LexiconError& e) {
      std::string message = e.what();
      // The message must name both the offending line and the source name given as the second
      // argument.
      EXPECT_NE(message.find(c.where), std::string::npos) << message;
      EXPECT_NE(message.find("english/abbreviations.txt"), std::string::npos) << message;
    }
  }
}

// Each test gets a fresh lexicon folder and a tokeniser whose log callback appends to logLines, so
// the tests can count how many list files were read.
class AbbreviationListTest : public ::testing::Test {
 protected:
  LexiconFolder lexicons;
  std::vector<std::string> logLines;
  // Members are built in declaration order, so the folder and logLines exist before the tokeniser
  // takes the folder and captures this.
  Tokeniser tokeniser{lexicons.applicationFolder(),
                      [this](const std::string& line) { logLines.push_back(line); }};
};

TEST_F(AbbreviationListTest, LanguageWithoutAListUsesTheEnglishOneUntilItHasOne) {
  std::string english = lexicons.writeList("english", "Dr.\ttitle\n");
  // No German list exists yet, so the English table is returned, and the single log line names the
  // English file.
  EXPECT_TRUE(tokeniser.getAbbrevList("german").contains(U"Dr."));
  EXPECT_EQ(logLines, (std::vector<std::string>{"getAbbrevList: " + english}));

  // The English list was cached under "english" only: a German list written now is found.
  std::string german = lexicons.writeList("german", "z.B.\tgeneral\n");
  // The German list is found now, which shows the earlier fallback did not store the English table
  // under "german".
  const AbbreviationTable& table = tokeniser.getAbbrevList("german");
  EXPECT_TRUE(table.contains(U"z.B."));
  EXPECT_FALSE(table.contains(U"Dr."));
  EXPECT_EQ(logLines.back(), "getAbbrevList: " + german);

  // Lists once read are kept for the tokeniser's life.
  lexicons.writeList("english", "Mr.\ttitle\n");
  lexicons.writeList("german", "bzw.\tgeneral\n");
  EXPECT_TRUE(tokeniser.getAbbrevList("english").contains(U"Dr."));
  EXPECT_TRUE(tokeniser.getAbbrevList("german").contains(U"z.B."));
  // Still two log lines: neither rewritten file was read again, and the cached tables keep their
  // old entries.
  EXPECT_EQ(logLines.size(), 2u);
}

TEST_F(AbbreviationListTest, LanguageNamesStayInsideTheLexiconFolder) {
  lexicons.writeList("english", "Dr.\ttitle\n");
  // Resources/secret/abbreviations.txt, one folder above the lexicons.
  testing::writeFile(lexicons.dir(), "Resources/secret/abbreviations.txt", "Zz.\ttitle\n");
  // Each name climbs out of the folder, is empty, or holds a separator; all fall back to English,
  // so "Zz." from the file outside the lexicons never shows up.
  for (const char* lang : {"../secret", "..", "", "a/b", "english/.."}) {
    const AbbreviationTable& table = tokeniser.getAbbrevList(lang);
    EXPECT_TRUE(table.contains(U"Dr.")) << lang;
    EXPECT_FALSE(table.contains(U"Zz.")) << lang;
  }
}

TEST_F(AbbreviationListTest, MissingEnglishListOrBadLineEndsTheOperation) {
  std::u32string text = U"Dr. Smith";
  // No list is on disk: English fails directly, and French fails when it falls back to the missing
  // English list.
  EXPECT_THROW(tokeniser.getTokenBounds(text, "english"), LexiconError);
  EXPECT_THROW(tokeniser.getTokenBounds(text, "french"), LexiconError);
  EXPECT_FALSE(tokeniser.language().has_value());  // a failed switch changes nothing

  // The second line uses a space in place of the tab, so the French list exists but cannot be
  // parsed.
  lexicons.writeList("french", "M.\ttitle\nMme title\n");
  EXPECT_THROW(tokeniser.getSentenceBounds(text, "french"), LexiconError);

  lexicons.writeList("english", "Dr.\ttitle\n");
  // Bounds are start and end offsets in UTF-32 units: "Dr." spans 0 to 3 and "Smith" 4 to 9.
  EXPECT_EQ(tokeniser.getTokenBounds(text, "english", true), (std::vector<Bound>{{0, 3}, {4, 9}}));
}

// The lists shipped with the application parse, every entry ends with its period, and
// the types are those the segmenter knows.
TEST(ShippedAbbreviationLists, ParseWithKnownTypes) {
  const std::set<std::string> types{"title", "general", "term", "mixed"};
  for (const char* lang : {"english", "french", "german", "spanish", "portuguese", "italian"}) {
    std::string path =
        std::string(LEMVARA_SOURCE_DIR) + "/resources/Lexicons/" + lang + "/abbreviations.txt";
    ASSERT_TRUE(isFile(path)) << path;
    std::string content = read(path);
    EXPECT_GE(parseAbbreviations(content, path).size(), 40u) << lang;
    // The fields are checked again by a plain tab split, so a shipped list may have no blank line,
    // no padded field and no type outside the four.
    for (const std::string& line : splitLines(content)) {
      std::vector<std::string> fields = split(line, "\t");
      ASSERT_EQ(fields.size(), 2u) << lang << ": " << line;
      EXPECT_TRUE(endsWith(fields[0], ".")) << lang << ": " << line;
      EXPECT_EQ(types.count(fields[1]), 1u) << lang << ": " << line;
    }
  }
}

TEST(ShippedAbbreviationLists, SentenceEndsWhereExpected) {
  struct Case {
    const char* lang;
    const char* abbreviation;
    const char* type;
  } cases[] = {
      {"english", "Dr.", "title"},  {"english", "e.g.", "general"}, {"english", "p.m.", "mixed"},
      {"english", "etc.", "mixed"}, {"english", "Esq.", "term"},    {"french", "Mme.", "title"},
      {"french", "etc.", "mixed"},  {"german", "z.B.", "general"},  {"german", "usw.", "mixed"},
      {"spanish", "Sra.", "title"}, {"spanish", "EE.UU.", "mixed"}, {"portuguese", "Sr.", "title"},
      {"italian", "Sig.", "title"}, {"italian", "ecc.", "mixed"},
  };
  // Each case ties one shipped abbreviation to the type its list must give it.
  for (const Case& c : cases) {
    std::string path =
        std::string(LEMVARA_SOURCE_DIR) + "/resources/Lexicons/" + c.lang + "/abbreviations.txt";
    AbbreviationTable table = parseAbbreviations(read(path), path);
    const std::string* type = typeOf(table, c.abbreviation);
    ASSERT_NE(type, nullptr) << c.lang << ": " << c.abbreviation;
    EXPECT_EQ(*type, c.type) << c.lang << ": " << c.abbreviation;
  }
}

}  // namespace
}  // namespace lemvara
