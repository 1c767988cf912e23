// The part-of-speech and morphology tagger: one averaged perceptron that chooses, word
// by word from left to right, a class that joins the universal tag, the treebank tag and
// the features ("NOUN", "NNS", "Number=Plur"). Its features are the word, its affixes
// and shape, the words around it, the two classes chosen before it, and the classes seen
// in training with the words after it. When the options ask for it, frequent words are
// restricted to the classes they had in training (on English this costs accuracy). A
// second pass, where the model has one, decides again with the first pass's classes of
// the following words in view.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "nlp/engine/byte_io.h"
#include "nlp/engine/perceptron.h"
#include "nlp/engine/sentence.h"

namespace lemvara::engine {

using TrainingLog = std::function<void(const std::string&)>;

struct TaggerOptions {
  int epochs = 10;
  std::uint64_t seed = 1;
  int dictionaryMinCount = 0;  // words seen this often keep to their classes; 0: no such list
  int secondPassFolds = 5;      // 0: no second pass
  int foldEpochs = 5;           // epochs of each fold's first pass
};

class Tagger {
 public:
  // Learns from the sentences' UPOS, XPOS and FEATS columns. With `dev`, reports its
  // accuracy after each epoch and keeps the weights of the best epoch.
  void train(const std::vector<Sentence>& train, const std::vector<Sentence>* dev,
             const TaggerOptions& options, const TrainingLog& log);

  // Sets upos, xpos and feats of every word of the sentence.
  void tag(Sentence& sentence) const;

  bool trained() const { return !classes_.empty(); }
  void save(ByteWriter& out) const;
  bool load(ByteReader& in);

 private:
  struct TokenInfo;
  // One training run of a pass: its sentences, their gold classes, the first pass's
  // classes (for the second pass) and the dev sentences that choose the best epoch.
  struct Pass {
    const std::vector<std::vector<TokenInfo>>* infos;
    const std::vector<std::vector<int>>* gold;
    const std::vector<std::vector<int>>* first;
    const std::vector<Sentence>* dev;
    int epochs;
    std::uint64_t seed;
  };
  PerceptronModel trainPass(const Pass& pass, const std::string& name, const TrainingLog& log);
  // Chooses a class per word from left to right; with `trainer`, learns from `gold`.
  template <class Scorer>
  void decode(const std::vector<TokenInfo>& tokens, const Scorer& scorer,
              const std::vector<int>* first, std::vector<int>& chosen, const std::vector<int>* gold,
              PerceptronTrainer* trainer) const;
  std::vector<TokenInfo> infos(const Sentence& sentence) const;
  void features(const std::vector<TokenInfo>& tokens, std::size_t i, const std::vector<int>& chosen,
                const std::vector<int>* first, std::vector<std::uint64_t>& out) const;
  const std::vector<std::uint16_t>* allowed(const TokenInfo& token) const;

  std::vector<std::string> classes_;      // "UPOS\tXPOS\tFEATS"
  std::vector<std::uint64_t> classXpos_;  // hash of each class's treebank tag
  std::unordered_map<std::string, std::vector<std::uint16_t>> dictionary_;
  std::unordered_map<std::string, std::uint64_t> ambiguity_;  // lower-case form -> class set
  PerceptronModel model_;                                     // first pass
  PerceptronModel second_;  // second pass; without classes when the model has none
};

// Deterministic shuffling for training (the same order for the same seed everywhere).
void shuffleOrder(std::vector<std::size_t>& order, std::uint64_t& state);

}  // namespace lemvara::engine
