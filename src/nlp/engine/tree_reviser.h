// A second look at a parsed sentence's attachments. The transition parser decides where a
// punctuation mark hangs as soon as it meets it, before it has seen the phrase or clause
// the mark closes; the reviser decides again once the whole tree is there.
//
// It detaches every punctuation word (universal tag PUNCT) that does not hang from the
// root, giving any dependants of a mark to the mark's nearest head that is not one, and
// re-attaches the marks from left to right, each to one of the words it can hang from
// without crossing an arc: the words on the paths from its nearest attached neighbours up
// to the root. An averaged perceptron chooses among them, with features of the mark, the
// candidate (its word, tags, relation, side, distance, depth, the span it heads), the
// neighbours, the mark's place in the sentence and the choices made for the marks before
// it, such as the head of an opening quote or bracket.
//
// With a second perceptron, learnt on the trees that parsers trained on other parts of the
// treebank give it (so that it learns the parser's mistakes), it also revises every
// other word before the marks go back: each word may move with its subtree to a head on
// the paths from the words beside its span, or take the root's place, and does so only
// when its best head beats the parser's by a margin that dev chooses.
//
// Revision keeps a tree a tree: every word keeps one head, exactly one word hangs from the
// root, and no cycle can arise; a sentence whose heads do not form a tree is left as it
// is. Relations stay as they were, but for a word that takes the root's place ("root")
// and the word it displaces ("dep").
#pragma once

#include <cstdint>
#include <vector>

#include "nlp/engine/byte_io.h"
#include "nlp/engine/perceptron.h"
#include "nlp/engine/sentence.h"
#include "nlp/engine/tagger.h"

namespace lemvara::engine {

struct ReviserOptions {
  int epochs = 4;      // of the marks' perceptron
  int wordEpochs = 8;  // of the words' perceptron (trained only on the parser's trees)
  std::uint64_t seed = 1;
};

class TreeReviser {
 public:
  // Learns where marks go from `train`: gold trees over the tags the engine predicts for
  // them. With `trainParsed` (the same sentences as a parser trained without them left
  // them) it also learns to move words in such trees. With `dev` (gold trees) and
  // `devParsed` (the same sentences as the parser left them, tagged the same way), it
  // reports the unlabelled attachment score of the revised trees after each epoch, keeps
  // the best epoch's weights and the best margin for moving words, and keeps the words'
  // stage only when it scores better than the marks alone.
  void train(const std::vector<Sentence>& train, const std::vector<Sentence>* trainParsed,
             const std::vector<Sentence>* dev, const std::vector<Sentence>* devParsed,
             const ReviserOptions& options, const TrainingLog& log);

  // Re-attaches the punctuation of a parsed sentence (and moves its words, with a
  // perceptron for them).
  void revise(Sentence& sentence) const;

  bool trained() const { return trained_; }
  void save(ByteWriter& out) const;
  bool load(ByteReader& in);

 private:
  bool trained_ = false;
  bool hasWords_ = false;
  PerceptronModel marks_;
  PerceptronModel words_;
  float margin_ = 0;  // what a word's new head must win by
};

// True when the heads of the sentence form one tree: every head is 0 or a word of the
// sentence, exactly one word hangs from 0, and following heads from any word reaches 0.
bool isTree(const Sentence& sentence);

}  // namespace lemvara::engine
