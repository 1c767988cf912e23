#include "search/search_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scoped_env.h"
#include "core/text.h"
#include "search/matcher_fixture.h"

namespace lemvara {
namespace {

using testing::hitTexts;
using testing::MatcherProject;
using testing::ScopedEnv;
using testing::writeFile;

std::vector<std::string> names(const std::vector<DocumentHits>& found) {
  std::vector<std::string> out;
  for (const DocumentHits& d : found) out.push_back(d.doc->shortName());
  return out;
}

class SearchManagerTest : public ::testing::Test {
 protected:
  // Adds a tagged text whose only tokens are the words "the cat".
  void addTaggedText(const std::string& file, const std::string& language) {
    fixture.addText("sub", file, "the cat", language);
    fixture.writeTokens("sub", file, {{0, 3, "det", "the"}, {4, 7, "noun;sing", "cat"}});
  }

  std::shared_ptr<Query> parse(const std::string& text) {
    std::shared_ptr<Query> query = manager.queryParser().parseString(text);
    EXPECT_NE(query, nullptr) << manager.queryParser().lastError();
    return query;
  }

  MatcherProject fixture;
  SearchManager manager{fixture.project()};
};

TEST_F(SearchManagerTest, DocumentsAreGroupedByLanguageInOrderOfFirstOccurrence) {
  addTaggedText("b.txt", "french");
  addTaggedText("c.txt", "english");
  addTaggedText("d.txt", "french");
  auto groups = SearchManager::sortDocumentsByLanguage(fixture.project().getAllDocuments());
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].first, "english");
  EXPECT_EQ(groups[1].first, "french");
  ASSERT_EQ(groups[0].second.size(), 2u);
  EXPECT_EQ(groups[0].second[0].fileName(), "a.txt");
  EXPECT_EQ(groups[0].second[1].fileName(), "c.txt");
  ASSERT_EQ(groups[1].second.size(), 2u);
  EXPECT_EQ(groups[1].second[0].fileName(), "b.txt");

  // The search visits them in that order; documents without hits are left out.
  addTaggedText("e.txt", "french");
  fixture.writeTokens("sub", "e.txt", {{0, 3, "det", "the"}});
  auto found = manager.searchByFile(parse(R"("cat")"));
  ASSERT_TRUE(found) << manager.error();
  EXPECT_EQ(names(*found),
            (std::vector<std::string>{"sub/a.txt", "sub/c.txt", "sub/b.txt", "sub/d.txt"}));
  auto all = manager.search(parse(R"("cat")"));
  ASSERT_TRUE(all);
  EXPECT_EQ(hitTexts(*all), (std::vector<std::string>{"cat", "cat", "cat", "cat"}));
}

