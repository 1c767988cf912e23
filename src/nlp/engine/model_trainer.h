// Trains every component of a model from a treebank and packs them into a model file.
// The parser learns from tags that a tagger trained on the other parts of the treebank
// predicted (jackknifing), so that it meets the same kind of tags it will see when the
// engine runs. Training is deterministic for a given seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nlp/engine/model_file.h"
#include "nlp/engine/parser.h"
#include "nlp/engine/relabeller.h"
#include "nlp/engine/sentence.h"
#include "nlp/engine/tagger.h"
#include "nlp/engine/tokenizer.h"
#include "nlp/engine/tree_reviser.h"

namespace lemvara::engine {

struct TrainingOptions {
  std::string language = "english";
  std::string treebank = "ewt";
  std::uint64_t seed = 1;
  int tokenizerEpochs = 6;
  int taggerEpochs = 10;
  int parserEpochs = 10;
  int parserBeam = 4;             // configurations the parser keeps while it learns
  int parserParseBeam = 3;        // and while it parses (0: as while it learns)
  // The largest parser weights the model keeps (the rest are the smallest and cost little
  // accuracy; they keep the whole model under 30 MB).
  std::size_t parserMaxWeights = 2300000;
  int jackknifeFolds = 5;         // 0: the parser learns from the treebank's own tags
  int jackknifeEpochs = 6;        // epochs of each fold's tagger
  int taggerSecondPassFolds = 5;  // 0: a tagger of one pass
  bool taggerUposModel = false;   // a universal-tag perceptron beside the tagger's joint one
  // The tagger's lexicon: a WordNet 3.0 folder and a word list (either may be empty).
  std::string wordnetFolder;
  std::string wordListFile;
  int reviserEpochs = 4;          // the tree reviser's epochs; 0: no reviser in the model
  // The reviser also learns to move words from the trees of parsers trained on the other
  // folds of the treebank (0: it re-attaches only punctuation), each of that many epochs.
  int reviserFolds = 2;
  int reviserFoldEpochs = 3;
  // Epochs of the relabeller, which chooses the relations again from the parsed tree; 0:
  // none. The model keeps it only where it beats the parser's relations on dev.
  int relabellerEpochs = 10;
};

class ModelTrainer {
 public:
  // Trains on `train`, choosing each component's best epoch on `dev` (which may be
  // empty). Returns false with lastError() set when `train` has no sentences or a lexicon
  // file cannot be read.
  bool train(const std::vector<Sentence>& train, const std::vector<Sentence>& dev,
             const TrainingOptions& options, const TrainingLog& log, ModelFile& out);
  const std::string& lastError() const { return lastError_; }

 private:
  std::string lastError_;
};

}  // namespace lemvara::engine
