// The part-of-speech and morphology tagger: one averaged perceptron that chooses, word
// by word from left to right, a class that joins the universal tag, the treebank tag and
// the features ("NOUN", "NNS", "Number=Plur"). Its features are the word, its affixes
// and shape, the words around it, the two classes chosen before it, and the classes seen
// in training with the words after it. When the options ask for it, frequent words are
// restricted to the classes they had in training (on English this costs accuracy). A
// second pass, where the model has one, decides again with the first pass's classes of
// the following words in view. Where the model has a universal-tag perceptron beside the
// joint one (one class per universal tag, trained on the same features and, for words
// training hardly saw, on their capitals with their affixes and neighbours, so that no
// joint class splits its evidence), the last pass takes the best joint class of the
// universal tag that perceptron chooses: universal tag, treebank tag and features stay
// consistent. It is off unless the options ask for it (on English dev it lifts the
// universal tags by 0.2 points, 94.64 to 94.83; the shipped model has it). Where the model
// has a lexicon (see lexicon.h), both perceptrons also see each word's dictionary class:
// the parts of speech WordNet reaches from it and how a word list capitalises it, which
// tells most about words the treebank never showed ("Sydney" is written capitalised only,
// "cities" is a plural).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "nlp/engine/byte_io.h"
#include "nlp/engine/lexicon.h"
#include "nlp/engine/perceptron.h"
#include "nlp/engine/sentence.h"

namespace lemvara::engine {

using TrainingLog = std::function<void(const std::string&)>;

struct TaggerOptions {
  int epochs = 10;
  std::uint64_t seed = 1;
  int dictionaryMinCount = 0;  // words seen this often keep to their classes; 0: no such list
  int secondPassFolds = 5;     // 0: no second pass
  int foldEpochs = 5;          // epochs of each fold's first pass
  bool uposModel = false;      // a universal-tag perceptron beside the last pass's
  // Dictionary classes of words (shared by the fold taggers); none: no such features.
  std::shared_ptr<const Lexicon> lexicon;
  std::uint32_t lexiconFeatures = kLexiconFeatures;  // which of them, see tagger.cpp

  static constexpr std::uint32_t kLexiconFeatures = 0xBF;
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
    bool upos;  // trains the universal-tag perceptron beside this pass
  };
  // Returns the pass's joint model; with `pass.upos`, leaves the universal-tag model of the
  // same epoch in `upos`.
  PerceptronModel trainPass(const Pass& pass, const std::string& name, const TrainingLog& log,
                            PerceptronModel* upos = nullptr);
  // Chooses a class per word from left to right; with `trainer`, learns from `gold`. With
  // `uposScorer`, each word's class is the best one of the universal tag it chooses (and
  // `uposTrainer`, when given, learns that tag).
  template <class Scorer, class UposScorer>
  void decode(const std::vector<TokenInfo>& tokens, const Scorer& scorer,
              const UposScorer* uposScorer, const std::vector<int>* first, std::vector<int>& chosen,
              const std::vector<int>* gold, PerceptronTrainer* trainer,
              PerceptronTrainer* uposTrainer) const;
  void indexUpos();
  std::vector<TokenInfo> infos(const Sentence& sentence) const;
  void features(const std::vector<TokenInfo>& tokens, std::size_t i, const std::vector<int>& chosen,
                const std::vector<int>* first, std::vector<std::uint64_t>& out) const;
  // Appends the features that only the universal-tag perceptron sees.
  void uposFeatures(const std::vector<TokenInfo>& tokens, std::size_t i,
                    const std::vector<int>& chosen, std::vector<std::uint64_t>& out) const;
  const std::vector<std::uint16_t>* allowed(const TokenInfo& token) const;

  std::vector<std::string> classes_;      // "UPOS\tXPOS\tFEATS"
  std::vector<std::uint64_t> classXpos_;  // hash of each class's treebank tag
  std::unordered_map<std::string, std::vector<std::uint16_t>> dictionary_;
  std::unordered_map<std::string, std::uint64_t> ambiguity_;  // lower-case form -> class set
  PerceptronModel model_;                                     // first pass
  PerceptronModel second_;      // second pass; without classes when the model has none
  std::vector<int> classUpos_;  // each class's universal tag, an index into uposTags_
  std::vector<std::string> uposTags_;
  PerceptronModel upos_;  // universal tags of the last pass; without classes when none
  std::shared_ptr<const Lexicon> lexicon_;  // none when trained without one
  std::uint32_t lexiconFeatures_ = 0;
};

// Deterministic shuffling for training (the same order for the same seed everywhere).
void shuffleOrder(std::vector<std::size_t>& order, std::uint64_t& state);

}  // namespace lemvara::engine
