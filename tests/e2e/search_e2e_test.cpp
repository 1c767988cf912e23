// Corpus search through the real build/lemvara over real HTTP: the "getData" aspect
// "getSearch" as a ticket, on a project made through the server's own commands, with
// token files beside the codings, for token, segment and mixed queries.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "core/files.h"
#include "core/text.h"
#include "support/server_process.h"

namespace lemvara::testing {
namespace {

const std::string kMoodScheme = R"(<?xml version='1.0' encoding='utf-8'?>
<NETWORK VERSION='1.1'>
  <ROOT><FEATURE><NAME>clause</NAME><STATE>active</STATE></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM>
      <NAME>MOOD</NAME>
      <EC>clause</EC>
      <FEATURES>
        <FEATURE><NAME>declarative</NAME><STATE>active</STATE></FEATURE>
        <FEATURE><NAME>interrogative</NAME><STATE>active</STATE></FEATURE>
      </FEATURES>
    </SYSTEM>
  </SYSTEMS>
</NETWORK>
)";

const std::string kText = "The cat sat on the mat. Did it purr?";

std::string form(const std::string& text) {
  return percentEncode(text, "");
}

std::string tokenRecords(const std::vector<std::vector<std::uint32_t>>& records) {
  std::string bytes;
  for (const auto& record : records) {
    for (std::uint32_t v : record) {
      for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(v >> shift));
    }
  }
  return bytes;
}

// The project Demo (id 0) with S/text1.txt, its token files, and the layer Mood with a
// declarative clause (1: 0..23) and an interrogative one (2: 24..36); and S/empty.txt,
// before it in the file list, with neither tokens nor codings.
class SearchE2e : public ::testing::Test {
 protected:
  SearchE2e() {
    EXPECT_EQ(post("addnewproject", "name=Demo&folder=" + form(files.path())), "Success");
    addText("S", "empty.txt", "Nothing here.");
    addText("S", "text1.txt", kText);
    EXPECT_EQ(post("sendData",
                   "projectid=0&aspect=createLayer&layername=Mood&schemetext=" + form(kMoodScheme)),
              "Success");
    EXPECT_EQ(run("sendData",
                  "projectid=0&aspect=changeCodings&subcorp=S&fname=text1.txt&layer=Mood&changes=" +
                      form("addSeg\t1\t0\t23\tdeclarative;clause\t\t\t\tfalse\ttrue\n"
                           "addSeg\t2\t24\t36\tinterrogative;clause\t\t\t\tfalse\ttrue\n")),
              "RESULT Success");
    // Token data as the tagger stores it.
    const std::string folder = files / "Demo/Annotations/S/text1.txt/";
    writeBytes(folder + "UDToken.tok", tokenRecords({{0, 3, 0, 1},
                                                     {4, 7, 1, 2},
                                                     {8, 11, 2, 3},
                                                     {12, 14, 3, 4},
                                                     {15, 18, 0, 1},
                                                     {19, 22, 1, 5},
                                                     {22, 23, 4, 0},
                                                     {24, 27, 5, 6},
                                                     {28, 30, 6, 7},
                                                     {31, 35, 7, 8},
                                                     {35, 36, 4, 0}}));
    writeBytes(folder + "UDToken.tok.tags",
               "det;def;art\nnoun;sing\nverb;past\nadp\npunct\naux;past\npron;3p\nverb;inf");
    writeBytes(folder + "UDToken.tok.lemmas", "-\nthe\ncat\nsit\non\nmat\ndo\nit\npurr");
  }

  std::string post(const std::string& command, const std::string& body) {
    return server.post(command, "user=Standalone&" + body).text;
  }
  // Runs a ticket to its end; the final "checkTicket" answer.
  std::string run(const std::string& command, const std::string& body) {
    const std::string started = post(command, body);
    EXPECT_EQ(started.rfind("STARTED\t", 0), 0u) << started;
    const std::string ticket = started.substr(std::min(started.size(), std::size_t{8}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string answer;
    do {
      answer = post("checkTicket", "ticket=" + ticket);
      if (answer != "PROCESSING\t" + ticket) return answer;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "ticket " << ticket << " still processing";
    return answer;
  }
  std::string search(const std::string& query) {
    return run("getData", "projectid=0&aspect=getSearch&query=" + form(query));
  }
  void addText(const std::string& subcorp, const std::string& file, const std::string& text) {
    ASSERT_EQ(post("sendData", "projectid=0&aspect=addFile&subcorp=" + subcorp + "&fname=" + file +
                                   "&text=" + form(text) + "&lang=english"),
              "Success");
  }
  // One row of the table: the text1.txt cells and the context around them.
  static std::string row(std::size_t start, const std::vector<std::string>& cells,
                         std::size_t end) {
    std::string line = "S\ttext1.txt\t" + prepareText(kText.substr(0, start));
    for (const std::string& cell : cells) line += "\t" + cell;
    return line + "\t" + prepareText(kText.substr(end)) + "\n";
  }

  TempDir files;
  ServerProcess server;
};

TEST_F(SearchE2e, TokenQueriesListTheirHits) {
  EXPECT_EQ(search(R"([lemma="sit"])"),
            "RESULT File\tPretext\t[lemma=\"sit\"]\tPosttext\n" + row(8, {prepareText("sat")}, 11));
  EXPECT_EQ(search(R"("the" [tag="noun.*"])"),
            "RESULT File\tPretext\t[word=\"the\"]\t[tag=\"noun.*\"]\tPosttext\n" +
                row(0, {prepareText("The"), prepareText("cat")}, 7) +
                row(15, {prepareText("the"), prepareText("mat")}, 22));
  // Without hits, the documents that could not be searched are named: empty.txt has no
  // token data.
  EXPECT_EQ(search(R"("dog")"),
            "Error: Error: No hits found; 1 document could not be searched: S/empty.txt: No "
            "token data for S/empty.txt: the text has not been tagged, and tagging is not "
            "available in this version");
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
