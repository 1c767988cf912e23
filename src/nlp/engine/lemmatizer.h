// The lemmatiser: a lexicon of the word forms of the treebank with their lemmas, looked up
// by form and tags (then by lower-case form), and, for forms it has not seen, suffix
// rules learned from the treebank's word types: the longest final part of the form seen
// with the same tags gives the most frequent way of turning such forms into lemmas (how
// many characters to cut, what to add, whether to lower the case).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "nlp/engine/byte_io.h"
#include "nlp/engine/sentence.h"
#include "nlp/engine/tagger.h"

namespace lemvara::engine {

class Lemmatizer {
 public:
  void train(const std::vector<Sentence>& train, const TrainingLog& log);

  // The lemma of a tagged word.
  std::string lemma(const Word& word) const;
  // Sets the lemma of every word of a tagged sentence.
  void lemmatize(Sentence& sentence) const;

  bool trained() const { return !rules_.empty(); }
  void save(ByteWriter& out) const;
  bool load(ByteReader& in);

 private:
  struct Rule {
    std::uint32_t cut = 0;  // characters removed from the end of the form
    std::string add;        // text appended after the cut
    bool lower = false;     // the form is lower-cased first
  };
  // The lemma from the look-ups of level `from` on: 0 form and both tags, 1 form and
  // universal tag, then lower-case form and universal tag, then the suffix rules.
  std::string lookup(const Word& word, int from) const;
  static Rule ruleFor(const std::u32string& form, const std::u32string& lemma);
  static std::string apply(const Rule& rule, const std::u32string& form);

  std::unordered_map<std::string, std::string> lexicon_;  // keys: see lemmatizer.cpp
  std::vector<Rule> rules_;
  std::unordered_map<std::string, std::uint32_t> suffixRules_;  // tags + suffix -> rule
  static constexpr int kMaxSuffix = 6;
};

}  // namespace lemvara::engine
