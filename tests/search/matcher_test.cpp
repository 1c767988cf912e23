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
                 // Token texts are lower-cased, the value is not.
                 {R"("The")", {}},
                 {R"("the")", {"The", "the"}},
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

TEST_F(MatcherTest, InvalidPatternsFailTheirTestAndAreReportedOnce) {
  // "|" splits the value before it is read as patterns, parentheses notwithstanding.
  std::shared_ptr<Query> query = parse(R"q([word="(cat|mat)" | word="c(at" | word="sat"])q");
  QueryMatcher matcher(query);
  ASSERT_TRUE(matcher.setup());
  auto found = matcher.getDocumentHits(fixture.document());
  ASSERT_TRUE(found);
  EXPECT_EQ(hitTexts(*found), (Texts{"sat"}));
  ASSERT_EQ(matcher.patternErrors().size(), 3u);
  EXPECT_NE(matcher.patternErrors()[0].find("\"(cat\""), std::string::npos)
      << matcher.patternErrors()[0];
  EXPECT_NE(matcher.patternErrors()[2].find("\"c(at\""), std::string::npos);
  // Matching again adds no further message.
  ASSERT_TRUE(matcher.getDocumentHits(fixture.document()));
  EXPECT_EQ(matcher.patternErrors().size(), 3u);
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
