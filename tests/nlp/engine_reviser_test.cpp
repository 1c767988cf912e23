// The tree reviser: it learns from a small hand-made set where a mark's head depends on
// the clause around it and moves misplaced marks there, leaves a tree a tree whatever it
// is given, stores and reloads itself, and a model with a damaged reviser is refused.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "nlp/engine/engine.h"
#include "nlp/engine/model_file.h"
#include "nlp/engine/tree_reviser.h"

namespace lemvara::engine {
namespace {

// One word as the tests write it; `head` is the position, counted from 1, of the word it hangs
// from, or 0 for the root.
struct W {
  const char* form;
  const char* upos;
  int head;
  const char* deprel;
};

// Numbers the words 1, 2, … in the order given, so a W's head refers to a place in this same list;
// the universal tag is copied into the treebank tag, and the lemma is left unset.
Sentence sentenceOf(const std::vector<W>& words) {
  Sentence s;
  int id = 0;
  for (const W& w : words) {
    Word word;
    word.id = ++id;
    word.form = w.form;
    word.upos = w.upos;
    word.xpos = w.upos;
    word.head = w.head;
    word.deprel = w.deprel;
    s.words.push_back(word);
  }
  return s;
}

// "The dog that barked , ran ." : the comma closes the relative clause and hangs from its
// verb on the left; the period hangs from the root.
Sentence relativeClause(const char* noun, const char* inner, const char* outer) {
  // Heads by position: the comma (5) hangs from the inner verb (4), and the period (7) from the
  // outer verb (6), the root.
  return sentenceOf({{"The", "DET", 2, "det"},
                     {noun, "NOUN", 6, "nsubj"},
                     {"that", "PRON", 4, "nsubj"},
                     {inner, "VERB", 2, "acl:relcl"},
                     {",", "PUNCT", 4, "punct"},
                     {outer, "VERB", 0, "root"},
                     {".", "PUNCT", 6, "punct"}});
}

// "The dog ran , and the cat slept ." : the comma opens the second conjunct and hangs from
// its verb on the right.
Sentence coordination(const char* first, const char* verb1, const char* second, const char* verb2) {
  return sentenceOf({{"The", "DET", 2, "det"},
                     {first, "NOUN", 3, "nsubj"},
                     {verb1, "VERB", 0, "root"},
                     {",", "PUNCT", 8, "punct"},
                     {"and", "CCONJ", 8, "cc"},
                     {"the", "DET", 7, "det"},
                     {second, "NOUN", 8, "nsubj"},
                     {verb2, "VERB", 3, "conj"},
                     {".", "PUNCT", 3, "punct"}});
}

// Indexed together in trainingSet, so index a picks a noun and a verb at once: "horse" and "sang"
// are both index 5.
const char* const kNouns[] = {"dog", "cat", "man", "bird", "child", "horse"};
const char* const kVerbs[] = {"barked", "slept", "laughed", "ran", "left", "sang"};

// 6 × 6 pairs minus the 6 equal ones gives 30 pairs and two sentences each, 60 in all; a sentence
// built from an equal pair, such as ("horse", "sang", "sang"), is never trained on.
std::vector<Sentence> trainingSet() {
  std::vector<Sentence> out;
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) {
      if (a == b) continue;  // leaves the pairs of equal words unseen
      out.push_back(relativeClause(kNouns[a], kVerbs[a], kVerbs[b]));
      out.push_back(coordination(kNouns[a], kVerbs[b], kNouns[b], kVerbs[a]));
    }
  }
  return out;
}

// Trained once, on first use, and shared by every test after that; only the gold sentences are
// given, and the other three pointer arguments are null.
const TreeReviser& trainedReviser() {
  static const TreeReviser reviser = [] {
    TreeReviser r;
    ReviserOptions options;
    options.epochs = 5;
    r.train(trainingSet(), nullptr, nullptr, nullptr, options, {});
    return r;
  }();
  return reviser;
}

// Index i holds the head of word i + 1.
std::vector<int> headsOf(const Sentence& s) {
  std::vector<int> heads;
  for (const Word& w : s.words) heads.push_back(w.head);
  return heads;
}

