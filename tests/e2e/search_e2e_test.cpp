// Corpus search through the real build/lemvara over real HTTP: the "getData" aspect
// "getSearch" as a ticket, on a project made through the server's own commands, with
// token files beside the codings, for token, segment and mixed queries.
#include <gtest/gtest.h>

#include "e2e/coded_project_e2e.h"

namespace lemvara::testing {
namespace {

class SearchE2e : public CodedProjectE2e {
 protected:
  std::string search(const std::string& query) {
    return run("getData", "projectid=0&aspect=getSearch&query=" + form(query));
  }
  // One row of the table: the text1.txt cells and the context around them.
  static std::string row(std::size_t start, const std::vector<std::string>& cells,
                         std::size_t end) {
    std::string line = "S\ttext1.txt\t" + prepareText(kText.substr(0, start));
    for (const std::string& cell : cells) line += "\t" + cell;
    return line + "\t" + prepareText(kText.substr(end)) + "\n";
  }
};

TEST_F(SearchE2e, TokenQueriesListTheirHits) {
  EXPECT_EQ(search(R"([lemma="sit"])"),
            "RESULT File\tPretext\t[lemma=\"sit\"]\tPosttext\n" + row(8, {prepareText("sat")}, 11));
  EXPECT_EQ(search(R"("the" [tag="noun.*"])"),
            "RESULT File\tPretext\t[word=\"the\"]\t[tag=\"noun.*\"]\tPosttext\n" +
                row(0, {prepareText("The"), prepareText("cat")}, 7) +
                row(15, {prepareText("the"), prepareText("mat")}, 22));
  // empty.txt has no token files: the project's tagger tags it for the search, so every
  // document is searched and there are simply no hits.
  EXPECT_EQ(search(R"("dog")"), "RESULT No hits found");
  EXPECT_TRUE(isFile(files / "Demo/Annotations/S/empty.txt/UDToken.tok"));
}

TEST_F(SearchE2e, SegmentQueriesCarryTheirDocumentLayerAndSegment) {
  // empty.txt comes first in the file list, so text1.txt is document 1.
  EXPECT_EQ(search(R"(<Mood/>)"),
            "RESULT File\tPretext\t<Mood/>\tPosttext\n" +
                row(0, {prepareText(kText.substr(0, 23)) + "&&1&&Mood&&1"}, 23) +
                row(24, {prepareText(kText.substr(24)) + "&&1&&Mood&&2"}, 36));
  EXPECT_EQ(search(R"(<interrogative/>)"),
            "RESULT File\tPretext\t<Mood feature=\"interrogative\"/>\tPosttext\n" +
                row(24, {prepareText(kText.substr(24)) + "&&1&&Mood&&2"}, 36));
}

TEST_F(SearchE2e, MixedQueriesAndRestrictions) {
  EXPECT_EQ(search(R"(<Mood> [tag="aux.*"] [])"),
            "RESULT File\tPretext\t[tag=\"aux.*\"]\t[]\tPosttext\n" +
                row(24, {prepareText("Did"), prepareText("it")}, 30));
  EXPECT_EQ(search(R"(<declarative/> containing <interrogative/>)"), "RESULT No hits found");
  EXPECT_EQ(search(R"([lemma="the"] within <declarative/>)"),
            "RESULT File\tPretext\t[lemma=\"the\"]\tPosttext\n" + row(0, {prepareText("The")}, 3) +
                row(15, {prepareText("the")}, 18));
  EXPECT_EQ(search(R"(<Mood/> containing [lemma="purr"])"),
            "RESULT File\tPretext\t<Mood/>\tPosttext\n" +
                row(24, {prepareText(kText.substr(24)) + "&&1&&Mood&&2"}, 36));
}

TEST_F(SearchE2e, QueriesThatCannotBeListedEndInClearErrors) {
  const std::string complex = search(R"("cat" | "mat")");
  EXPECT_EQ(complex.rfind("Error: Error: this query joins queries", 0), 0u) << complex;
  EXPECT_EQ(search(R"(<Mood> </Mood>)"),
            "Error: Error: the search query should contain at least one unit of substance, not "
            "just starts and ends of segments.");
  const std::string unknown = search(R"(<Nope/>)");
  EXPECT_EQ(unknown,
            "Error: Error: ERROR in parsing segment spec: unknown feature or layer name: Nope");
  const std::string pattern = search(R"([word="c(at"])");
  EXPECT_EQ(pattern.rfind("Error: Error: The pattern \"c(at\"", 0), 0u) << pattern;
}

}  // namespace
}  // namespace lemvara::testing
