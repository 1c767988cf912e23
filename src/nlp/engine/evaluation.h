// Scores of a system's CoNLL-U against the gold CoNLL-U of the same text, computed as the
// CoNLL 2018 shared task computes them: tokens, sentences and words are matched by their
// character spans (white space left out), words inside multiword tokens by the longest
// common subsequence of their forms, and each word-level score counts the aligned words
// whose value agrees (heads through the alignment, relations without their subtypes,
// features restricted to the universal ones).
#pragma once

#include <string>
#include <vector>

#include "nlp/engine/sentence.h"

namespace lemvara::engine {

struct Score {
  std::string metric;
  double precision = 0;
  double recall = 0;
  double f1 = 0;
  double alignedAccuracy = -1;  // -1 for the span scores, which have none
};

class Evaluation {
 public:
  // Compares the two files' sentences. Returns false, with `error()` set, when the
  // tokens of the two do not spell the same characters.
  bool run(const std::vector<Sentence>& gold, const std::vector<Sentence>& system);

  // Tokens, Sentences, Words, UPOS, XPOS, UFeats, AllTags, Lemmas, UAS, LAS, in that order.
  const std::vector<Score>& scores() const { return scores_; }
  // The score of one metric (a zero score for an unknown name).
  Score score(const std::string& metric) const;
  // A table of the scores in percent, one metric per line.
  std::string table() const;
  const std::string& error() const { return error_; }

 private:
  std::vector<Score> scores_;
  std::string error_;
};

}  // namespace lemvara::engine
