// Averaged multi-class perceptrons over hashed features. A feature is a 64-bit key made
// by `FeatureKey`; each feature holds weights only for the classes it was ever updated
// for, so a model with hundreds of classes stays small.
//
// `PerceptronTrainer` learns the weights: it scores instances, and on a wrong guess
// moves weight from the guessed class to the right one; `averaged()` gives the average of
// the weights over every instance seen, which generalises far better than the last
// weights. `PerceptronModel` is the compact read-only form that the model file stores.
#pragma once

#include <cstdint>
#include <vector>

#include "nlp/engine/byte_io.h"

namespace lemvara::engine {

// Builds feature keys from a template number and any number of 64-bit parts (string
// hashes, tags, small numbers). Never 0: 0 marks an empty slot in the tables.
class FeatureKey {
 public:
  explicit FeatureKey(std::uint64_t templateId) : h_(mix(0x51ED27A3u + templateId)) {}
  FeatureKey& operator()(std::uint64_t part) {
    h_ = mix(h_ ^ (part + 0x9E3779B97F4A7C15ULL));
    return *this;
  }
  std::uint64_t key() const { return h_ ? h_ : 1; }
  static std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return x;
  }

 private:
  std::uint64_t h_;
};

class PerceptronModel;

class PerceptronTrainer {
 public:
  explicit PerceptronTrainer(int classes);

  int classes() const { return classes_; }
  // Adds each feature's weights to `scores` (one per class, not cleared here).
  void score(const std::uint64_t* features, std::size_t n, float* scores) const;
  // Moves `step` of weight on every feature from class `wrong` to class `right`.
  void update(const std::uint64_t* features, std::size_t n, int right, int wrong,
              float step = 1.0f);
  // Adds `step` of weight to class `cls` on every feature (a negative step takes it away).
  void adjust(const std::uint64_t* features, std::size_t n, int cls, float step);
  // Marks the end of one training instance (the clock of the averaging).
  void tick() { ++clock_; }

  // The averaged weights; weights whose size is below `minWeight` are left out.
  PerceptronModel averaged(float minWeight = 0.0f) const;
  std::size_t entryCount() const { return entries_; }

 private:
  struct Entry {
    std::uint32_t cls;
    float weight;
    double stamped;  // the sum of clock * change, for the average
  };
  std::vector<Entry>& listFor(std::uint64_t key);
  void grow();
  void add(std::vector<Entry>& list, int cls, float change);

  int classes_;
  double clock_ = 1;
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> lists_;         // per slot: index into weights_
  std::vector<std::vector<Entry>> weights_;  // per feature: the classes it has weights for
  std::size_t entries_ = 0;
};

class PerceptronModel {
 public:
  PerceptronModel() = default;
  // `weights` per feature: (class, weight) pairs.
  PerceptronModel(
      int classes,
      const std::vector<std::pair<std::uint64_t, std::vector<std::pair<std::uint32_t, float>>>>&
          weights);

  // Remembers where the model keeps the features asked for lately, so that a feature
  // asked for again (the beam's configurations share many) costs no trip to the large
  // tables. Valid for one model; one per thread.
  class Cache {
   public:
    Cache() : keys_(kSize, 0), slots_(kSize, 0) {}

   private:
    friend class PerceptronModel;
    static constexpr std::size_t kSize = 4096;
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> slots_;  // slot index + 1; 0: the model has no such feature
  };

  int classes() const { return classes_; }
  void score(const std::uint64_t* features, std::size_t n, float* scores) const;
  void score(const std::uint64_t* features, std::size_t n, float* scores, Cache& cache) const;
  std::size_t featureCount() const { return used_; }
  std::size_t weightCount() const { return weights_; }

  // The model with only its `maxWeights` largest weights (by size); the model itself when
  // it has no more than that.
  PerceptronModel pruned(std::size_t maxWeights) const;

  // Weights are stored as 16-bit fixed-point numbers with one scale per model.
  void save(ByteWriter& out) const;
  bool load(ByteReader& in);

 private:
  struct Entry {
    std::uint32_t cls;
    float weight;
  };
  // One feature of the hash table, in 12 bytes: a feature with weights for many classes
  // has a row of dense_ (kRow set in `count`, `first` is the row), any other its entries.
  struct Slot {
    static constexpr std::uint32_t kRow = 0x80000000u;
    std::uint32_t key;    // the upper half of the feature key, never 0
    std::uint32_t count;  // its number of weights, with kRow for a feature with a row
    std::uint32_t first;  // its first entry, or its row
    bool row() const { return (count & kRow) != 0; }
    std::uint32_t weights() const { return count & ~kRow; }
  };
  static_assert(sizeof(Slot) == 12);
  static std::uint32_t shortKey(std::uint64_t key) {
    std::uint32_t k = static_cast<std::uint32_t>(key >> 32);
    return k ? k : 1;
  }
  // Features one after another: each key with the count of its entries.
  struct Features {
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> counts;
    std::vector<Entry> entries;
  };
  void build(Features features);
  // Calls fn(entry) for each weight of a feature in class order, from its row or its entries.
  template <class Fn>
  void forEachWeight(const Slot& slot, Fn fn) const;
  const Slot* find(std::uint64_t key) const;
  // Adds a feature's weights to the scores: a whole row for features with weights for many
  // classes (a loop the compiler turns into vector additions), else entry by entry.
  // Always inlined, so that each build of the scoring loops adds rows its own way.
  __attribute__((always_inline)) inline void accumulate(const Slot& slot, float* scores) const;
  void prefetchWeights(const Slot& slot) const {
    if (slot.row()) {
      __builtin_prefetch(dense_.data() + static_cast<std::size_t>(slot.first) * classes_);
    } else {
      __builtin_prefetch(entries_.data() + slot.first);
    }
  }

  int classes_ = 0;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::size_t weights_ = 0;    // all weights, in rows and entries
  std::vector<Entry> entries_;  // the weights of features without a row
  std::vector<float> dense_;    // rows of classes_ weights, for features with many entries
};

}  // namespace lemvara::engine
