/*
 * Tests the analysis counters on small hand-built inputs: the two punctuation tests,
 * BasicCounter's counts and getStdDev, FeatureCounter and InclusionCounter, TokenCounter's text
 * measures, and the wording counters with their merged summary. Hits are built directly around
 * shared Segment objects whose featBits index into the segment's features list, so no search runs.
 * MatcherProject supplies the documents, and for the token and wording tests also their text and
 * token records. A counter is fed first, then calculateStats runs where the counter has it, and
 * only then are results read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/feature_counter.h"
#include "analysis/token_counter.h"
#include "analysis/wording_counter.h"
#include "search/matcher_fixture.h"

namespace lemvara {
namespace {

using testing::MatcherProject;

// The table pins down results a simple rule would not give: "..." and "" are not punctuation while
// "(1" is, and "*" is not. The escapes are marks outside ASCII.
TEST(PunctuationTest, TextTestTable) {
  struct Case {
    const char* text;
    bool punct;
  } cases[] = {{".", true},   {"--", true}, {"a.", false},    {"...", false},   {"", false},
               {".a", false}, {"?!", true}, {"\u061F", true}, {"\u201C", true}, {"\u00BF", true},
               {"x", false},  {"5", false}, {"*", false},     {"(1", true},     {"\u060C", true}};
  for (const Case& c : cases) EXPECT_EQ(ispunct2(c.text), c.punct) << c.text;
}

// A record is start, end, tag, lemma. The tag must equal punct, sent or "," exactly ("punct;x"
// fails); failing that, a lemma of "." still counts.
TEST(PunctuationTest, TagTestUsesTagThenLemma) {
  EXPECT_TRUE(ispunct({0, 1, "punct", "x"}));
  EXPECT_TRUE(ispunct({0, 1, "sent", "x"}));
  EXPECT_TRUE(ispunct({0, 1, ",", "x"}));
  EXPECT_TRUE(ispunct({0, 1, "noun", "."}));
  EXPECT_FALSE(ispunct({0, 1, "punct;x", "a"}));
  EXPECT_FALSE(ispunct({0, 1, "noun", "dog"}));
}

// addCount adds 1 by default and sums repeats. keys() keeps first-insertion order, so b comes
// before a, and an unseen key counts 0.
TEST(BasicCounterTest, CountsAndStdDev) {
  BasicCounter counter;
  counter.addCount("b");
  counter.addCount("a", 4);
  counter.addCount("b", 2);
  EXPECT_EQ(counter.getCount("b"), 3);
  EXPECT_EQ(counter.getCount("a"), 4);
  EXPECT_EQ(counter.getCount("c"), 0);
  EXPECT_EQ(counter.keys(), (std::vector<std::string>{"b", "a"}));
  // values 2, 4, 6 around 4: (4 + 0 + 4) / 2 = 4, root 2
  EXPECT_DOUBLE_EQ(getStdDev({2, 4, 6}, 4, 3), 2.0);
  // A single value has no spread and gives 0 rather than dividing by n - 1 = 0.
  EXPECT_DOUBLE_EQ(getStdDev({5}, 5, 1), 0.0);
}

// Bit i of featBits stands for features[i], so {0, 1, 3} is clause, finite, declarative.
std::shared_ptr<Segment> segmentWithBits(std::vector<std::size_t> bits) {
  auto segment = std::make_shared<Segment>();
  segment->features = {"clause", "finite", "nonfinite", "declarative", "interrogative"};
  for (std::size_t bit : bits) segment->featBits.set(bit);
  return segment;
}

// A hit of one element with the same span, pointing at the segment.
Hit hitOn(std::shared_ptr<Segment> segment, std::int64_t start, std::int64_t end) {
  Hit hit;
  hit.start = start;
  hit.end = end;
  HitElement element;
  element.start = start;
  element.end = end;
  element.segment = std::move(segment);
  hit.elements.push_back(element);
  return hit;
}

// Result rows come in this order, system by system; clause belongs to no system and is never a
// row.
std::vector<RelevantSystem> clauseSystems() {
  return {{"FINITENESS", {"finite", "nonfinite"}}, {"MOOD", {"declarative", "interrogative"}}};
}

// Ten finite declarative hits and one finite interrogative hit give finite 11, declarative 10 and
// interrogative 1. The empty second batch adds nothing, so n is the 11 hits.
TEST(FeatureCounterTest, CountsEveryBitOfEveryHit) {
  MatcherProject project;
  auto doc = project.document();
  FeatureCounter counter(clauseSystems());
  std::vector<Hit> hits;
  for (int i = 0; i < 10; ++i) hits.push_back(hitOn(segmentWithBits({0, 1, 3}), i, i + 1));
  hits.push_back(hitOn(segmentWithBits({0, 1, 4}), 20, 21));
  counter.addHits(hits, *doc);
  counter.addHits({}, *doc);
  counter.calculateStats();
  EXPECT_EQ(counter.n(), 11);
  using Row = std::pair<std::string, std::int64_t>;
  EXPECT_EQ(counter.results(),
            (std::vector<Row>{
                {"finite", 11}, {"nonfinite", 0}, {"declarative", 10}, {"interrogative", 1}}));
}

// n counts containers, including the empty one. Each feature counts once per container: the first
// container's two declarative hits add finite and declarative once, and the third adds finite,
// nonfinite and interrogative, so finite totals 2.
TEST(InclusionCounterTest, CountsAFeatureOncePerContainer) {
  MatcherProject project;
  auto doc = project.document();
  InclusionCounter counter(clauseSystems());
  std::vector<std::vector<Hit>> containers = {
      {hitOn(segmentWithBits({0, 1, 3}), 0, 1), hitOn(segmentWithBits({0, 1, 3}), 2, 3)},
      {},
      {hitOn(segmentWithBits({0, 2}), 5, 6), hitOn(segmentWithBits({0, 1, 4}), 7, 8)}};
  counter.addHitSets(containers, *doc);
  counter.calculateStats();
  EXPECT_EQ(counter.n(), 3);
  using Row = std::pair<std::string, std::int64_t>;
  EXPECT_EQ(counter.results(),
            (std::vector<Row>{
                {"finite", 2}, {"nonfinite", 1}, {"declarative", 1}, {"interrogative", 1}}));
}

// "He left. Yes!": segments "He left ." and "Yes !".
class TokenCounterTest : public ::testing::Test {
 protected:
  // Offsets: He 0–2, left 3–7, "." 7–8, Yes 9–12, "!" 12–13. counter()'s lookup returns `data`
  // only for testlang.
  TokenCounterTest() {
    project.addText("sub", "b.txt", "He left. Yes!", "testlang");
    project.writeTokens("sub", "b.txt",
                        {{0, 2, "pron", "he"},
                         {3, 7, "verb;past", "leave"},
                         {7, 8, "punct", "-"},
                         {9, 12, "intj", "yes"},
                         {12, 13, "punct", "-"}});
    data.language = "testlang";
    data.pronounDat = PronounTable{{"he", "3"}, {"yes", "7"}};
    data.ccDat = ClosedClassList({"he"});
    data.subjectivityDat.emplace();
    data.subjectivityDat->set("verb", "leave", {"weak", "negative"});
    data.subjectivityDat->set("anypos", "yes", {"strong", "positive"});
    data.academicDat = AcademicList{{"leave", 2}, {"he", 5}};
    doc = project.document("sub", "b.txt");
  }
  // Two segments: "He left ." and "Yes !".
  std::vector<std::vector<TokenRecord>> segments() {
    const std::vector<TokenRecord>& t = *doc->getTagDat();
    return {{t[0], t[1], t[2]}, {t[3], t[4]}};
  }
  TokenCounter counter() {
    return TokenCounter(
        [this](const std::string& lang) { return lang == "testlang" ? &data : nullptr; });
  }

  MatcherProject project;
  LanguageData data;
  std::shared_ptr<Document> doc;
};

TEST_F(TokenCounterTest, MeasuresOfTwoSegments) {
  TokenCounter tc = counter();
  tc.addSegments(segments(), *doc);
  tc.calculateStats();
  EXPECT_EQ(tc.tokens(), 5);
  EXPECT_EQ(tc.words(), 3);
  EXPECT_EQ(tc.segments(), 2);
  EXPECT_EQ(tc.minSegmentLength(), 1);
  EXPECT_EQ(tc.maxSegmentLength(), 2);
  const TokenMeasures& m = tc.measures();
  // words he, left, yes: 9 characters; deviations -1, 1, 0 give (1 + 1) / 2 = 1
  EXPECT_DOUBLE_EQ(m.avWordLength, 3.0);
  EXPECT_DOUBLE_EQ(m.avWordLengthSD, 1.0);
  EXPECT_DOUBLE_EQ(m.avSegmentLength, 1.5);
  EXPECT_NEAR(m.avSegmentLengthSD, 0.70711, 1e-5);
  // "he" is closed-class: 2 lexical words
  EXPECT_DOUBLE_EQ(*m.lexemesPerSegment, 1.0);
  EXPECT_NEAR(*m.lexemesPer100, 66.667, 1e-3);
  EXPECT_DOUBLE_EQ(*m.reference1p, 0.0);
  EXPECT_NEAR(*m.reference3p, 33.333, 1e-3);
  // weak negative "leave", strong positive "yes"
  EXPECT_DOUBLE_EQ(*m.strength, 0.5);
  EXPECT_NEAR(*m.positivity, 0.5 / 1.5, 1e-9);
  // "he" is skipped as a stop word; leave at level 2, ".", "yes", "!" at level 0
  EXPECT_DOUBLE_EQ(*m.academicShare, 0.25);
  // leave is the only academic word, so the mean level is its level, 2.
  EXPECT_DOUBLE_EQ(*m.academicRareness, 2.0);
}

// Only the two punctuation tokens are fed: with no words, the averages are 0 and the optional
// measures stay unset.
TEST_F(TokenCounterTest, OnlyPunctuationLeavesMeasuresAbsent) {
  TokenCounter tc = counter();
  const std::vector<TokenRecord>& t = *doc->getTagDat();
  tc.addSegments({{t[2]}, {t[4]}}, *doc);
  tc.calculateStats();
  EXPECT_EQ(tc.words(), 0);
  EXPECT_EQ(tc.minSegmentLength(), 0);
  EXPECT_DOUBLE_EQ(tc.measures().avWordLength, 0.0);
  EXPECT_DOUBLE_EQ(tc.measures().avSegmentLength, 0.0);
  EXPECT_FALSE(tc.measures().lexemesPerSegment);
  EXPECT_FALSE(tc.measures().positivity);
  EXPECT_FALSE(tc.measures().academicShare);
  EXPECT_FALSE(tc.measures().reference3p);
}

// One segment holding one word: both standard deviations are 0.
TEST_F(TokenCounterTest, OneWordHasNoDeviation) {
  TokenCounter tc = counter();
  const std::vector<TokenRecord>& t = *doc->getTagDat();
  tc.addSegments({{t[3], t[4]}}, *doc);
  tc.calculateStats();
  EXPECT_EQ(tc.words(), 1);
  EXPECT_DOUBLE_EQ(tc.measures().avWordLength, 3.0);
  EXPECT_DOUBLE_EQ(tc.measures().avWordLengthSD, 0.0);
  EXPECT_DOUBLE_EQ(tc.measures().avSegmentLengthSD, 0.0);
}

// Offsets: The 0–3, two spaces, Cat 5–8, sat 9–12, "." 12–13, a space at 13, the 14–17, cat 18–21.
TEST(WordingCounterTest, WordingsAndLemmasAndSummary) {
  MatcherProject project;
  project.addText("sub", "w.txt", "The  Cat sat. the cat", "english");
  project.writeTokens("sub", "w.txt",
                      {{0, 3, "det", "the"},
                       {5, 8, "noun", "cat"},
                       {9, 12, "verb", "sit"},
                       {12, 13, "punct", "-"},
                       {14, 17, "det", "the"},
                       {18, 21, "noun", "cat"}});
  auto doc = project.document("sub", "w.txt");
  auto plain = [](std::int64_t s, std::int64_t e) {
    Hit hit;
    hit.start = s;
    hit.end = e;
    return hit;
  };
  WordingCounter words;
  // "The  Cat" and "the cat" fall under one key, "the cat", despite the case and the double space.
  words.addHits({plain(0, 8), plain(9, 12), plain(14, 21)}, *doc);
  EXPECT_EQ(words.n(), 3);
  EXPECT_EQ(words.getCount("the cat"), 2);
  EXPECT_EQ(words.getCount("sat"), 1);

  LemmatisedCounter lemmas;
  // The hit 13–14 covers only the space, so it adds to n but gives no key.
  lemmas.addHits({plain(0, 8), plain(9, 12), plain(13, 14), plain(14, 21)}, *doc);
  EXPECT_EQ(lemmas.n(), 4);
  EXPECT_EQ(lemmas.keys(), (std::vector<std::string>{"the cat", "sit"}));
  EXPECT_EQ(lemmas.getCount("the cat"), 2);

  BasicCounter other;
  other.addCount("dog", 1);
  other.addCount("sat", 2);
  // Rows are ordered by total count over both counters, largest first: sat 3, the cat 2, dog 1.
  // Counts follow the order of the counters passed in, with 0 where a counter lacks the wording.
  const std::vector<WordingRow> rows = getWordingSummary({&words, &other});
  ASSERT_EQ(rows.size(), 3u);
  // "the cat" 2+0 and "sat" 1+2 = 3 first; "dog" ties with nothing
  EXPECT_EQ(rows[0].wording, "sat");
  EXPECT_EQ(rows[0].counts, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(rows[1].wording, "the cat");
  EXPECT_EQ(rows[1].counts, (std::vector<std::int64_t>{2, 0}));
  EXPECT_EQ(rows[2].wording, "dog");
}

}  // namespace
}  // namespace lemvara