TEST(TreeReviser, MovesMisplacedMarksToTheClauseTheyDelimit) {
  ASSERT_TRUE(trainedReviser().trained());
  // The parser hung the comma on the main verb and the period on the subject.
  Sentence relative = relativeClause("horse", "sang", "sang");
  // words[4] is the comma (word 5), moved from the inner verb 4 to the root 6; words[6] is the
  // period (word 7), moved from the root 6 to word 2.
  relative.words[4].head = 6;
  relative.words[6].head = 2;
  trainedReviser().revise(relative);
  // Both marks are back where relativeClause put them: the comma on 4 and the period on 6.
  EXPECT_EQ(headsOf(relative), (std::vector<int>{2, 6, 4, 2, 4, 0, 6}));

  // Here the comma belongs to the verb after it, and the period to the root.
  Sentence coordinated = coordination("dog", "barked", "dog", "barked");
  // words[3] is the comma (word 4), put on the root 3 instead of the second verb 8; words[8] is
  // the period (word 9), put on the second verb 8 instead of the root 3.
  coordinated.words[3].head = 3;
  coordinated.words[8].head = 8;
  trainedReviser().revise(coordinated);
  EXPECT_EQ(headsOf(coordinated), (std::vector<int>{2, 3, 0, 8, 8, 7, 8, 3, 3}));
  // Only the head moves; the relation the comma came with is kept.
  EXPECT_EQ(coordinated.words[3].deprel, "punct");
}

// "He saw the dog in the park ." : the phrase of "in" hangs from the verb, that of "of"
// from the noun before it. `parsed` gives the parser's tree, which always takes the noun.
Sentence prepositionalPhrase(const char* noun, const char* preposition, const char* object,
                             bool parsed) {
  // Only the gold tree of an "in" phrase hangs its object on the verb (2, "obl"); every other tree
  // hangs it on the noun (4, "nmod").
  bool onVerb = std::string(preposition) == "in" && !parsed;
  return sentenceOf({{"He", "PRON", 2, "nsubj"},
                     {"saw", "VERB", 0, "root"},
                     {"the", "DET", 4, "det"},
                     {noun, "NOUN", 2, "obj"},
                     {preposition, "ADP", 7, "case"},
                     {"the", "DET", 7, "det"},
                     {object, "NOUN", onVerb ? 2 : 4, onVerb ? "obl" : "nmod"},
                     {".", "PUNCT", 2, "punct"}});
}

// Trained on the parser's trees of the prepositional phrases, with held-out ones as dev.
const TreeReviser& wordReviser() {
  // 6 × 6 noun pairs × 2 prepositions gives 72 sentence pairs; the 12 with equal nouns go to dev
  // and the other 60 to training, each gold tree pushed at the same index as its parsed twin.
  static const TreeReviser reviser = [] {
    std::vector<Sentence> gold, parsed, dev, devParsed;
    for (int a = 0; a < 6; ++a) {
      for (int b = 0; b < 6; ++b) {
        for (const char* preposition : {"in", "of"}) {
          bool heldOut = a == b;
          (heldOut ? dev : gold)
              .push_back(prepositionalPhrase(kNouns[a], preposition, kNouns[b], false));
          (heldOut ? devParsed : parsed)
              .push_back(prepositionalPhrase(kNouns[a], preposition, kNouns[b], true));
        }
      }
    }
    TreeReviser r;
    ReviserOptions options;
    options.epochs = 2;
    options.wordEpochs = 4;
    // The parsed trees are passed beside the gold ones, so the reviser learns from where the
    // parser went wrong, with dev and devParsed held apart from training.
    r.train(gold, &parsed, &dev, &devParsed, options, {});
    return r;
  }();
  return reviser;
}

TEST(TreeReviser, LearnsToMoveWordsFromTheParsersMistakes) {
  const TreeReviser& reviser = wordReviser();
  ASSERT_TRUE(reviser.trained());

  // "horse" with "horse" is an equal pair, so this sentence was only in dev: the object should
  // move from the noun to the verb.
  Sentence inPark = prepositionalPhrase("horse", "in", "horse", true);
  reviser.revise(inPark);
  EXPECT_EQ(headsOf(inPark), headsOf(prepositionalPhrase("horse", "in", "horse", false)));
  // For "of" the parser's tree already matches the gold one, so the object must stay on the noun.
  Sentence ofPark = prepositionalPhrase("horse", "of", "horse", true);
  reviser.revise(ofPark);
  EXPECT_EQ(headsOf(ofPark), headsOf(prepositionalPhrase("horse", "of", "horse", false)));

  // The words' perceptron is stored with the marks'.
  ByteWriter out;
  reviser.save(out);
  TreeReviser loaded;
  ByteReader in(out.bytes());
  // atEnd shows that load consumed every byte that save wrote.
  ASSERT_TRUE(loaded.load(in));
  EXPECT_TRUE(in.atEnd());
  // "cat" and "dog" are indices 1 and 0, a pair seen in training, so the loaded reviser must move
  // the object to the verb just as the saved one would.
  Sentence again = prepositionalPhrase("cat", "in", "dog", true);
  loaded.revise(again);
  EXPECT_EQ(headsOf(again), headsOf(prepositionalPhrase("cat", "in", "dog", false)));
}

