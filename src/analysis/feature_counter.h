// Counters of the "feature" and "inclusion" aspects: how often each feature of the
// relevant systems is carried by the units of a set, counted per unit hit
// (FeatureCounter) or at most once per container (InclusionCounter). A unit's features
// are the feature bits of the segment of its first element.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/basic_counter.h"

namespace lemvara {

// A relevant system: its name and its feature names in scheme order.
struct RelevantSystem {
  std::string name;
  std::vector<std::string> features;
};

class FeatureCounter : public BasicCounter {
 public:
  explicit FeatureCounter(std::vector<RelevantSystem> systems) : systems_(std::move(systems)) {}

  // Counts every feature bit of each hit's first segment; hits with the same bits are
  // grouped so that the work grows with the number of distinct bit patterns.
  void addHits(const std::vector<Hit>& hits, Document& doc) override;
  void calculateStats() override;

  // The unit hits received.
  std::int64_t n() const { return n_; }
  // (feature, count) for every feature of the relevant systems, in order; after
  // calculateStats().
  const std::vector<std::pair<std::string, std::int64_t>>& results() const { return results_; }

 protected:
  std::vector<RelevantSystem> systems_;
  std::int64_t n_ = 0;
  std::vector<std::pair<std::string, std::int64_t>> results_;
};

class InclusionCounter : public FeatureCounter {
 public:
  using FeatureCounter::FeatureCounter;

  // One list of included hits per container: each container counts once in n(), and
  // each feature carried by any of its hits counts once for it.
  void addHitSets(const std::vector<std::vector<Hit>>& hitsets, Document& doc) override;
};

}  // namespace lemvara
