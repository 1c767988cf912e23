// The relabeller chooses relations again from the finished tree: it mends a relation
// that only the rest of the tree decides, keeps heads, stores and reloads itself, and
// refuses damaged bytes. A model without it parses as the parser alone does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nlp/engine/engine.h"
#include "nlp/engine/model_file.h"
#include "nlp/engine/model_trainer.h"
#include "nlp/engine/relabeller.h"

namespace lemvara::engine {
namespace {

Word word(int id, const char* form, const char* upos, const char* xpos, int head,
          const char* deprel) {
  Word w;
  w.id = id;
  w.form = form;
  w.lemma = form;
  w.upos = upos;
  w.xpos = xpos;
  w.head = head;
  w.deprel = deprel;
  return w;
}

// "SUBJ VERB PRON [NOUN] ." : the pronoun is the indirect object where a noun object
// follows it, and the object where none does; the pronoun's own form and tag are the same
// in both, so only what follows it (a sibling in the tree) tells.
Sentence clause(const char* subject, const char* verb, const char* pronoun, const char* noun) {
  Sentence s;
  s.words.push_back(word(1, subject, "PRON", "PRP", 2, "nsubj"));
  s.words.push_back(word(2, verb, "VERB", "VBD", 0, "root"));
  s.words.push_back(word(3, pronoun, "PRON", "PRP", 2, noun ? "iobj" : "obj"));
  if (noun) s.words.push_back(word(4, noun, "NOUN", "NNS", 2, "obj"));
  s.words.push_back(word(static_cast<int>(s.words.size()) + 1, ".", "PUNCT", ".", 2, "punct"));
  return s;
}

std::vector<Sentence> clauses() {
  const char* subjects[] = {"I", "you", "we", "they"};
  const char* verbs[] = {"gave", "sent", "showed", "brought"};
  const char* pronouns[] = {"him", "her", "them"};
  const char* nouns[] = {"books", "letters", "pictures"};
  std::vector<Sentence> out;
  int k = 0;
  for (const char* subject : subjects) {
    for (const char* verb : verbs) {
      for (const char* pronoun : pronouns) {
        // "they showed her" is kept out of training, with and without an object after it.
        if (std::string(subject) == "they" && std::string(verb) == "showed" &&
            std::string(pronoun) == "her")
          continue;
        out.push_back(clause(subject, verb, pronoun, nullptr));
        out.push_back(clause(subject, verb, pronoun, nouns[k++ % 3]));
      }
    }
  }
  return out;
}

Relabeller trained() {
  Relabeller relabeller;
  RelabellerOptions options;
  options.epochs = 8;
  relabeller.train(clauses(), nullptr, nullptr, options, {});
  return relabeller;
}

std::vector<std::string> relations(const Sentence& s) {
  std::vector<std::string> out;
  for (const Word& w : s.words) out.push_back(w.deprel);
  return out;
}

TEST(EngineRelabeller, MendsRelationsThatTheRestOfTheSentenceDecides) {
  Relabeller relabeller = trained();
  ASSERT_TRUE(relabeller.trained());
  // As a parser might leave them: the pronoun's relation swapped.
  Sentence both = clause("they", "showed", "her", "letters");
  both.words[2].deprel = "obj";
  Sentence alone = clause("they", "showed", "her", nullptr);
  alone.words[2].deprel = "iobj";
  relabeller.relabel(both);
  relabeller.relabel(alone);
  EXPECT_EQ(relations(both), (std::vector<std::string>{"nsubj", "root", "iobj", "obj", "punct"}));
  EXPECT_EQ(relations(alone), (std::vector<std::string>{"nsubj", "root", "obj", "punct"}));
  EXPECT_EQ(both.words[2].head, 2);
  EXPECT_EQ(alone.words[3].head, 2);
}

TEST(EngineRelabeller, OnlyTheRootWordGetsTheRootRelation) {
  Relabeller relabeller = trained();
  // A tree the relabeller never saw: the verb hangs from the pronoun, which is the root.
  Sentence s = clause("we", "sent", "them", nullptr);
  s.words[1].head = 3;
  s.words[2].head = 0;
  s.words[0].head = 3;
  s.words[3].head = 3;
  relabeller.relabel(s);
  EXPECT_EQ(s.words[2].deprel, "root");
  for (int i : {0, 1, 3}) EXPECT_NE(s.words[i].deprel, "root") << s.words[i].form;
  // A sentence with a word the parser left without a head is left alone.
  Sentence unparsed = clause("we", "sent", "them", nullptr);
  unparsed.words[2].head = -1;
  unparsed.words[2].deprel = "iobj";
  relabeller.relabel(unparsed);
  EXPECT_EQ(unparsed.words[2].deprel, "iobj");
}

TEST(EngineRelabeller, SavesAndLoadsAndRefusesDamagedBytes) {
  Relabeller relabeller = trained();
  ByteWriter out;
  relabeller.save(out);
  Relabeller loaded;
  ByteReader in(out.bytes());
  ASSERT_TRUE(loaded.load(in));
  EXPECT_TRUE(in.atEnd());
  for (Sentence s :
       {clause("they", "showed", "her", "books"), clause("I", "gave", "him", nullptr)}) {
    Sentence a = s, b = s;
    for (Word& w : b.words) w.deprel = "obj";
    a.words[2].deprel = "punct";
    relabeller.relabel(a);
    loaded.relabel(b);
    EXPECT_EQ(relations(a), relations(s));
    EXPECT_EQ(relations(b), relations(s));
  }
  ByteWriter again;  // the same seed learns the same weights
  trained().save(again);
  EXPECT_EQ(again.bytes(), out.bytes());
  const std::string& good = out.bytes();
  std::string badPlace = good;
  // The first relation ("iobj", after the count and its length): where it may stand, 7 is
  // neither below the root nor below a word.
  ASSERT_EQ(good.substr(8, 4), "iobj");
  badPlace[12] = 7;
  for (const std::string& bad :
       {good.substr(0, good.size() / 2), good.substr(0, 3), badPlace, std::string()}) {
    Relabeller refused;
    ByteReader badIn(bad);
    EXPECT_FALSE(refused.load(badIn) && badIn.ok() && badIn.atEnd());
    EXPECT_FALSE(refused.trained());
  }
}

TEST(EngineRelabeller, LabelledScoreComparesHeadsAndMainRelations) {
  std::vector<Sentence> gold{clause("I", "gave", "him", "books")};
  std::vector<Sentence> system = gold;
  system[0].words[0].deprel = "nsubj:pass";  // same main relation
  system[0].words[2].deprel = "obj";         // wrong relation
  system[0].words[3].head = 3;               // wrong head
  EXPECT_DOUBLE_EQ(labelledScore(system, gold), 60.0);
  EXPECT_DOUBLE_EQ(labelledScore(gold, gold), 100.0);
}

TrainingOptions quickOptions() {
  TrainingOptions options;
  options.tokenizerEpochs = 1;
  options.taggerEpochs = 3;
  options.taggerSecondPassFolds = 0;
  options.jackknifeFolds = 0;
  options.parserEpochs = 3;
  options.relabellerEpochs = 4;
  return options;
}

// A model keeps a relabeller as the component "LABL"; without it the engine parses as its
// parser does, and a damaged one is refused by name.
TEST(EngineRelabeller, ModelWithAndWithoutTheComponent) {
  // The model's parser learns from trees where every pronoun after the verb is its
  // object; the relabeller from the right relations.
  std::vector<Sentence> train = clauses();
  for (Sentence& s : train) {
    for (Word& w : s.words) {
      if (w.deprel == "iobj") w.deprel = "obj";
    }
  }
  ModelTrainer trainer;
  ModelFile file;
  ASSERT_TRUE(trainer.train(train, {}, quickOptions(), {}, file)) << trainer.lastError();
  ByteWriter relabellerBytes;
  trained().save(relabellerBytes);
  file.components["LABL"] = relabellerBytes.bytes();

  Engine with;
  ASSERT_TRUE(with.loadBytes(file.serialize())) << with.lastError();
  EXPECT_TRUE(with.hasRelabeller());
  ModelFile without = file;
  without.components.erase("LABL");
  Engine plain;
  ASSERT_TRUE(plain.loadBytes(without.serialize())) << plain.lastError();
  EXPECT_FALSE(plain.hasRelabeller());
  Parser parser;
  ByteReader parserBytes(file.components["PARS"]);
  ASSERT_TRUE(parser.load(parserBytes));
  for (Sentence g : {clause("they", "showed", "her", "books"), clause("we", "sent", "him", nullptr),
                     clause("I", "brought", "them", "letters")}) {
    Sentence a = g, b = g, c = g;
    plain.parse(a);
    parser.parse(b);
    with.parse(c);
    EXPECT_EQ(relations(a), relations(b));
    for (std::size_t i = 0; i < g.words.size(); ++i) {
      EXPECT_EQ(a.words[i].head, g.words[i].head);
      EXPECT_EQ(c.words[i].head, g.words[i].head);
    }
    EXPECT_EQ(a.words[2].deprel, "obj");  // the parser's relation
    EXPECT_EQ(relations(c), relations(g));
  }

  ModelFile damaged = file;
  damaged.components["LABL"].resize(damaged.components["LABL"].size() - 3);
  Engine refused;
  EXPECT_FALSE(refused.loadBytes(damaged.serialize()));
  EXPECT_EQ(refused.lastError(), "the model's LABL component is damaged");
  EXPECT_FALSE(refused.loaded());
}

// The trainer keeps a relabeller only where dev sentences show it beating the parser: not
// without dev sentences, and not where the parser already gets every relation right.
TEST(EngineRelabeller, TrainerLeavesOutARelabellerThatDoesNotHelp) {
  std::vector<Sentence> train = clauses();
  std::vector<Sentence> dev(train.begin(), train.begin() + 12);
  ModelTrainer trainer;
  std::vector<std::string> lines;
  auto log = [&](const std::string& line) { lines.push_back(line); };
  ModelFile noDev, perfect;
  ASSERT_TRUE(trainer.train(train, {}, quickOptions(), log, noDev));
  EXPECT_EQ(noDev.components.count("LABL"), 0u);
  ASSERT_TRUE(trainer.train(train, dev, quickOptions(), log, perfect));
  Engine engine;
  ASSERT_TRUE(engine.loadBytes(perfect.serialize()));
  for (const Sentence& g : dev) {
    Sentence s = g;
    engine.parse(s);
    ASSERT_EQ(relations(s), relations(g));  // the parser is right everywhere
  }
  EXPECT_EQ(perfect.components.count("LABL"), 0u);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "relabeller left out: no dev sentences to measure it on"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "relabeller left out: it does not beat the parser's relations on dev"),
            lines.end());
}

}  // namespace
}  // namespace lemvara::engine
