// Statistics and keyword data through the real build/lemvara over real HTTP: the
// "getData" aspects "getStats" and "keywordDat" as tickets, on a project made through the
// server's own commands, with token files beside the codings.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/coded_project_e2e.h"

namespace lemvara::testing {
namespace {

class StatsE2e : public CodedProjectE2e {
 protected:
  std::string getData(const std::string& args) { return run("getData", "projectid=0&" + args); }
};

// text1.txt has 11 tokens, 2 of them punctuation, all inside the two clauses.
TEST_F(StatsE2e, GetStatsDescribesTheFeaturesOfTheUnits) {
  EXPECT_EQ(getData("aspect=getStats&type=describe&statsaspect=feature&unit=" + form("<Mood/>")),
            "RESULT SETNAME\t\ninwords\t9\nintokens\t11\nTOTN\t2\n"
            "declarative\t1\ninterrogative\t1\n");
}

TEST_F(StatsE2e, KeywordDatListsWordFormsOfADocumentAndOfAQuery) {
  EXPECT_EQ(getData("aspect=keywordDat&type=frequencies&subcorp=S&fname=text1.txt"),
            "RESULT the\tdet;def;art\tthe\t2\ncat\tnoun;sing\tcat\t1\n"
            "sat\tverb;past\tsit\t1\non\tadp\ton\t1\nmat\tnoun;sing\tmat\t1\n"
            "did\taux;past\tdo\t1\nit\tpron;3p\tit\t1\npurr\tverb;inf\tpurr\t1\n");
  // The query is form-encoded once more by the front end.
  EXPECT_EQ(getData("aspect=keywordDat&type=keywords&query=" +
                    form(form("<Mood feature=\"interrogative\"/>"))),
            "RESULT did\taux;past\tdo\t1\nit\tpron;3p\tit\t1\npurr\tverb;inf\tpurr\t1\n");
}

TEST_F(StatsE2e, KeywordDatErrorsEndTheTicketInError) {
  // empty.txt is tagged on demand by the project's tagger; a text in a language without a
  // model cannot be.
  ASSERT_EQ(post("sendData",
                 "projectid=0&aspect=addFile&subcorp=S&fname=klingon.txt&text=Qapla&lang=klingon"),
            "Success");
  EXPECT_EQ(getData("aspect=keywordDat&type=frequencies&subcorp=S&fname=klingon.txt"),
            "Error: Error: could not tag document: S/klingon.txt: Language not supported for "
            "auto-tagging: klingon");
  EXPECT_EQ(getData("aspect=keywordDat&type=phrase"), "Error: Error: not yet implemented");
}

// Every statistics aspect and the keyword data of the project before and after two coded
// documents that cannot be tagged join it: S/de.txt in German (no model is shipped and the
// server has no model server) and S/bad.txt, whose token file is not a whole number of
// 16-byte records. Where the units' tokens are read, the reply is the table of the tagged
// documents, exactly as before, followed by the note that names the two; counts that need
// no tokens include their clauses.
TEST_F(StatsE2e, DocumentsThatCannotBeTaggedAreSkippedAndNamed) {
  const std::string unit = "&unit=" + form("<Mood/>");
  const std::string query = "&query=" + form(form("<Mood/>"));
  struct Case {
    std::string args;
    std::string after;  // the reply once de.txt and bad.txt are in; "" for before + note
  };
  const std::string badFile = files / "Demo/Annotations/S/bad.txt/UDToken.tok";
  const std::string skipped =
      "S/bad.txt: The token data file " + badFile +
      " is damaged: its size 20 is not a whole number of 16-byte records\n"
      "S/de.txt: Failed in downloading UDPIPE model: german-gsd-ud-2.5-191206.udpipe\n";
  const std::string leftOut = "\n2 documents could not be counted and were left out:\n" + skipped;
  const std::vector<Case> cases = {
      {"aspect=getStats&type=describe&statsaspect=feature" + unit,
       "RESULT SETNAME\t\ninwords\t9\nintokens\t11\nTOTN\t4\ndeclarative\t2\n"
       "interrogative\t2\n\n2 documents could not be tagged and count as having no tokens:\n" +
           skipped},
      {"aspect=getStats&type=describe&statsaspect=general" + unit, ""},
      {"aspect=getStats&type=comparefiles&statsaspect=general" + unit, ""},
      {"aspect=getStats&type=compare&statsaspect=general&unit=" + form("[]") +
           "&set1=" + form("<Mood feature=\"declarative\"/>"),
       ""},
      {"aspect=getStats&type=describe&statsaspect=wordings&counting=yes" + unit, ""},
      {"aspect=getStats&type=describe&statsaspect=wordings" + unit,
       "RESULT LABELS\t\nTOTWORDS\t4\nwhere is it?\t1\nthe cat sat on the mat.\t1\n"
       "did it purr?\t1\nder hund schl\u00e4ft.\t1\n"},
      {"aspect=getStats&type=describe&statsaspect=inclusion" + unit,
       "RESULT SETNAME\t\nTOTN\t3\ndeclarative\t2\ninterrogative\t2\n"},
      {"aspect=keywordDat&type=frequencies", ""},
      {"aspect=keywordDat&type=keywords" + query, ""},
  };
  std::vector<std::string> before;
  for (const Case& c : cases) {
    before.push_back(getData(c.args));
    EXPECT_EQ(before.back().rfind("RESULT ", 0), 0u) << c.args << ": " << before.back();
    EXPECT_EQ(before.back().find("\n\n"), std::string::npos) << c.args << ": " << before.back();
  }

  addText("S", "bad.txt", "Where is it?");
  addText("S", "de.txt", "Der Hund schl\u00e4ft.", "german");
  for (const auto& [file, change] :
       {std::pair<std::string, std::string>{"bad.txt", "addSeg\t1\t0\t12\tinterrogative;clause"},
        {"de.txt", "addSeg\t1\t0\t17\tdeclarative;clause"}}) {
    ASSERT_EQ(run("sendData", "projectid=0&aspect=changeCodings&subcorp=S&fname=" + file +
                                  "&layer=Mood&changes=" + form(change + "\t\t\t\tfalse\ttrue\n")),
              "RESULT Success");
  }
  writeBytes(badFile, recordBytes({{0, 5, 0, 0}}) + "\x01\x02\x03\x04");
  writeBytes(badFile + ".tags", "adv\naux\npron\npunct");
  writeBytes(badFile + ".lemmas", "-\nwhere\nbe\nit");

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(getData(c.args), c.after.empty() ? before[i] + leftOut : c.after) << c.args;
  }
  // A failure of the request itself, or the one document asked for, ends the ticket as
  // an error.
  EXPECT_EQ(getData("aspect=getStats&type=describe&statsaspect=colour" + unit),
            "Error: Error: Unknown Statistics aspect: colour");
  EXPECT_EQ(getData("aspect=keywordDat&type=frequencies&subcorp=S&fname=de.txt"),
            "Error: Error: could not tag document: S/de.txt: Failed in downloading UDPIPE model: "
            "german-gsd-ud-2.5-191206.udpipe");
}

}  // namespace
}  // namespace lemvara::testing
