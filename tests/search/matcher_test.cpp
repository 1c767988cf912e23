#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/cql_parser.h"
#include "search/matcher_fixture.h"
#include "search/query_matcher.h"

namespace lemvara {
namespace {

using testing::hitTexts;
using testing::MatcherProject;
using Texts = std::vector<std::string>;

class MatcherTest : public ::testing::Test {
 public:
  // The texts of the query's hits in sub/a.txt.
  Texts hits(const std::string& text) {
    std::shared_ptr<Query> query = parse(text);
    if (query == nullptr) return {"<parse failed>"};
    QueryMatcher matcher(query);
    EXPECT_TRUE(matcher.setup()) << matcher.lastError();
    std::optional<std::vector<Hit>> found = matcher.getDocumentHits(fixture.document());
    EXPECT_TRUE(found) << text << ": " << matcher.lastError();
    return found ? hitTexts(*found) : Texts{"<failed>"};
  }

  std::shared_ptr<Query> parse(const std::string& text) {
    CQLParser parser(fixture.project());
    std::shared_ptr<Query> query = parser.parseString(text);
    EXPECT_NE(query, nullptr) << text << ": " << parser.lastError();
    return query;
  }

  MatcherProject fixture;
};

struct Case {
  const char* query;
  Texts expected;
};

void expectCases(MatcherTest& test, const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(test.hits(c.query), c.expected) << c.query;
}

TEST_F(MatcherTest, TokenTests) {
  expectCases(
      *this, {
                 {R"("cat")", {"cat"}},
                 // Word tests ignore letter case, in plain values and patterns alike.
                 {R"("The")", {"The", "the"}},
                 {R"("the")", {"The", "the"}},
                 {R"([word="THE" & tag="det.*"])", {"The", "the"}},
                 {R"([word="T.e|CAT"])", {"The", "cat", "the"}},
                 {R"([word="[T]he"])", {"The", "the"}},
                 {R"([word!="The" & tag="det.*"])", {}},
                 {R"([word<="BIG"])", {"big", ".", "?"}},
                 {R"([word="c.t"])", {"cat"}},
                 // The tag text includes the features.
                 {R"([tag="noun"])", {}},
                 {R"([tag="noun.*"])", {"cat", "mat"}},
                 {R"([tag="NOUN.*"])", {"cat", "mat"}},
                 {R"([lemma="sit|sleep"])", {"sat", "sleep"}},
                 // Tokens without lemma fail lemma tests, "!=" included.
                 {R"([lemma!="the" & tag="punct"])", {}},
                 {R"([semantics="animal"])", {}},
                 {R"([word>"s"])", {"The", "sat", "the", "sleep"}},
                 {R"([word!="the" & tag="det.*"])", {}},
                 {R"([tag="verb.*" | lemma="it"])", {"sat", "it", "sleep"}},
                 {R"([tag="verb.*" &! lemma="sleep"])", {"sat"}},
                 {R"([])",
                  {"The", "big", "cat", "sat", "on", "the", "mat", ".", "Did", "it", "sleep", "?"}},
             });
}

TEST_F(MatcherTest, SequencesAndRepetitions) {
  expectCases(
      *this,
      {
          {R"("the" [tag="noun.*"])", {"the mat"}},
          {R"("big" [] "sat")", {"big cat sat"}},
          // Longer repetitions first, every start position in order.
          {R"([tag="det.*|adj.*|noun.*"]{1,3})",
           {"The big cat", "The big", "The", "big cat", "big", "cat", "the mat", "the", "mat"}},
          {R"([tag="det.*|adj.*|noun.*"]{2})", {"The big", "big cat", "the mat"}},
          {R"([tag="adj.*"]+ [tag="noun.*"])", {"big cat"}},
          // An optional element may be left out.
          {R"([tag="det.*"] [tag="adj.*"]* [tag="noun.*"])", {"The big cat", "the mat"}},
          {R"([tag="adj.*"]{0,1} "cat")", {"big cat", "cat"}},
          // The sequence may not run past the last token.
          {R"("sleep" [] [])", {}},
          {R"("sleep" []*)", {"sleep?", "sleep"}},
      });
}

TEST_F(MatcherTest, StartsEndsAndSegmentsAmongTokens) {
  expectCases(*this, {
                         // An end element first cannot match at the first token.
                         {R"(</clause> [word="the"])", {}},
                         {R"(</clause> [])", {"Did"}},
                         {R"(<clause> [word="the"])", {"The"}},
                         {R"([] </clause>)", {".", "?"}},
                         {R"(<group/> [lemma="sit"])", {"The big cat sat"}},
                         {R"([tag="adp"] <group/>)", {"on the mat"}},
                         // The ignored group (12,15) never matches.
                         {R"(<group/> "on")", {}},
                     });
  // The segment unit carries its segment; the token unit its index.
  std::shared_ptr<Query> query = parse(R"(<group/> [lemma="sit"])");
  QueryMatcher matcher(query);
  ASSERT_TRUE(matcher.setup());
  auto found = matcher.getDocumentHits(fixture.document());
  ASSERT_TRUE(found && found->size() == 1);
  const Hit& hit = found->front();
  ASSERT_EQ(hit.elements.size(), 2u);
  ASSERT_TRUE(hit.elements[0].isSegment());
  EXPECT_EQ(hit.elements[0].segment->sid, 1);
  EXPECT_EQ(hit.elements[0].order, 0);
  EXPECT_EQ(hit.elements[1].tokid, 3);
  EXPECT_EQ(hit.elements[1].order, 1);
  EXPECT_EQ(hit.start, 0);
  EXPECT_EQ(hit.end, 15);
}

TEST_F(MatcherTest, SegmentTests) {
  const std::string first = "The big cat sat on the mat.";
  const std::string second = "Did it sleep?";
  expectCases(
      *this, {
                 {R"(<group/>)", {"The big cat", "the mat", "it"}},
                 {R"(<nominal/>)", {"The big cat", "the mat"}},
                 {R"(<pronominal/>)", {"it"}},
                 {R"(<clause feature="declarative"/>)", {first}},
                 {R"(<clause feature!="declarative"/>)", {second}},
                 {R"(<clause feature="decl.*|inter.*"/>)", {first, second}},
                 // A feature that the stores' lists lack: no segment has it.
                 {R"(<clause feature="subordinate"/>)", {}},
                 {R"(<clause feature!="subordinate"/>)", {first, second}},
                 {R"(<clause feature="finite" &! feature="interrogative"/>)", {first}},
                 {R"(<group role="Subj"/>)", {"The big cat"}},
                 // A missing role or field passes only negated tests.
                 {R"(<group role!="Subj"/>)", {"the mat", "it"}},
                 {R"(<group lemma="cat|mat"/>)", {"The big cat", "the mat"}},
                 {R"(<group lemma!="cat"/>)", {"the mat", "it"}},
                 {R"(<group comment="the sub.*"/>)", {"The big cat"}},
                 {R"(<group text="the.*"/>)", {"the mat"}},
                 {R"(<group text>"s"/>)", {"the mat"}},
                 {R"(<group filename="a.txt" & subcorp="sub"/>)", {"The big cat", "the mat", "it"}},
             });
}

TEST_F(MatcherTest, SegmentSequencesNeedOnlyWhiteSpaceBetween) {
  expectCases(*this,
              {
                  {R"(<clause/> <clause/>)", {"The big cat sat on the mat. Did it sleep?"}},
                  {R"(<group/> <group/>)", {}},
                  {R"(<group/>+)", {"The big cat", "the mat", "it"}},
                  {R"(<clause> <group/>)", {"The big cat"}},
                  {R"(<group/> </clause>)", {}},
                  {R"(<clause/> </clause>)", {"The big cat sat on the mat.", "Did it sleep?"}},
                  {R"(<doc/>)", {MatcherProject::kText}},
              });
}

TEST_F(MatcherTest, ContainmentRestrictions) {
  expectCases(
      *this,
      {
          {R"("the" within <group/>)", {"The", "the"}},
          {R"([tag="verb.*"] within <clause feature="interrogative"/>)", {"sleep"}},
          {R"([tag="verb.*"] not_within <clause feature="interrogative"/>)", {"sat"}},
          {R"([tag="verb.*"] in <clause/>)", {"sat", "sleep"}},
          {R"("the" within <group/> within <clause feature="declarative"/>)", {"The", "the"}},
          {R"("it" within <group/> within <clause feature="declarative"/>)", {}},
          {R"(<clause/> containing "cat")", {"The big cat sat on the mat."}},
          {R"(<clause/> not_containing "cat")", {"Did it sleep?"}},
          {R"(<clause/> containing <pronominal/>)", {"Did it sleep?"}},
          // Matching: the same start and the same end.
          {R"(<group/> matching "it")", {"it"}},
          {R"(<group/> matching "the")", {}},
          {R"(<group/> not_matching "it")", {"The big cat", "the mat"}},
          {R"(<group/> coextensive_with [tag="det.*"] [] [])", {"The big cat"}},
          // A document-layer container lets the whole document through.
          {R"("cat" within <doc/>)", {"cat"}},
          {R"("cat" not_within <doc/>)", {}},
          {R"("cat" within <doc filename="b.txt"/>)", {}},
      });
}

TEST_F(MatcherTest, InvalidPatternsFailTheSetupInTokenAndSegmentTests) {
  struct Invalid {
    const char* query;
    std::vector<const char*> patterns;
  };
  for (const Invalid& c : std::vector<Invalid>{
           // "|" splits the value before it is read as patterns, parentheses notwithstanding.
           {R"q([word="(cat|mat)" | word="c(at" | word="sat"])q", {"(cat", "mat)", "c(at"}},
           {R"q([lemma="s[it"])q", {"s[it"}},
           // Segment values with any pattern syntax are patterns too, not only with . * ? +.
           {R"q(<group role="Su(bj"/>)q", {"Su(bj"}},
           {R"q(<group lemma="cat|m[at"/>)q", {"m[at"}},
           {R"q(<group comment="the sub.*&x{2,1}"/>)q", {"x{2,1}"}},
           {R"q(<group text="(.*"/>)q", {"(.*"}},
           {R"q("cat" within <group comment="(x"/>)q", {"(x"}},
           {R"q(<clause/> containing <group role!="x)"/>)q", {"x)"}},
           {R"q(<doc filename="a(.txt"/>)q", {"a(.txt"}},
       }) {
    std::shared_ptr<Query> query = parse(c.query);
    ASSERT_NE(query, nullptr) << c.query;
    QueryMatcher matcher(query);
    EXPECT_FALSE(matcher.setup()) << c.query;
    ASSERT_EQ(matcher.patternErrors().size(), c.patterns.size()) << c.query;
    for (std::size_t i = 0; i < c.patterns.size(); ++i) {
      const std::string named = std::string("The pattern \"") + c.patterns[i] + "\"";
      EXPECT_EQ(matcher.patternErrors()[i].rfind(named, 0), 0u) << matcher.patternErrors()[i];
      EXPECT_NE(matcher.lastError().find(named), std::string::npos) << matcher.lastError();
    }
  }
  // Valid pattern syntax in segment values is read as a pattern; a whole value that
  // equals the text still matches first.
  expectCases(*this, {
                         {R"(<group lemma="[cm]at"/>)", {"The big cat", "the mat"}},
                         {R"(<group lemma="m(a)t|ca{1,2}t"/>)", {"The big cat", "the mat"}},
                         {R"(<group comment="^the (subject)$"/>)", {"The big cat"}},
                         {R"(<group role="Su[b]j"/>)", {"The big cat"}},
                     });
}

// The texts of the query's hits under the given limits, and what the limits cut.
struct Limited {
  Texts texts;
  MatchCut cut;
};

Limited limitedHits(MatcherTest& test, const std::string& text, MatchLimits limits,
                    const std::shared_ptr<Document>& doc,
                    std::size_t maxHits = MatchLimits::kNone) {
  std::shared_ptr<Query> query = test.parse(text);
  if (query == nullptr) return {};
  QueryMatcher matcher(query);
  EXPECT_TRUE(matcher.setup()) << matcher.lastError();
  matcher.setLimits(limits);
  std::optional<std::vector<Hit>> found = matcher.getDocumentHits(doc, maxHits);
  EXPECT_TRUE(found) << text << ": " << matcher.lastError();
  if (!found) return {};
  for (const Hit& hit : *found) EXPECT_LE(hit.elements.size(), limits.maxUnitsPerHit) << text;
  return {hitTexts(*found), matcher.cut()};
}

TEST_F(MatcherTest, LimitsStopTheMatchersAndSayWhatTheyCut) {
  const std::string first = "The big cat sat on the mat.";
  const std::string second = "Did it sleep?";
  struct Bounded {
    const char* query;
    std::size_t maxHits, maxUnits;
    Texts expected;
    bool hitsCut, unitsCut;
  };
  constexpr std::size_t kAll = MatchLimits::kNone;
  for (const Bounded& c : std::vector<Bounded>{
           // The first hits in the usual order, longer repetitions first.
           {R"([]*)",
            4,
            kAll,
            {MatcherProject::kText, first + " Did it sleep", first + " Did it", first + " Did"},
            true,
            false},
           {R"([]*)", 4, 2, {"The big", "The", "big cat", "big"}, true, true},
           {R"([tag="det.*"] []* [tag="noun.*"])",
            kAll,
            3,
            {"The big cat", "the mat"},
            false,
            true},
           // Twelve units take in the whole text: nothing longer was left out.
           {R"([tag="det.*"] []* [tag="noun.*"])",
            kAll,
            12,
            {"The big cat sat on the mat", "The big cat", "the mat"},
            false,
            false},
           {R"([tag="det.*"] []* [tag="noun.*"])", 1, 3, {"The big cat"}, true, true},
           // Exactly as many hits as allowed is no cut.
           {R"([tag="noun.*"])", 2, kAll, {"cat", "mat"}, false, false},
           {R"([tag="noun.*"])", 1, kAll, {"cat"}, true, false},
           // A hit longer than allowed is not looked for, and no shorter one stands in.
           {R"([]{3})", kAll, 2, {}, false, true},
           // Segments: in sequences, among tokens, and as the only element.
           {R"(<clause/>+)", kAll, 1, {first, second}, false, true},
           {R"(<clause/>+)", 1, kAll, {MatcherProject::kText}, true, false},
           {R"(<group/> []+)",
            kAll,
            3,
            {"The big cat sat on", "The big cat sat", "the mat. Did", "the mat.", "it sleep?",
             "it sleep"},
            false,
            true},
           {R"(<doc/>)", 1, 1, {MatcherProject::kText}, false, false},
           // Restriction queries are bounded by the same limits.
           {R"([tag="verb.*"] within <clause/>)", 1, kAll, {"sat"}, true, false},
           {R"(<clause/> containing []{2})", kAll, 1, {}, false, true},
       }) {
    MatchLimits limits;
    limits.maxHits = c.maxHits;
    limits.maxUnitsPerHit = c.maxUnits;
    const Limited found = limitedHits(*this, c.query, limits, fixture.document());
    EXPECT_EQ(found.texts, c.expected) << c.query;
    EXPECT_EQ(found.cut.hits, c.hitsCut) << c.query;
    EXPECT_EQ(found.cut.units, c.unitsCut) << c.query;
    EXPECT_FALSE(found.cut.steps) << c.query;
  }
  // The hits left in the search bound one call beside the limits.
  const Limited two = limitedHits(*this, R"([tag="det.*|noun.*"])", {}, fixture.document(), 2);
  EXPECT_EQ(two.texts, (Texts{"The", "cat"}));
  EXPECT_TRUE(two.cut.hits);
  const Limited none = limitedHits(*this, R"(<doc/>)", {}, fixture.document(), 0);
  EXPECT_TRUE(none.texts.empty());
  EXPECT_TRUE(none.cut.hits);
}

TEST_F(MatcherTest, PathologicalRepetitionsStayBounded) {
  // A text of 3,000 tokens: "the cat sat on a mat and dogs run ." repeated.
  const char* words[] = {"the", "cat", "sat", "on", "a", "mat", "and", "dogs", "run", "."};
  const char* tags[] = {"det",       "noun;sing", "verb;past", "adp",       "det",
                        "noun;sing", "cconj",     "noun;plur", "verb;pres", "punct"};
  std::string text;
  std::vector<testing::TokenSpec> tokens;
  for (int i = 0; i < 3000; ++i) {
    if (!text.empty()) text += " ";
    const auto start = static_cast<std::uint32_t>(text.size());
    text += words[i % 10];
    tokens.push_back({start, static_cast<std::uint32_t>(text.size()), tags[i % 10], words[i % 10]});
  }
  fixture.addText("sub", "long.txt", text, "english");
  fixture.writeTokens("sub", "long.txt", tokens);
  std::shared_ptr<Document> doc = fixture.document("sub", "long.txt");
  MatchLimits limits;
  limits.maxHits = 500;
  limits.maxUnitsPerHit = 40;

  // Hundreds of thousands of matches in all: the first 500, none longer than 40 units.
  const Limited many = limitedHits(*this, R"([tag="noun.*"] []* [tag="verb.*"])", limits, doc);
  ASSERT_EQ(many.texts.size(), 500u);
  EXPECT_EQ(many.texts[0],
            "cat sat on a mat and dogs run . the cat sat on a mat and dogs run . "
            "the cat sat on a mat and dogs run . the cat sat on a mat and dogs run");
  EXPECT_EQ(many.texts[5], "cat sat on a mat and dogs run . the cat sat");
  EXPECT_TRUE(many.cut.hits);
  EXPECT_TRUE(many.cut.units);

  // Repetitions that can be split in very many ways and lead to no hit: the matcher gives
  // up after a bounded number of steps and says so.
  const Limited splits = limitedHits(*this, R"([]* []* []* []* "zebra")", limits, doc);
  EXPECT_TRUE(splits.texts.empty());
  EXPECT_TRUE(splits.cut.steps);
  // One repetition before a word that never comes is looked at in full.
  const Limited none = limitedHits(*this, R"([tag="noun.*"] []* "zebra")", limits, doc);
  EXPECT_TRUE(none.texts.empty());
  EXPECT_FALSE(none.cut.steps);
  EXPECT_TRUE(none.cut.units);
}

TEST_F(MatcherTest, DocumentSelection) {
  struct Selection {
    const char* query;
    bool selected;
  };
  for (const Selection& s : std::vector<Selection>{
           {R"("cat" | "dog")", true},
           {R"("cat" & "dog")", false},
           {R"("cat" &! "dog")", true},
           {R"("dog" &! "cat")", false},
           {R"("cat" & <group role="Subj"/>)", true},
           {R"(<doc filename="a.txt"/>)", true},
           {R"(<doc text=".*did it.*"/>)", true},
           {R"(<doc subcorp="other"/>)", false},
           {R"("dog")", false},
       }) {
    std::shared_ptr<Query> query = parse(s.query);
    ASSERT_NE(query, nullptr);
    QueryMatcher matcher(query);
    ASSERT_TRUE(matcher.setup());
    EXPECT_EQ(matcher.matchDocument(fixture.document()), s.selected) << s.query;
  }
  // A query of queries has no hits to list.
  QueryMatcher complex(parse(R"("cat" | "dog")"));
  ASSERT_TRUE(complex.setup());
  EXPECT_FALSE(complex.getDocumentHits(fixture.document()));
  EXPECT_TRUE(isDocLayer(*parse(R"(<doc/> | <doc subcorp="x"/>)")));
  EXPECT_FALSE(isDocLayer(*parse(R"(<doc/> | "cat")")));
}

TEST_F(MatcherTest, NeedsAndFailures) {
  QueryMatcher segmentsOnly(parse(R"(<group/> within <clause/>)"));
  ASSERT_TRUE(segmentsOnly.setup());
  EXPECT_FALSE(segmentsOnly.tokenisationNeeded());
  QueryMatcher words(parse(R"("cat" within <clause/>)"));
  ASSERT_TRUE(words.setup());
  EXPECT_TRUE(words.tokenisationNeeded());
  EXPECT_FALSE(words.requiresTagging());
  QueryMatcher tags(parse(R"(<clause/> containing [tag="noun.*"])"));
  ASSERT_TRUE(tags.setup());
  EXPECT_TRUE(tags.requiresTagging());

  std::shared_ptr<Query> empty = parse(R"(<clause> </group>)");
  EXPECT_TRUE(onlyEmptyElements(static_cast<SearchQuery&>(*empty)));
  std::shared_ptr<Query> substance = parse(R"(<clause> [])");
  EXPECT_FALSE(onlyEmptyElements(static_cast<SearchQuery&>(*substance)));

  // A store that cannot be opened fails the document with the store's reason.
  writeFile(fixture.dir(), "proj/Annotations/sub/a.txt/group.idx", "not a store");
  QueryMatcher broken(parse(R"(<group/>)"));
  ASSERT_TRUE(broken.setup());
  EXPECT_FALSE(broken.getDocumentHits(fixture.document()));
  EXPECT_FALSE(broken.lastError().empty());
}

}  // namespace
}  // namespace lemvara