TEST_F(SearchManagerTest, TokenQueriesSkipDocumentsWithoutTokenData) {
  fixture.addText("sub", "untagged.txt", "the cat", "english");
  fixture.addText("sub", "klingon.txt", "the cat", "klingon");
  auto found = manager.searchByFile(parse(R"("cat")"));
  ASSERT_TRUE(found);
  EXPECT_EQ(names(*found), (std::vector<std::string>{"sub/a.txt"}));
  ASSERT_EQ(manager.warnings().size(), 2u);
  EXPECT_EQ(manager.warnings()[1],
            "sub/klingon.txt: Language not supported for auto-tagging: klingon");
  EXPECT_NE(manager.warnings()[0].find("sub/untagged.txt: "), std::string::npos);
  EXPECT_FALSE(fixture.document("sub", "klingon.txt")->isTagged());

  // A segment-only query needs no token data and visits every document.
  found = manager.searchByFile(parse(R"(<doc/>)"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 3u);
  EXPECT_TRUE(manager.warnings().empty());
}

TEST_F(SearchManagerTest, ResultTableOfTokenQueries) {
  const std::string text = MatcherProject::kText;
  const std::string table = manager.getSearchTable(R"("big" [tag="noun.*" %26 lemma="cat"])");
  EXPECT_EQ(table,
            "File\tPretext\t[word=\"big\"]\t[tag=\"noun.*\" & lemma=\"cat\"]\tPosttext\n"
            "sub\ta.txt\t" +
                prepareText("The ") + "\t" + prepareText("big") + "\t" + prepareText("cat") + "\t" +
                prepareText(text.substr(11)) + "\n");

  // A repeated element fills one cell from its first to its last token.
  const std::string repeated = manager.getSearchTable(R"([tag="det.*|adj.*"]{2} "cat")");
  EXPECT_EQ(repeated,
            "File\tPretext\t[tag=\"det.*|adj.*\"]{2,2}\t[word=\"cat\"]\tPosttext\n"
            "sub\ta.txt\t\t" +
                prepareText("The big") + "\t" + prepareText("cat") + "\t" +
                prepareText(text.substr(11)) + "\n");
}

TEST_F(SearchManagerTest, ResultTableOfSegmentQueriesNumbersTheCorpusFiles) {
  // A corpus text that is not incorporated still takes a number before sub/a.txt.
  writeFile(fixture.dir(), "proj/Corpus/aaa/first.txt", "unannotated");
  const std::string table = manager.getSearchTable(R"(<clause> <group/> [lemma="sit"])");
  EXPECT_EQ(table,
            "File\tPretext\t<group/>\t[lemma=\"sit\"]\tPosttext\n"
            "sub\ta.txt\t\t" +
                prepareText("The big cat") + "&&1&&group&&1\t" + prepareText("sat") + "\t" +
                prepareText(" on the mat. Did it sleep?") + "\n");
}

TEST_F(SearchManagerTest, ContextWindowsAreFiftyCharacters) {
  const std::string text = std::string(60, 'a') + " cat " + std::string(60, 'b');
  fixture.addText("sub", "long.txt", text, "english");
  fixture.writeTokens("sub", "long.txt",
                      {{0, 60, "x", "-"}, {61, 64, "noun", "cat"}, {65, 125, "x", "-"}});
  const std::string table = manager.getSearchTable(R"([lemma="cat"])");
  const std::vector<std::string> lines = split(table, "\n");
  ASSERT_EQ(lines.size(), 4u) << table;  // header, a.txt, long.txt, and the final ""
  EXPECT_EQ(lines[2], "sub\tlong.txt\t" + prepareText(text.substr(11, 50)) + "\t" +
                          prepareText("cat") + "\t" + prepareText(text.substr(64, 50)));
}

MatchLimits limitsOf(std::size_t maxHits, std::size_t maxUnits) {
  MatchLimits limits;
  limits.maxHits = maxHits;
  limits.maxUnitsPerHit = maxUnits;
  return limits;
}

TEST_F(SearchManagerTest, ACutSearchListsTheHitsFoundAndSaysWhyInItsHeader) {
  addTaggedText("b.txt", "english");
  const std::string query = R"([tag="det.*|noun.*"]+)";
  const std::vector<std::string> all = split(manager.getSearchTable(query), "\n");
  ASSERT_EQ(all.size(), 10u);  // header, 5 hits in a.txt, 3 in b.txt, and the final ""
  ASSERT_EQ(all[0], "File\tPretext\t[tag=\"det.*|noun.*\"]{1,9999}\tPosttext");
  auto lines = [&](std::size_t from, std::size_t to) {
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from),
                                    all.begin() + static_cast<std::ptrdiff_t>(to));
  };
  const std::string hitsNote = "only the first 3 hits are listed (LEMVARA_SEARCH_MAX_HITS)";
  const std::string unitsNote =
      "hits of more than 1 words or segments were not looked for (LEMVARA_SEARCH_MAX_HIT_UNITS)";
  struct Cut {
    std::size_t maxHits, maxUnits;
    std::string header;  // the first cell of the header
    std::size_t rows;    // the first lines of the uncut table that are listed
  };
  constexpr std::size_t kAll = MatchLimits::kNone;
  for (const Cut& c : std::vector<Cut>{
           // The budget runs out inside a.txt: b.txt is not visited.
           {3, kAll, "File (search cut short: " + hitsNote + ")", 3},
           // Exactly the hits there are: nothing is cut.
           {8, kAll, "File", 8},
           // The budget runs out with a.txt, and b.txt may have more.
           {5, kAll,
            "File (search cut short: only the first 5 hits are listed "
            "(LEMVARA_SEARCH_MAX_HITS))",
            5},
       }) {
    const std::vector<std::string> table =
        split(manager.getSearchTable(query, limitsOf(c.maxHits, c.maxUnits)), "\n");
    ASSERT_EQ(table.size(), c.rows + 2) << c.maxHits;
    // The header keeps its cells; only the first says what was cut.
    EXPECT_EQ(table[0], c.header + "\tPretext\t[tag=\"det.*|noun.*\"]{1,9999}\tPosttext");
    EXPECT_EQ(std::vector<std::string>(table.begin() + 1, table.end() - 1), lines(1, c.rows + 1))
        << c.maxHits;
    EXPECT_EQ(manager.cut().hits, c.header != "File") << c.maxHits;
  }

  // One unit per hit: the single tokens, and both limits named.
  const std::string both = manager.getSearchTable(query, limitsOf(3, 1));
  const std::vector<std::string> rows = split(both, "\n");
  ASSERT_EQ(rows.size(), 5u) << both;
  EXPECT_EQ(split(rows[0], "\t")[0],
            "File (search cut short: " + hitsNote + "; " + unitsNote + ")");
  EXPECT_EQ(split(rows[1], "\t")[3], prepareText("The"));
  EXPECT_EQ(split(rows[2], "\t")[3], prepareText("cat"));
  EXPECT_EQ(split(rows[3], "\t")[3], prepareText("the"));

  // A cut that leaves no hit at all is not passed over as "no hits".
  EXPECT_EQ(manager.getSearchTable(R"([]{3})", limitsOf(kAll, 1)),
            "Error: No hits found; search cut short: " + unitsNote);
}