TEST(TreeReviser, LeavesRightTreesAsTheyAre) {
  // The first sentence pairs indices 5 and 3, so it was trained on; the second is an equal pair,
  // never seen, and both must come back unchanged.
  for (const Sentence& gold :
       {relativeClause("horse", "sang", "ran"), coordination("cat", "slept", "cat", "slept")}) {
    Sentence s = gold;
    trainedReviser().revise(s);
    EXPECT_EQ(headsOf(s), headsOf(gold));
  }
}

// `name` becomes the test's suffix (see the generator below), so it may only hold letters, digits
// and underscores.
struct OddTree {
  const char* name;
  std::vector<W> words;
};

class TreeReviserValidity : public ::testing::TestWithParam<OddTree> {};

TEST_P(TreeReviserValidity, KeepsATree) {
  Sentence s = sentenceOf(GetParam().words);
  ASSERT_TRUE(isTree(s));
  int root = 0;
  // Keeps the id of the word whose head is 0.
  for (const Word& w : s.words) root = w.head == 0 ? w.id : root;
  // Copied before the first revise, so the word reviser is given the same input tree.
  Sentence second = s;
  trainedReviser().revise(s);
  EXPECT_TRUE(isTree(s));
  wordReviser().revise(second);
  EXPECT_TRUE(isTree(second));
  // Words may take the root's place; the relation names the root, and only the root.
  for (const Word& w : second.words) EXPECT_EQ(w.head == 0, w.deprel == "root") << w.id;
  // Ids count from 1, so the root word sits at index root - 1.
  EXPECT_EQ(s.words[root - 1].head, 0) << "the root word stays the root";
  // Each mark that is not the root must end with no word hanging from it; the root is exempt
  // because in OneMark, OnlyMarks and RootIsAMark a mark is the root.
  for (const Word& w : s.words) {
    if (w.upos != std::string("PUNCT")) continue;
    // A mark ends as a leaf.
    for (const Word& other : s.words) EXPECT_TRUE(w.head == 0 || other.head != w.id);
  }
}

// Cases where a mark has dependants, is the root, or crosses another arc, besides one-word and
// marks-only sentences.
INSTANTIATE_TEST_SUITE_P(OddTrees, TreeReviserValidity,
                         ::testing::Values(OddTree{"OneWord", {{"Yes", "INTJ", 0, "root"}}},
                                           OddTree{"OneMark", {{"!", "PUNCT", 0, "root"}}},
                                           OddTree{"OnlyMarks",
                                                   {{"...", "PUNCT", 0, "root"},
                                                    {"!", "PUNCT", 1, "punct"},
                                                    {"?", "PUNCT", 2, "punct"}}},
                                           OddTree{"MarksFirst",
                                                   {{",", "PUNCT", 3, "punct"},
                                                    {"-", "PUNCT", 1, "punct"},
                                                    {"dog", "NOUN", 4, "nsubj"},
                                                    {"ran", "VERB", 0, "root"}}},
                                           OddTree{"MarkWithDependants",
                                                   {{"(", "PUNCT", 4, "punct"},
                                                    {"a", "DET", 3, "det"},
                                                    {")", "PUNCT", 1, "punct"},
                                                    {"dog", "NOUN", 0, "root"},
                                                    {"cat", "NOUN", 1, "nmod"}}},
                                           OddTree{"Quotes",
                                                   {{"\"", "PUNCT", 2, "punct"},
                                                    {"Hi", "INTJ", 6, "ccomp"},
                                                    {"\"", "PUNCT", 2, "punct"},
                                                    {",", "PUNCT", 6, "punct"},
                                                    {"he", "PRON", 6, "nsubj"},
                                                    {"said", "VERB", 0, "root"},
                                                    {".", "PUNCT", 6, "punct"}}},
                                           OddTree{"RootIsAMark",
                                                   {{"dog", "NOUN", 2, "dep"},
                                                    {":", "PUNCT", 0, "root"},
                                                    {"cat", "NOUN", 2, "dep"},
                                                    {".", "PUNCT", 2, "punct"}}},
                                           OddTree{"NotProjective",
                                                   {{"The", "DET", 3, "det"},
                                                    {",", "PUNCT", 5, "punct"},
                                                    {"dog", "NOUN", 5, "nsubj"},
                                                    {"!", "PUNCT", 1, "punct"},
                                                    {"ran", "VERB", 0, "root"}}}),
                         [](const ::testing::TestParamInfo<OddTree>& info) {
                           return std::string(info.param.name);
                         });

