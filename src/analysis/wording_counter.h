// Counters of the "wordings" aspect: how often each wording (the lower-cased text of a
// unit, white space runs made single blanks) or, in the lemmatised form, each lemma
// sequence of the unit's tokens occurs in a set. The summary merges the sets' counts
// into one table sorted by total.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/basic_counter.h"

namespace lemvara {

class WordingCounter : public BasicCounter {
 public:
  void addHits(const std::vector<Hit>& hits, Document& doc) override;
  // The unit hits received.
  std::int64_t n() const { return n_; }

 protected:
  std::int64_t n_ = 0;
};

// Keys are the lemmas of the tokens inside each hit, joined by single blanks (case kept);
// a hit holding no token adds no key.
class LemmatisedCounter : public WordingCounter {
 public:
  void addHits(const std::vector<Hit>& hits, Document& doc) override;
};

// One wording of the summary with its count in each set, in set order.
struct WordingRow {
  std::string wording;
  std::int64_t total = 0;
  std::vector<std::int64_t> counts;
};

// The wordings of all sets sorted by total, largest first; ties keep the order in which
// the wordings were first met, set by set.
std::vector<WordingRow> getWordingSummary(const std::vector<const BasicCounter*>& sets);

}  // namespace lemvara
