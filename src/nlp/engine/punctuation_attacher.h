// The punctuation attacher: a second look at the heads of punctuation marks in a parsed
// sentence. The parser attaches a comma or a dash while most of the sentence is still
// unparsed; the attacher chooses again from the finished tree, among the heads that keep
// the tree projective: the word before the mark and the words above it, the word after the
// mark and the words above that. An averaged perceptron scores each such head from the
// mark, the head's tags, relation and depth, which side it lies on, and whether the
// phrase it heads ends or begins at the mark.
//
// It moves only marks that the parser left as leaves with the relation "punct", so no
// other arc changes and the tree stays a tree. Like the relabeller it learns from the
// treebank's trees, and the parser's own head gets a head start chosen on dev sentences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nlp/engine/byte_io.h"
#include "nlp/engine/perceptron.h"
#include "nlp/engine/sentence.h"
#include "nlp/engine/tagger.h"

namespace lemvara::engine {

struct PunctuationAttacherOptions {
  int epochs = 8;
  std::uint64_t seed = 1;
};

class PunctuationAttacher {
 public:
  // Learns from the heads of the marks in `train` (relation "punct"), with the tags the
  // sentences hold. With `dev` (sentences as the parser left them) and `devGold`, chooses
  // the best epoch and head start by the dev sentences' unlabelled attachment score.
  void train(const std::vector<Sentence>& train, const std::vector<Sentence>* dev,
             const std::vector<Sentence>* devGold, const PunctuationAttacherOptions& options,
             const TrainingLog& log);

  // Moves the marks of a parsed sentence to their best heads, from left to right.
  void attach(Sentence& sentence) const;

  bool trained() const { return model_.classes() > 0; }
  double bestDevScore() const { return bestDevScore_; }
  double parserDevScore() const { return parserDevScore_; }

  void save(ByteWriter& out) const;
  bool load(ByteReader& in);

 private:
  struct WordInfo {
    std::uint64_t word = 0, xpos = 0, upos = 0, relation = 0;
  };
  // Chooses a head for every mark; with `trainer`, learns from `gold` heads.
  template <class Scorer>
  void run(Sentence& sentence, const Scorer& scorer, const std::vector<int>* gold,
           PerceptronTrainer* trainer) const;

  float bonus_ = 0;  // added to the score of the head the parser chose
  PerceptronModel model_;
  double bestDevScore_ = -1;
  double parserDevScore_ = -1;
};

// The unlabelled attachment score in percent of `system` against `gold` (the same words).
double unlabelledScore(const std::vector<Sentence>& system, const std::vector<Sentence>& gold);

}  // namespace lemvara::engine
