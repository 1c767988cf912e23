// Scores of a system file against a gold file, computed as the CoNLL 2018 shared task does.
#include <gtest/gtest.h>

#include "nlp/engine/conllu.h"
#include "nlp/engine/evaluation.h"

namespace lemvara::engine {
namespace {

std::vector<Sentence> parse(const std::string& text) {
  std::vector<Sentence> sentences;
  std::string error;
  EXPECT_TRUE(readConllu(text, sentences, error)) << error;
  return sentences;
}

// Gold: "The cat sat." "It slept." with tags, lemmas, heads and relations.
const char* kGold =
    "1\tThe\tthe\tDET\tDT\tDefinite=Def|PronType=Art\t2\tdet\t_\t_\n"
    "2\tcat\tcat\tNOUN\tNN\tNumber=Sing\t3\tnsubj\t_\t_\n"
    "3\tsat\tsit\tVERB\tVBD\tMood=Ind|Tense=Past|VerbForm=Fin\t0\troot\t_\tSpaceAfter=No\n"
    "4\t.\t.\tPUNCT\t.\t_\t3\tpunct\t_\t_\n\n"
    "1\tIt\tit\tPRON\tPRP\tCase=Nom|Number=Sing|Person=3|PronType=Prs\t2\tnsubj\t_\t_\n"
    "2\tslept\tsleep\tVERB\tVBD\tMood=Ind|Tense=Past|VerbForm=Fin\t0\troot\t_\tSpaceAfter=No\n"
    "3\t.\t.\tPUNCT\t.\t_\t2\tpunct\t_\t_\n\n";

TEST(EngineEvaluation, IdenticalFilesScoreFull) {
  Evaluation evaluation;
  ASSERT_TRUE(evaluation.run(parse(kGold), parse(kGold))) << evaluation.error();
  ASSERT_EQ(evaluation.scores().size(), 10u);
  for (const Score& score : evaluation.scores()) EXPECT_DOUBLE_EQ(score.f1, 1.0) << score.metric;
}

TEST(EngineEvaluation, CountsTagLemmaAndAttachmentErrorsPerWord) {
  // Seven words; the system gets one UPOS wrong (and so AllTags), one lemma wrong, one head
  // wrong (so UAS and LAS), and one relation wrong with the right head (LAS only). A
  // relation subtype and a feature outside the universal set do not count.
  const char* system =
      "1\tThe\tthe\tDET\tDT\tDefinite=Def|PronType=Art\t2\tdet\t_\t_\n"
      "2\tcat\tcats\tNOUN\tNN\tNumber=Sing\t3\tnsubj:pass\t_\t_\n"
      "3\tsat\tsit\tVERB\tVBD\tTense=Past|Mood=Ind|VerbForm=Fin\t0\troot\t_\tSpaceAfter=No\n"
      "4\t.\t.\tPUNCT\t.\t_\t2\tpunct\t_\t_\n\n"
      "1\tIt\tit\tPROPN\tPRP\tCase=Nom|Number=Sing|Person=3|PronType=Prs|Custom=X\t2\tobj\t_\t_\n"
      "2\tslept\tsleep\tVERB\tVBD\tMood=Ind|Tense=Past|VerbForm=Fin\t0\troot\t_\tSpaceAfter=No\n"
      "3\t.\t.\tPUNCT\t.\t_\t2\tpunct\t_\t_\n\n";
  Evaluation evaluation;
  ASSERT_TRUE(evaluation.run(parse(kGold), parse(system))) << evaluation.error();
  struct Expect {
    const char* metric;
    double f1;
  };
  const Expect expected[] = {
      {"Tokens", 1.0},  {"Sentences", 1.0}, {"Words", 1.0},       {"UPOS", 6.0 / 7},
      {"XPOS", 1.0},    {"UFeats", 1.0},    {"AllTags", 6.0 / 7}, {"Lemmas", 6.0 / 7},
      {"UAS", 6.0 / 7}, {"LAS", 5.0 / 7},
  };
  for (const Expect& e : expected) {
    EXPECT_NEAR(evaluation.score(e.metric).f1, e.f1, 1e-9) << e.metric;
  }
}

TEST(EngineEvaluation, MatchesTokensAndSentencesBySpan) {
  // The system splits "cat" wrongly into "ca" "t" and joins the two sentences into one.
  const char* system =
      "1\tThe\tthe\tDET\tDT\t_\t2\tdet\t_\t_\n"
      "2\tca\tca\tNOUN\tNN\t_\t4\tnsubj\t_\tSpaceAfter=No\n"
      "3\tt\tt\tNOUN\tNN\t_\t2\tflat\t_\t_\n"
      "4\tsat\tsit\tVERB\tVBD\t_\t0\troot\t_\tSpaceAfter=No\n"
      "5\t.\t.\tPUNCT\t.\t_\t4\tpunct\t_\t_\n"
      "6\tIt\tit\tPRON\tPRP\t_\t7\tnsubj\t_\t_\n"
      "7\tslept\tsleep\tVERB\tVBD\t_\t4\tparataxis\t_\tSpaceAfter=No\n"
      "8\t.\t.\tPUNCT\t.\t_\t7\tpunct\t_\t_\n\n";
  Evaluation evaluation;
  ASSERT_TRUE(evaluation.run(parse(kGold), parse(system))) << evaluation.error();
  Score tokens = evaluation.score("Tokens");
  EXPECT_NEAR(tokens.precision, 6.0 / 8, 1e-9);
  EXPECT_NEAR(tokens.recall, 6.0 / 7, 1e-9);
  EXPECT_NEAR(tokens.f1, 2.0 * 6 / 15, 1e-9);
  Score sentences = evaluation.score("Sentences");
  EXPECT_NEAR(sentences.precision, 0.0, 1e-9);
  EXPECT_NEAR(sentences.recall, 0.0, 1e-9);
  // Heads count through the alignment: "The" hangs from the unaligned "ca", so it is
  // wrong; "sat" is the root in both; "slept" is not the root in the system.
  Score uas = evaluation.score("UAS");
  EXPECT_NEAR(uas.alignedAccuracy, 4.0 / 6, 1e-9);
}

TEST(EngineEvaluation, AlignsWordsInsideMultiwordTokensByForm) {
  const char* gold =
      "1\tIl\til\tPRON\t_\t_\t2\tnsubj\t_\t_\n"
      "2\tparle\tparler\tVERB\t_\t_\t0\troot\t_\t_\n"
      "3-4\tdu\t_\t_\t_\t_\t_\t_\t_\t_\n"
      "3\tde\tde\tADP\t_\t_\t5\tcase\t_\t_\n"
      "4\tle\tle\tDET\t_\t_\t5\tdet\t_\t_\n"
      "5\tlivre\tlivre\tNOUN\t_\t_\t2\tobl\t_\t_\n\n";
  // The system leaves "du" whole: "Il", "parle" and "livre" align, "de" and "le" do not.
  const char* system =
      "1\tIl\til\tPRON\t_\t_\t2\tnsubj\t_\t_\n"
      "2\tparle\tparler\tVERB\t_\t_\t0\troot\t_\t_\n"
      "3\tdu\tdu\tDET\t_\t_\t4\tdet\t_\t_\n"
      "4\tlivre\tlivre\tNOUN\t_\t_\t2\tobl\t_\t_\n\n";
  Evaluation evaluation;
  ASSERT_TRUE(evaluation.run(parse(gold), parse(gold))) << evaluation.error();
  EXPECT_DOUBLE_EQ(evaluation.score("LAS").f1, 1.0);
  ASSERT_TRUE(evaluation.run(parse(gold), parse(system))) << evaluation.error();
  EXPECT_DOUBLE_EQ(evaluation.score("Tokens").f1, 1.0);
  Score words = evaluation.score("Words");
  EXPECT_NEAR(words.precision, 3.0 / 4, 1e-9);
  EXPECT_NEAR(words.recall, 3.0 / 5, 1e-9);
}

TEST(EngineEvaluation, GoldLemmaUnderscoreAcceptsAnyLemma) {
  const char* gold = "1\tGo\t_\tVERB\t_\t_\t0\troot\t_\t_\n\n";
  const char* system = "1\tGo\tgo\tVERB\t_\t_\t0\troot\t_\t_\n\n";
  Evaluation evaluation;
  ASSERT_TRUE(evaluation.run(parse(gold), parse(system)));
  EXPECT_DOUBLE_EQ(evaluation.score("Lemmas").f1, 1.0);
}

TEST(EngineEvaluation, RefusesFilesThatSpellDifferentTexts) {
  const char* system = "1\tThe\t_\t_\t_\t_\t0\troot\t_\t_\n2\tdog\t_\t_\t_\t_\t1\tdep\t_\t_\n\n";
  Evaluation evaluation;
  EXPECT_FALSE(evaluation.run(parse(kGold), parse(system)));
  EXPECT_NE(evaluation.error().find("from character 3"), std::string::npos) << evaluation.error();
}

}  // namespace
}  // namespace lemvara::engine
