// The punctuation attacher moves marks that the parser hung from the wrong word to the
// head the finished tree calls for, moves nothing else, stores and reloads itself, and a
// model refuses a damaged one by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nlp/engine/engine.h"
#include "nlp/engine/model_file.h"
#include "nlp/engine/model_trainer.h"
#include "nlp/engine/punctuation_attacher.h"

namespace lemvara::engine {
namespace {

Word word(int id, const char* form, const char* upos, const char* xpos, int head,
          const char* deprel) {
  Word w;
  w.id = id;
  w.form = form;
  w.upos = upos;
  w.xpos = xpos;
  w.head = head;
  w.deprel = deprel;
  return w;
}

// "SUBJ VERB , SUBJ VERB ." as two joined clauses: the comma hangs from the second verb,
// the full stop from the first (the root); "SUBJ VERB ." has one clause.
Sentence clauses(const char* a, const char* verb, const char* b, const char* verb2) {
  Sentence s;
  s.words.push_back(word(1, a, "PRON", "PRP", 2, "nsubj"));
  s.words.push_back(word(2, verb, "VERB", "VBD", 0, "root"));
  if (verb2) {
    s.words.push_back(word(3, ",", "PUNCT", ",", 5, "punct"));
    s.words.push_back(word(4, b, "PRON", "PRP", 5, "nsubj"));
    s.words.push_back(word(5, verb2, "VERB", "VBD", 2, "conj"));
  }
  s.words.push_back(word(static_cast<int>(s.words.size()) + 1, ".", "PUNCT", ".", 2, "punct"));
  return s;
}

std::vector<Sentence> training() {
  const char* pronouns[] = {"he", "she", "we", "they"};
  const char* verbs[] = {"slept", "ran", "left", "sang", "laughed"};
  std::vector<Sentence> out;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 5; ++j) {
      out.push_back(clauses(pronouns[i], verbs[j], pronouns[(i + 1) % 4], verbs[(j + 2) % 5]));
      out.push_back(clauses(pronouns[i], verbs[j], nullptr, nullptr));
    }
  }
  return out;
}

PunctuationAttacher trained() {
  PunctuationAttacher attacher;
  PunctuationAttacherOptions options;
  options.epochs = 5;
  attacher.train(training(), nullptr, nullptr, options, {});
  return attacher;
}

std::vector<int> heads(const Sentence& s) {
  std::vector<int> out;
  for (const Word& w : s.words) out.push_back(w.head);
  return out;
}

// As a parser might leave it: the comma on the first verb, the full stop on the second.
Sentence misparsed() {
  Sentence s = clauses("they", "sang", "he", "slept");
  s.words[2].head = 2;
  s.words[5].head = 5;
  return s;
}

TEST(EnginePunctuationAttacher, MovesMarksToTheHeadsTheTreeCallsFor) {
  PunctuationAttacher attacher = trained();
  ASSERT_TRUE(attacher.trained());
  Sentence s = misparsed();
  attacher.attach(s);
  EXPECT_EQ(heads(s), heads(clauses("they", "sang", "he", "slept")));
  for (const Word& w : s.words) EXPECT_NE(w.deprel, "_");
}

TEST(EnginePunctuationAttacher, MovesOnlyMarksThatAreLeaves) {
  PunctuationAttacher attacher = trained();
  // A full stop that (wrongly) heads a word keeps its head, and so do all other words.
  Sentence s = misparsed();
  s.words[3].head = 6;  // "he" hangs from the full stop
  std::vector<int> before = heads(s);
  attacher.attach(s);
  std::vector<int> after = heads(s);
  for (std::size_t i : {0u, 1u, 3u, 4u, 5u}) EXPECT_EQ(after[i], before[i]) << i;
  EXPECT_EQ(after[2], 5);  // the comma, a leaf, still moves
  // A mark with another relation is not a mark to move; a sentence without heads is left.
  Sentence other = misparsed();
  other.words[5].deprel = "discourse";
  attacher.attach(other);
  EXPECT_EQ(other.words[5].head, 5);
  Sentence unparsed = misparsed();
  unparsed.words[0].head = -1;
  std::vector<int> left = heads(unparsed);
  attacher.attach(unparsed);
  EXPECT_EQ(heads(unparsed), left);
}

