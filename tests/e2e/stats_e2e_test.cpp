// Statistics and keyword data through the real build/lemvara over real HTTP: the
// "getData" aspects "getStats" and "keywordDat" as tickets, on a project made through the
// server's own commands, with token files beside the codings.
#include <gtest/gtest.h>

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
            "Error: Error: could not tag document: S/klingon.txt");
  EXPECT_EQ(getData("aspect=keywordDat&type=phrase"), "Error: Error: not yet implemented");
}

}  // namespace
}  // namespace lemvara::testing