TEST_F(SearchManagerTest, TheResultTableIsBoundedByTheSettings) {
  fixture.addText("sub", "many.txt", "x", "english");
  std::vector<testing::TokenSpec> tokens(400, {0, 1, "x", "x"});
  fixture.writeTokens("sub", "many.txt", tokens);
  {
    ScopedEnv hits("LEMVARA_SEARCH_MAX_HITS", std::nullopt);
    ScopedEnv units("LEMVARA_SEARCH_MAX_HIT_UNITS", std::nullopt);
    EXPECT_EQ(searchLimits().maxHits, 10000u);
    EXPECT_EQ(searchLimits().maxUnitsPerHit, 100u);
    // 400 x 100 hits of up to 100 tokens would be cut; those of three tokens are not.
    const std::string table = manager.getSearchTable(R"([lemma="x"]{3})");
    EXPECT_EQ(split(table, "\n").size(), 398u + 2u) << table.substr(0, 200);
    EXPECT_FALSE(manager.cut().any());
    const std::string cut = manager.getSearchTable(R"([lemma="x"]+)");
    EXPECT_EQ(split(cut, "\n").size(), 10000u + 2u);
    EXPECT_TRUE(manager.cut().hits);
    EXPECT_TRUE(manager.cut().units);
  }
  ScopedEnv hits("LEMVARA_SEARCH_MAX_HITS", "4");
  ScopedEnv units("LEMVARA_SEARCH_MAX_HIT_UNITS", "2");
  const std::vector<std::string> table = split(manager.getSearchTable(R"([]+)"), "\n");
  ASSERT_EQ(table.size(), 6u);
  EXPECT_EQ(split(table[0], "\t")[0],
            "File (search cut short: only the first 4 hits are listed (LEMVARA_SEARCH_MAX_HITS); "
            "hits of more than 2 words or segments were not looked for "
            "(LEMVARA_SEARCH_MAX_HIT_UNITS))");
  EXPECT_EQ(split(table[1], "\t")[3], prepareText("The big"));
  EXPECT_EQ(split(table[4], "\t")[3], prepareText("big"));
}

TEST_F(SearchManagerTest, RepliesWithoutATable) {
  struct Case {
    const char* query;
    std::string reply;
  };
  for (const Case& c : std::vector<Case>{
           {R"("dog")", "No hits found"},
           {R"(<clause> </group>)",
            "Error: the search query should contain at least one unit of substance, not just "
            "starts and ends of segments."},
           {"",
            "Error: the search query should contain at least one unit of substance, not just "
            "starts and ends of segments."},
           {R"(<nosuch/>)",
            "Error: ERROR in parsing segment spec: unknown feature or layer name: nosuch"},
       }) {
    EXPECT_EQ(manager.getSearchTable(c.query), c.reply) << c.query;
  }
  const std::string complex = manager.getSearchTable(R"("cat" %26 "dog")");
  EXPECT_TRUE(startsWith(complex, "Error: ")) << complex;
  EXPECT_NE(complex.find("select documents"), std::string::npos) << complex;

  // An invalid pattern is named, in a token test or a segment test, whether or not the
  // query's other tests have hits.
  for (const char* query : {R"([word="c(at"])", R"([word="c(at|cat"])", R"(<group role="Su(bj"/>)",
                            R"(<group role="Subj|Su(bj"/>)"}) {
    const std::string invalid = manager.getSearchTable(query);
    EXPECT_TRUE(startsWith(invalid, "Error: The pattern &quot;")) << query << ": " << invalid;
    EXPECT_NE(invalid.find("is not a valid regular expression"), std::string::npos) << invalid;
  }

  // Documents that could not be searched are not passed over as "no hits": they are
  // named after the answer, and the search does not fail.
  fixture.addText("sub", "klingon.txt", "the dog", "klingon");
  EXPECT_EQ(manager.getSearchTable(R"("dog")"),
            "No hits found\n\n1 document could not be searched and was left out:\n"
            "sub/klingon.txt: Language not supported for auto-tagging: klingon\n");
  fixture.addText("sub", "vulcan.txt", "the dog", "vulcan");
  EXPECT_EQ(manager.getSearchTable(R"("dog")"),
            "No hits found\n\n2 documents could not be searched and were left out:\n"
            "sub/klingon.txt: Language not supported for auto-tagging: klingon\n"
            "sub/vulcan.txt: Language not supported for auto-tagging: vulcan\n");
}

TEST_F(SearchManagerTest, ATableNamesTheDocumentsThatCouldNotBeSearchedInItsHeader) {
  fixture.addText("sub", "klingon.txt", "the cat", "klingon");
  const std::vector<std::string> table = split(manager.getSearchTable(R"("cat")"), "\n");
  ASSERT_EQ(table.size(), 3u);  // the header, one hit, and the empty end
  EXPECT_EQ(table[0],
            "File (1 document could not be searched and was left out: sub/klingon.txt: Language "
            "not supported for auto-tagging: klingon)\tPretext\t[word=\"cat\"]\tPosttext");
  EXPECT_EQ(split(table[1], "\t")[1], "a.txt");
}

}  // namespace
}  // namespace lemvara