TEST(EnginePunctuationAttacher, SavesLoadsAndRefusesDamagedBytes) {
  PunctuationAttacher attacher = trained();
  ByteWriter out;
  attacher.save(out);
  PunctuationAttacher loaded;
  ByteReader in(out.bytes());
  ASSERT_TRUE(loaded.load(in));
  EXPECT_TRUE(in.atEnd());
  Sentence a = misparsed(), b = misparsed();
  attacher.attach(a);
  loaded.attach(b);
  EXPECT_EQ(heads(b), heads(a));
  ByteWriter again;  // the same seed learns the same weights
  trained().save(again);
  EXPECT_EQ(again.bytes(), out.bytes());

  std::string negative = out.bytes();
  float minus = -1.0f;
  std::memcpy(negative.data(), &minus, 4);  // the head start, first: below zero
  for (const std::string& bad :
       {out.bytes().substr(0, out.bytes().size() / 2), out.bytes().substr(0, 2), negative}) {
    PunctuationAttacher refused;
    ByteReader badIn(bad);
    EXPECT_FALSE(refused.load(badIn) && badIn.atEnd());
    EXPECT_FALSE(refused.trained());
  }

  ModelFile file;
  file.language = "english";
  file.treebank = "test";
  file.components["PUNC"] = out.bytes();
  Engine engine;
  ASSERT_TRUE(engine.loadBytes(file.serialize())) << engine.lastError();
  EXPECT_TRUE(engine.hasPunctuationAttacher());
  file.components["PUNC"] += "x";
  EXPECT_FALSE(engine.loadBytes(file.serialize()));
  EXPECT_EQ(engine.lastError(), "the model's PUNC component is damaged");
}

// The engine moves the marks once the parser is done: here its parser learned to hang the
// comma from the first verb, the attacher from the second.
TEST(EnginePunctuationAttacher, EngineMovesTheParsersMarks) {
  std::vector<Sentence> train = training();
  for (Sentence& s : train) {
    if (s.words.size() > 3) s.words[2].head = 2;
  }
  TrainingOptions options;
  options.tokenizerEpochs = 1;
  options.taggerEpochs = 3;
  options.taggerSecondPassFolds = 0;
  options.jackknifeFolds = 0;
  options.parserEpochs = 4;
  ModelTrainer trainer;
  ModelFile file;
  ASSERT_TRUE(trainer.train(train, {}, options, {}, file)) << trainer.lastError();
  Engine plain;
  ASSERT_TRUE(plain.loadBytes(file.serialize())) << plain.lastError();
  ByteWriter attacherBytes;
  trained().save(attacherBytes);
  file.components["PUNC"] = attacherBytes.bytes();
  Engine with;
  ASSERT_TRUE(with.loadBytes(file.serialize())) << with.lastError();
  Sentence a = clauses("we", "left", "she", "sang"), b = a;
  plain.parse(a);
  with.parse(b);
  EXPECT_EQ(a.words[2].head, 2);
  EXPECT_EQ(heads(b), heads(clauses("we", "left", "she", "sang")));
}

TEST(EnginePunctuationAttacher, UnlabelledScoreComparesHeads) {
  std::vector<Sentence> gold{clauses("he", "ran", "she", "left")};
  std::vector<Sentence> system{misparsed()};
  EXPECT_NEAR(unlabelledScore(system, gold), 100.0 * 4 / 6, 1e-9);
  EXPECT_DOUBLE_EQ(unlabelledScore(gold, gold), 100.0);
}

}  // namespace
}  // namespace lemvara::engine
