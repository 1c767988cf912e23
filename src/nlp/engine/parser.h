// The labelled dependency parser: an arc-hybrid transition system (shift; left arc, which
// makes the stack's top a dependant of the buffer's front; right arc, which makes it a
// dependant of the word below it) scored by an averaged perceptron over rich features of
// the stack, the buffer and the dependants found so far.
//
// A greedy parser (beam 1) takes the best transition at each step and learns from a
// dynamic oracle: each transition's cost is the number of gold arcs it makes unreachable,
// the perceptron learns to prefer the cheapest ones, and from the second epoch on it also
// learns from configurations reached through its own mistakes. A wider beam keeps the best
// scored configurations at each step and learns whole sequences at once (see
// ParserOptions::beam); it is the more accurate and the slower. Sentences of more than
// 1,000 words are parsed greedily even then, so that time stays linear in their length.
//
// Every word gets one head; exactly one word of a sentence hangs from the root (0), and
// the trees are projective.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nlp/engine/byte_io.h"
#include "nlp/engine/perceptron.h"
#include "nlp/engine/sentence.h"
#include "nlp/engine/tagger.h"

namespace lemvara::engine {

struct ParserOptions {
  int epochs = 15;
  std::uint64_t seed = 1;
  double followOwnChoice = 0.9;  // chance of following the parser's own transition
  int exploreFromEpoch = 2;
  std::size_t maxWeights = 2500000;  // the largest weights kept in the model
  // Configurations kept at each step; 1 parses greedily. Wider beams are trained globally:
  // the weights move towards the oracle's sequence and away from the beam's best one at
  // the step where the beam's best beats it by most (max-violation).
  int beam = 1;
  int parseBeam = 0;  // the width the model parses with; 0: `beam`
};

class Parser {
 public:
  // Learns from the sentences' heads and relations; words are described by their forms,
  // universal and treebank tags as the sentences hold them. With `dev`, reports its
  // labelled attachment score after each epoch and keeps the best epoch's weights.
  void train(const std::vector<Sentence>& train, const std::vector<Sentence>* dev,
             const ParserOptions& options, const TrainingLog& log);

  // Sets head and deprel of every word of a tagged sentence.
  void parse(Sentence& sentence) const;

  bool trained() const { return !labels_.empty(); }
  // The beam width that parsing uses (the trained one unless set).
  int beam() const { return beam_; }
  void setBeam(int width) { beam_ = width < 1 ? 1 : width; }
  // Keeps only the `maxWeights` largest weights.
  void prune(std::size_t maxWeights) { model_ = model_.pruned(maxWeights); }
  void save(ByteWriter& out) const;
  bool load(ByteReader& in);

 private:
  struct State;
  struct WordInfo {
    std::uint64_t word = 0, tag = 0, upos = 0, suffix = 0, feats = 0;
  };
  std::vector<WordInfo> infos(const Sentence& sentence) const;
  void features(const State& state, const std::vector<WordInfo>& words,
                std::vector<std::uint64_t>& out) const;
  template <class Scorer>
  void run(const Sentence& sentence, const Scorer& scorer, PerceptronTrainer* trainer,
           const std::vector<int>* goldHeads, const std::vector<int>* goldLabels, double explore,
           std::uint64_t* random, std::vector<int>& heads, std::vector<int>& labels) const;

  template <class Scorer>
  void runBeam(const Sentence& sentence, const Scorer& scorer, int width,
               PerceptronTrainer* trainer, const std::vector<int>* goldHeads,
               const std::vector<int>* goldLabels, std::vector<int>& heads,
               std::vector<int>& labels) const;

  std::vector<std::string> labels_;
  int beam_ = 1;
  PerceptronModel model_;
};

}  // namespace lemvara::engine
