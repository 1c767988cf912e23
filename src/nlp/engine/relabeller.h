// The relabeller: a second look at the relations of a parsed sentence. The parser chooses
// a word's relation when it attaches the word, before it has seen the rest of the head's
// dependants or the head's own head; the relabeller chooses every relation again from
// the finished tree: the dependant and its head (forms, tags, features, direction and
// distance), the head's own head, the dependant's children and its siblings, with an
// averaged perceptron. It never moves a head.
//
// It decides from the root down, the dependants of a head from left to right, so that
// each decision can use the relations already chosen above it and to its left; training
// walks the treebank's trees in the same order and uses its own choices there, so the
// relabeller learns from the same kind of context it meets when it runs. A word hanging
// from the root gets a relation that training saw there, any other word one that training
// saw below a word.
//
// It learns from the treebank's trees, not from the parser's choices, so on its own it is
// a little less accurate than the parser; the two agree more often than not and are right
// in different places. The relation the parser chose therefore gets a head start (a fixed
// amount added to its score), which training chooses on the dev sentences; without dev
// sentences there is none.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "nlp/engine/byte_io.h"
#include "nlp/engine/perceptron.h"
#include "nlp/engine/sentence.h"
#include "nlp/engine/tagger.h"

namespace lemvara::engine {

struct RelabellerOptions {
  int epochs = 10;
  std::uint64_t seed = 1;
  std::size_t maxWeights = 250000;  // the largest weights kept in the model
};

class Relabeller {
 public:
  // Learns from the heads and relations of `train`, with the tags the sentences hold.
  // With `dev` (sentences as the parser left them) and `devGold` (the same sentences as
  // the treebank has them), reports after each epoch the labelled attachment score of the
  // relabelled dev sentences and keeps the best epoch's weights. `lastDevScore()` then
  // tells that score, and `parserDevScore()` the parser's own.
  void train(const std::vector<Sentence>& train, const std::vector<Sentence>* dev,
             const std::vector<Sentence>* devGold, const RelabellerOptions& options,
             const TrainingLog& log);

  // Sets the relation of every word of a parsed sentence; heads stay as they are. A
  // sentence with a word that has no head is left alone.
  void relabel(Sentence& sentence) const;

  bool trained() const { return !labels_.empty(); }
  double bestDevScore() const { return bestDevScore_; }
  double parserDevScore() const { return parserDevScore_; }

  void save(ByteWriter& out) const;
  bool load(ByteReader& in);

 private:
  struct WordInfo {
    std::uint64_t word = 0, xpos = 0, upos = 0, feats = 0, suffix = 0;
  };
  // The words' children, root (0) included, in sentence order; false when a head is out of
  // range or missing.
  static bool children(const Sentence& sentence, std::vector<std::vector<int>>& out);
  std::vector<WordInfo> infos(const Sentence& sentence) const;
  void features(const std::vector<WordInfo>& words, const std::vector<int>& heads,
                const std::vector<std::vector<int>>& kids, const std::vector<int>& labels, int d,
                std::vector<std::uint64_t>& out) const;
  // Chooses every word's relation from the root down; with `trainer`, learns from `gold`.
  template <class Scorer>
  void decide(const Sentence& sentence, const Scorer& scorer, const std::vector<int>* gold,
              PerceptronTrainer* trainer, std::vector<int>& labels) const;

  std::vector<std::string> labels_;
  std::vector<std::uint8_t> places_;  // per relation: 1 seen below the root, 2 below a word
  std::unordered_map<std::string, int> index_;
  float bonus_ = 0;  // added to the score of the relation the parser chose
  PerceptronModel model_;
  double bestDevScore_ = -1;
  double parserDevScore_ = -1;
};

// The labelled attachment score in percent of `system` against `gold` (the same words),
// comparing relations without their subtypes ("nsubj:pass" counts as "nsubj").
double labelledScore(const std::vector<Sentence>& system, const std::vector<Sentence>& gold);

}  // namespace lemvara::engine
