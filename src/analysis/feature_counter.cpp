/*
 * Counts the features carried by unit hits for the "feature" and "inclusion" statistics. A hit's
 * features are the set bits of the feature bitmap on its first element's segment. Hits are first
 * grouped by identical bitmaps, and each set bit is turned into a feature name through
 * getFeatnamesFromHits. FeatureCounter adds each group's size once per bit. InclusionCounter ORs
 * the bitmaps of one container's hits, so each feature counts at most once per container.
 */
#include "analysis/feature_counter.h"

namespace lemvara {

namespace {

// Null when the hit has no elements or its first element has no segment; groupByBits skips such
// hits.
const FeatureBitmap* bitsOf(const Hit& hit) {
  if (hit.elements.empty() || !hit.elements.front().segment) return nullptr;
  return &hit.elements.front().segment->featBits;
}

// The bit patterns of the hits with the number of hits of each.
std::vector<std::pair<FeatureBitmap, std::int64_t>> groupByBits(const std::vector<Hit>& hits) {
  std::vector<std::pair<FeatureBitmap, std::int64_t>> groups;
  for (const Hit& hit : hits) {
    const FeatureBitmap* bits = bitsOf(hit);
    if (!bits) continue;
    bool found = false;
    for (auto& [pattern, count] : groups) {
      if (pattern == *bits) {
        ++count;
        found = true;
        break;
      }
    }
    if (!found) groups.emplace_back(*bits, 1);
  }
  return groups;
}

}  // namespace

void FeatureCounter::addHits(const std::vector<Hit>& hits, Document&) {
  if (hits.empty()) return;
  // Every hit counts towards n(), including those that bitsOf skips.
  n_ += static_cast<std::int64_t>(hits.size());
  const std::vector<std::string> names = getFeatnamesFromHits(hits);
  for (const auto& [pattern, count] : groupByBits(hits)) {
    for (std::size_t bit : pattern.bits()) {
      // Bits with no matching name are dropped.
      if (bit < names.size()) addCount(names[bit], count);
    }
  }
}

void FeatureCounter::calculateStats() {
  results_.clear();
  for (const RelevantSystem& system : systems_) {
    for (const std::string& feature : system.features) {
      // One result per feature of each relevant system, in systems_ order and scheme order.
      results_.emplace_back(feature, getCount(feature));
    }
  }
}

void InclusionCounter::addHitSets(const std::vector<std::vector<Hit>>& hitsets, Document&) {
  for (const std::vector<Hit>& hits : hitsets) {
    // Every container counts, even one with no hits.
    ++n_;
    if (hits.empty()) continue;
    FeatureBitmap combined;
    // ORing the patterns makes a feature carried by several hits of one container count once.
    for (const auto& group : groupByBits(hits)) combined |= group.first;
    const std::vector<std::string> names = getFeatnamesFromHits(hits);
    for (std::size_t bit : combined.bits()) {
      if (bit < names.size()) addCount(names[bit]);
    }
  }
}

}  // namespace lemvara
