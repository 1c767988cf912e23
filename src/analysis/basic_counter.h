// The counters of a statistics request: one per set, of the kind the aspect calls for.
// BasicCounter holds what every set has: counts by key (kept in order of first count),
// the set's query and label, and the words and tokens of the set's containers.
//
// The manager feeds a counter document by document through the add* operation that
// fits its aspect, then calls calculateStats() once. Counters serve one request on one
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "search/query_matcher.h"
#include "store/document.h"

namespace lemvara {

// Punctuation by text: a non-empty text of at most two characters whose last character
// is not a letter and whose first is one of the punctuation marks of the statistics
// (period, comma, brackets, quotes, "-", "/", "=", "+", Arabic comma and question mark...).
bool ispunct2(std::string_view text);
// Punctuation by tag: the tag string is "punct", "punc", "sent" or ","; otherwise the
// text test on the token's lemma.
bool ispunct(const TokenRecord& token);

// The sample standard deviation of `values` around `mean` over N values; 0 when N < 2.
double getStdDev(const std::vector<double>& values, double mean, std::int64_t n);

class BasicCounter {
 public:
  virtual ~BasicCounter() = default;

  // Adds n to the key's count, creating the key at n.
  void addCount(const std::string& key, std::int64_t n = 1);
  // The key's count; 0 for a key never counted.
  std::int64_t getCount(const std::string& key) const;
  // The keys in order of first count.
  const std::vector<std::string>& keys() const { return keys_; }

  // Unit hits of one document that fall to this set (feature, wordings aspects).
  virtual void addHits(const std::vector<Hit>& hits, Document& doc);
  // One list of included unit hits per container (inclusion aspect).
  virtual void addHitSets(const std::vector<std::vector<Hit>>& hitsets, Document& doc);
  // The token lists of the unit hits of one document (general aspect).
  virtual void addSegments(const std::vector<std::vector<TokenRecord>>& segments, Document& doc);
  // Computes the set's measures once every document is done.
  virtual void calculateStats() {}

  std::shared_ptr<Query> query;  // the set query; null for "describe" and "comparefiles"
  std::string label;
  std::int64_t inWords = 0;
  std::int64_t inTokens = 0;

 private:
  std::vector<std::string> keys_;
  std::unordered_map<std::string, std::int64_t> counts_;
};

// The feature names that the bits of the hits' segments stand for: the feature list of
// the first hit's segment store, or the segment's own features without a store.
std::vector<std::string> getFeatnamesFromHits(const std::vector<Hit>& hits);

}  // namespace lemvara
