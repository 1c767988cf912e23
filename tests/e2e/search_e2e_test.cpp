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
  EXPECT_EQ(pattern.rfind("Error: Error: The pattern &quot;c(at&quot;", 0), 0u) << pattern;
  // So is one in a segment test, where it used to pass for "no hits".
  const std::string segment = search(R"(<Mood role="Su(bj"/>)");
  EXPECT_EQ(segment.rfind("Error: Error: The pattern &quot;Su(bj&quot;", 0), 0u) << segment;
}

TEST_F(SearchE2e, PathologicalQueriesAnswerAndTheServerGoesOn) {
  // A tagged text of 6,500 tokens: "the cat sat on a mat and dogs run ." over and over.
  const std::vector<std::string> words = {"the", "cat", "sat",  "on",  "a",
                                          "mat", "and", "dogs", "run", "."};
  const std::vector<std::uint32_t> tags = {0, 1, 2, 3, 0, 1, 4, 5, 6, 7};
  std::string text;
  std::vector<std::vector<std::uint32_t>> tokens;
  for (std::uint32_t i = 0; i < 6500; ++i) {
    if (!text.empty()) text += " ";
    const auto start = static_cast<std::uint32_t>(text.size());
    text += words[i % 10];
    tokens.push_back({start, static_cast<std::uint32_t>(text.size()), tags[i % 10], i % 10 + 1});
  }
  addText("S", "long.txt", text);
  const std::string folder = files / "Demo/Annotations/S/long.txt/";
  writeBytes(folder + "UDToken.tok", recordBytes(tokens));
  writeBytes(folder + "UDToken.tok.tags",
             "det\nnoun;sing\nverb;past\nadp\ncconj\nnoun;plur\nverb;pres\npunct");
  writeBytes(folder + "UDToken.tok.lemmas", "-\nthe\ncat\nsit\non\na\nmat\nand\ndog\nrun\n.");

  // About 40,000 hits of up to 6,500 tokens each: the first 10,000 of at most 100 tokens
  // are listed, and the header says so. long.txt comes before text1.txt, which is not
  // searched any more.
  const std::string reply = search(R"([tag="noun.*"] []* [tag="verb.*"])");
  const std::vector<std::string> lines = split(reply, "\n");
  ASSERT_EQ(lines.size(), 10002u) << reply.substr(0, 300);
  EXPECT_EQ(lines[0],
            "RESULT File (search cut short: only the first 10000 hits are listed "
            "(LEMVARA_SEARCH_MAX_HITS); hits of more than 100 words or segments were not looked "
            "for (LEMVARA_SEARCH_MAX_HIT_UNITS))\tPretext\t[tag=\"noun.*\"]\t[]{0,9999}\t"
            "[tag=\"verb.*\"]\tPosttext");
  EXPECT_EQ(lines.back(), "");
  // Every line is a hit of long.txt with its cells (a noun right before its verb has no
  // cell for "[]*"); the first spans from the first "cat" to the last verb that 100
  // tokens reach, "run" (token 98).
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::vector<std::string> cells = split(lines[i], "\t");
    ASSERT_TRUE(cells.size() == 7 || cells.size() == 6) << i << ": " << lines[i];
    ASSERT_EQ(cells[1], "long.txt") << i << ": " << lines[i];
  }
  const std::vector<std::string> first = split(lines[1], "\t");
  EXPECT_EQ(first[2], prepareText("the "));
  EXPECT_EQ(first[3], prepareText("cat"));
  EXPECT_EQ(first[5], prepareText("run"));
  EXPECT_EQ(first[4], prepareText(text.substr(tokens[2][0], tokens[97][1] - tokens[2][0])));
  EXPECT_EQ(first[6], prepareText(text.substr(tokens[98][1], 50)));

  // A query nested 20,000 levels deep (40 KB) is refused with a clear error.
  const std::string deep = std::string(20000, '(') + "\"cat\"" + std::string(20000, ')');
  EXPECT_EQ(search(deep),
            "Error: Error: The query is nested too deeply: at most 100 levels of "
            "parentheses and containment words are allowed");

  // The server goes on answering.
  EXPECT_EQ(search(R"("PURR")"), "RESULT File\tPretext\t[word=\"PURR\"]\tPosttext\n" +
                                     row(31, {prepareText("purr")}, 35));
  EXPECT_EQ(post("echoPage", "html=still+here"), "still here");
}

}  // namespace
}  // namespace lemvara::testing
