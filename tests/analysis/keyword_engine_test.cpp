#include "analysis/keyword_engine.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "search/matcher_fixture.h"

namespace lemvara {
namespace {

using testing::MatcherProject;

// The matcher fixture's sub/a.txt (english) plus:
//   sub/b.txt (french)  "chat"
//   sub/c.txt (english) "The the THE run run 50% -- ... . Paris Paris"
//   sub/d.txt (english) no token data
// so the corpus is visited a, c (english), then b (french), and d is left out.
class KeywordEngineTest : public ::testing::Test {
 protected:
  KeywordEngineTest() {
    fixture.addText("sub", "b.txt", "chat", "french");
    fixture.writeTokens("sub", "b.txt", {{0, 4, "noun", "chat"}});
    fixture.addText("sub", "c.txt", "The the THE run run 50% -- ... . Paris Paris", "english");
    fixture.writeTokens("sub", "c.txt",
                        {{0, 3, "det", "the"},
                         {4, 7, "det", "the"},
                         {8, 11, "det", "the"},
                         {12, 15, "verb", "run"},
                         {16, 19, "noun", "run"},
                         {20, 23, "num", "50%"},
                         {24, 26, "punct", "--"},
                         {27, 30, "punct", "..."},
                         {31, 32, "punct", "."},
                         {33, 38, "nnp", "Paris"},
                         {39, 44, "propn", "Paris"}});
    fixture.addText("sub", "d.txt", "untagged words", "english");
  }

  std::string explore(FormArgs args) {
    KeywordEngine engine(fixture.project());
    return engine.getExploreResults(args);
  }

  MatcherProject fixture;
};

// sub/a.txt: "The big cat sat on the mat. Did it sleep?"; the period and question mark
// are single non-letters and are skipped.
constexpr const char* kWordsOfA =
    "the\tdet;def;art\tthe\t2\nbig\tadj;pos\tbig\t1\ncat\tnoun;sing\tcat\t1\n"
    "sat\tverb;past\tsit\t1\non\tadp\ton\t1\nmat\tnoun;sing\tmat\t1\n"
    "did\taux;past\tdo\t1\nit\tpron;3p\tit\t1\nsleep\tverb;inf\tsleep\t1\n";

// sub/c.txt: case folded into one line, one line per tag, "--", "..." and "." skipped,
// "%" escaped in form and lemma, the Penn proper-noun tag keeps its case.
constexpr const char* kWordsOfC =
    "the\tdet\tthe\t3\nrun\tverb\trun\t1\nrun\tnoun\trun\t1\n50&#37;\tnum\t50&#37;\t1\n"
    "Paris\tnnp\tParis\t1\nparis\tpropn\tParis\t1\n";

constexpr const char* kNoteOfD =
    "\n1 document could not be counted and was left out:\n"
    "sub/d.txt: No token data for sub/d.txt: the text has not been tagged and no tagger is "
    "available\n";

TEST_F(KeywordEngineTest, OneDocumentCountsFormsPerTag) {
  EXPECT_EQ(explore({{"type", "frequencies"}, {"subcorp", "sub"}, {"fname", "c.txt"}}), kWordsOfC);
  EXPECT_EQ(explore({{"type", "keywords"}, {"subcorp", "sub"}, {"fname", "a.txt"}}), kWordsOfA);
}

// Without a tagger d.txt cannot be tagged: it is left out and named after the list.
TEST_F(KeywordEngineTest, CorpusVisitsLanguageGroupsAndNamesUntaggedDocuments) {
  EXPECT_EQ(explore({{"type", "frequencies"}}),
            std::string(kWordsOfA) + kWordsOfC + "chat\tnoun\tchat\t1\n" + kNoteOfD);
}

TEST_F(KeywordEngineTest, QueryHitsCountOverlappingTokensOnce) {
  // Group 5 (4,22) "big cat sat on the" overlaps groups 1 (0,11) and 2 (19,26); the
  // pronominal group "it" is not selected. The query arrives form-encoded once more.
  {
    auto group = fixture.codings("sub", "a.txt", "group");
    MatcherProject::add(*group, 5, 4, 22, {"group", "nominal"});
    MatcherProject::save(*group);
  }
  EXPECT_EQ(explore({{"type", "frequencies"}, {"query", "%3Cgroup+feature%3D%22nominal%22%2F%3E"}}),
            "the\tdet;def;art\tthe\t2\nbig\tadj;pos\tbig\t1\ncat\tnoun;sing\tcat\t1\n"
            "sat\tverb;past\tsit\t1\non\tadp\ton\t1\nmat\tnoun;sing\tmat\t1\n");
}

TEST_F(KeywordEngineTest, ErrorAnswers) {
  EXPECT_EQ(explore({{"type", "phrase"}}), "Error: not yet implemented");
  EXPECT_EQ(explore({{"type", "features"}}), "Error: not yet implemented");
  EXPECT_EQ(explore({{"type", "colours"}}), "Error: unknown Explore option: colours");
  EXPECT_EQ(explore({{"type", "frequencies"}, {"subcorp", "sub"}, {"fname", "d.txt"}}),
            "Error: could not tag document: sub/d.txt: No token data for sub/d.txt: the text "
            "has not been tagged and no tagger is available");
  const std::string badQuery = explore({{"type", "frequencies"}, {"query", "%3Cgroup"}});
  EXPECT_TRUE(startsWith(badQuery, "Error: ") && badQuery.size() > 7) << badQuery;
  const std::string badName =
      explore({{"type", "frequencies"}, {"subcorp", ".."}, {"fname", "a.txt"}});
  EXPECT_TRUE(startsWith(badName, "Error: ")) << badName;
}

TEST(KeywordCounterTest, SkipsPunctuationAndFoldsWhiteSpace) {
  // "a\n  b" is one token (a multi-word form); "7" and "!" are single non-letters;
  // "é" is a single letter and kept.
  const std::u32string text = U"a\n  b 7 ! \u00C9";
  KeywordCounter counter;
  counter.addTokens({{0, 5, "x", "ab"},
                     {6, 7, "num", "7"},
                     {8, 9, "punct", "!"},
                     {10, 11, "noun", "e"},
                     {11, 40, "noun", "beyond"}},
                    text);
  EXPECT_EQ(counter.toString(), "a b\tx\tab\t1\n\u00E9\tnoun\te\t1\n");
}

}  // namespace
}  // namespace lemvara