TEST(TreeReviser, KeepsRandomTreesTrees) {
  // A fixed seed, so every run builds the same 300 trees.
  std::mt19937 random(7);
  // PUNCT is listed twice, with forms "," and "\"", so about two words in five are marks.
  const char* tags[] = {"NOUN", "VERB", "PUNCT", "DET", "PUNCT"};
  const char* forms[] = {"dog", "ran", ",", "the", "\""};
  for (int round = 0; round < 300; ++round) {
    // Between 1 and 25 words.
    int n = 1 + static_cast<int>(random() % 25);
    // Each word hangs from one before it in a random order, which gives a tree.
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i + 1;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<W> words(n);
    for (int k = 0; k < n; ++k) {
      int id = order[k];
      int t = static_cast<int>(random() % 5);
      // The first word in the shuffled order is the root; each later one takes a head from the
      // words before it in that order, so no cycle can form and only one word has head 0.
      int head = k == 0 ? 0 : order[random() % k];
      words[id - 1] = {forms[t], tags[t], head, head == 0 ? "root" : "dep"};
    }
    Sentence s = sentenceOf(words);
    ASSERT_TRUE(isTree(s));
    Sentence second = s;
    trainedReviser().revise(s);
    ASSERT_TRUE(isTree(s)) << "round " << round;
    wordReviser().revise(second);
    ASSERT_TRUE(isTree(second)) << "round " << round;
  }
}

TEST(TreeReviser, LeavesBrokenTreesAlone) {
  // Word 1 hangs from 2 and word 2 from 1, so there is no root; the next sentence has two roots,
  // and the one after points to word 7 in a two-word sentence.
  Sentence cycle = sentenceOf({{"dog", "NOUN", 2, "dep"}, {",", "PUNCT", 1, "punct"}});
  Sentence twoRoots = sentenceOf({{"dog", "NOUN", 0, "root"}, {",", "PUNCT", 0, "root"}});
  Sentence outside = sentenceOf({{"dog", "NOUN", 0, "root"}, {",", "PUNCT", 7, "punct"}});
  for (const Sentence& broken : {cycle, twoRoots, outside}) {
    EXPECT_FALSE(isTree(broken));
    Sentence s = broken;
    trainedReviser().revise(s);
    // Nothing changes, not even the heads of words that could be moved.
    EXPECT_EQ(headsOf(s), headsOf(broken));
  }
}

TEST(TreeReviser, SavesAndLoads) {
  ByteWriter out;
  trainedReviser().save(out);
  TreeReviser loaded;
  ByteReader in(out.bytes());
  ASSERT_TRUE(loaded.load(in));
  EXPECT_TRUE(in.atEnd());
  ByteWriter again;
  loaded.save(again);
  // Saving what was loaded gives the same bytes, so load keeps all that save writes.
  EXPECT_EQ(again.bytes(), out.bytes());

  Sentence a = coordination("dog", "barked", "dog", "barked");
  a.words[3].head = 3;
  Sentence b = a;
  trainedReviser().revise(a);
  loaded.revise(b);
  EXPECT_EQ(headsOf(a), headsOf(b));
}

TEST(TreeReviser, ModelWithDamagedReviserIsRefused) {
  ByteWriter good;
  trainedReviser().save(good);
  std::string unknownStage = good.bytes();
  // Only the first byte is changed; the rest stays as good.bytes() wrote it.
  unknownStage[0] = static_cast<char>(0x40);
  std::string truncated = good.bytes().substr(0, good.bytes().size() / 2);
  for (const std::string& bytes : {unknownStage, truncated, std::string()}) {
    TreeReviser reviser;
    ByteReader in(bytes);
    // load may report success and still leave bytes unread, hence the two checks together.
    EXPECT_FALSE(reviser.load(in) && in.atEnd());
    EXPECT_FALSE(reviser.trained());

    ModelFile file;
    file.language = "english";
    file.treebank = "test";
    file.components["REVS"] = bytes;
    Engine engine;
    EXPECT_FALSE(engine.loadBytes(file.serialize()));
    // The engine's error names the component by its key.
    EXPECT_EQ(engine.lastError(), "the model's REVS component is damaged");
    EXPECT_FALSE(engine.loaded());
  }

  ModelFile file;
  file.language = "english";
  file.treebank = "test";
  // A model with only the reviser's component loads, so the refusals above come from the damaged
  // bytes alone.
  file.components["REVS"] = good.bytes();
  Engine engine;
  ASSERT_TRUE(engine.loadBytes(file.serialize())) << engine.lastError();
  EXPECT_TRUE(engine.hasReviser());
}

}  // namespace
}  // namespace lemvara::engine
