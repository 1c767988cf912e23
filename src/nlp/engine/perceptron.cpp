/*
 * Trains and stores multi-class perceptron weights keyed by 64-bit feature hashes. The trainer
 * keeps an open-addressed table from keys to per-feature lists of (class, weight, stamped)
 * entries: update and adjust create entries as needed, and tick advances the clock that averaging
 * divides by. averaged() hands the averaged weights to the PerceptronModel constructor, which
 * folds keys to their upper 32 bits, merges them, and lets build() lay them out as 12-byte slots
 * pointing into a shared entry array or into dense rows. pruned, load and the constructor all end
 * in build(), and both types add weights into a caller's per-class score array.
 */
#include "nlp/engine/perceptron.h"

#include <algorithm>
#include <cmath>

namespace lemvara::engine {

PerceptronTrainer::PerceptronTrainer(int classes) : classes_(classes) {
  // Both tables are a power of two long, so `& mask` acts as the modulus; key 0 marks an empty
  // slot.
  keys_.assign(1 << 16, 0);
  lists_.assign(1 << 16, 0);
}

std::vector<PerceptronTrainer::Entry>& PerceptronTrainer::listFor(std::uint64_t key) {
  // Keeps the table at most half full. With 65,536 slots, 32,767 features still fit (2 * 32,768 is
  // not more than 65,536), while the 32,769th doubles it, so probing always reaches an empty slot.
  if (2 * (weights_.size() + 1) > keys_.size()) grow();
  std::size_t mask = keys_.size() - 1;
  // Linear probing from the key's low bits until the key itself or an empty slot.
  std::size_t i = key & mask;
  while (keys_[i] != key && keys_[i] != 0) i = (i + 1) & mask;
  if (keys_[i] == 0) {
    keys_[i] = key;
    // The slot stores an index into weights_, so grow() can rehash keys without moving any list.
    lists_[i] = static_cast<std::uint32_t>(weights_.size());
    weights_.emplace_back();
  }
  // The reference is only good until a new feature is added, since emplace_back may reallocate
  // weights_.
  return weights_[lists_[i]];
}

void PerceptronTrainer::grow() {
  // Each key is reinserted at its probe position under the doubled mask; its list index moves with
  // it.
  std::vector<std::uint64_t> keys(keys_.size() * 2, 0);
  std::vector<std::uint32_t> lists(keys.size(), 0);
  std::size_t mask = keys.size() - 1;
  for (std::size_t j = 0; j < keys_.size(); ++j) {
    if (!keys_[j]) continue;
    std::size_t i = keys_[j] & mask;
    while (keys[i]) i = (i + 1) & mask;
    keys[i] = keys_[j];
    lists[i] = lists_[j];
  }
  keys_.swap(keys);
  lists_.swap(lists);
}

// Read-only lookup: unseen features are skipped, not inserted, so scoring never grows the table;
// `scores` needs one cell per class.
void PerceptronTrainer::score(const std::uint64_t* features, std::size_t n, float* scores) const {
  std::size_t mask = keys_.size() - 1;
  for (std::size_t f = 0; f < n; ++f) {
    std::uint64_t key = features[f];
    std::size_t i = key & mask;
    while (keys_[i] != key && keys_[i] != 0) i = (i + 1) & mask;
    if (keys_[i] == 0) continue;
    for (const Entry& entry : weights_[lists_[i]]) scores[entry.cls] += entry.weight;
  }
}

// stamped gathers clock * change. A change of +1 made at clock 1 and averaged with the clock at 4
// gives 1 - 1/4 = 0.75.
void PerceptronTrainer::add(std::vector<Entry>& list, int cls, float change) {
  for (Entry& entry : list) {
    if (entry.cls == static_cast<std::uint32_t>(cls)) {
      entry.weight += change;
      entry.stamped += clock_ * change;
      return;
    }
  }
  // A class new to this feature gets its own entry; entries_ counts them for entryCount().
  list.push_back({static_cast<std::uint32_t>(cls), change, clock_ * change});
  ++entries_;
}

void PerceptronTrainer::update(const std::uint64_t* features, std::size_t n, int right, int wrong,
                               float step) {
  // A right guess changes nothing; otherwise every feature gains `step` for the right class and
  // loses it for the wrong one.
  if (right == wrong) return;
  for (std::size_t f = 0; f < n; ++f) {
    std::vector<Entry>& list = listFor(features[f]);
    add(list, right, step);
    add(list, wrong, -step);
  }
}

void PerceptronTrainer::adjust(const std::uint64_t* features, std::size_t n, int cls, float step) {
  // Touches one class only, so a caller can add to one class and take from another over different
  // feature sets.
  for (std::size_t f = 0; f < n; ++f) add(listFor(features[f]), cls, step);
}

PerceptronModel PerceptronTrainer::averaged(float minWeight) const {
  std::vector<std::pair<std::uint64_t, std::vector<std::pair<std::uint32_t, float>>>> weights;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (!keys_[i]) continue;
    std::vector<std::pair<std::uint32_t, float>> list;
    for (const Entry& entry : weights_[lists_[i]]) {
      // A feature whose entries all average within minWeight of zero, or to exactly zero, is left
      // out entirely.
      float average = static_cast<float>(entry.weight - entry.stamped / clock_);
      if (std::fabs(average) > minWeight && average != 0.0f) list.emplace_back(entry.cls, average);
    }
    if (!list.empty()) weights.emplace_back(keys_[i], std::move(list));
  }
  return PerceptronModel(classes_, weights);
}

PerceptronModel::PerceptronModel(
    int classes,
    const std::vector<std::pair<std::uint64_t, std::vector<std::pair<std::uint32_t, float>>>>&
        weights)
    : classes_(classes) {
  // Features whose short keys coincide share one slot; their weights add up, which is
  // what scoring both of them would have done whenever both fire.
  struct Item {
    std::uint32_t key, cls;
    float weight;
  };
  std::vector<Item> items;
  for (const auto& [key, list] : weights) {
    // Each (key, class, weight) becomes one item under the key's upper 32 bits.
    for (const auto& [cls, weight] : list) items.push_back({shortKey(key), cls, weight});
  }
  // Sorting by short key, then class, makes each feature's entries contiguous and in class order,
  // and puts colliding duplicates side by side.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.key != b.key ? a.key < b.key : a.cls < b.cls;
  });
  Features features;
  for (const Item& item : items) {
    // Two long keys sharing short key 7, with weights 0.5 and -0.2 for class 3, end up as the
    // single entry (3, 0.3).
    if (features.keys.empty() || features.keys.back() != item.key) {
      features.keys.push_back(item.key);
      features.counts.push_back(0);
    } else if (features.entries.back().cls == item.cls) {
      features.entries.back().weight += item.weight;
      continue;
    }
    features.entries.push_back({item.cls, item.weight});
    ++features.counts.back();
  }
  build(std::move(features));
}

void PerceptronModel::build(Features features) {
  // The smallest power of two of at least 16 that is at least twice the feature count: 100
  // features give 256.
  std::size_t size = 16;
  while (size < 2 * features.keys.size()) size *= 2;
  slots_.assign(size, Slot{0, 0, 0});
  used_ = features.keys.size();
  weights_ = features.entries.size();
  // Features with weights for at least a quarter of the classes are kept as whole rows:
  // adding a row is several times faster than scattering as many entries. Their weights
  // are then held by the row alone; the entries keep only the other features' weights,
  // moved down in place (features are visited in their order, so all reads run forward).
  auto wantsRow = [&](std::uint32_t count) {
    // With 20 classes a feature needs 8 weights for a row (8 * 4 >= 20), with 100 classes 25. The
    // floor of 8 means a model with fewer than 8 classes gets no rows, since a feature here has at
    // most one weight per class.
    return count >= 8 && count * 4 >= static_cast<std::uint32_t>(classes_);
  };
  std::size_t rowCount = 0;
  for (std::uint32_t count : features.counts) rowCount += wantsRow(count) ? 1 : 0;
  // Rows are counted first so that dense_ is allocated once and the row pointers taken below stay
  // valid.
  dense_.assign(rowCount * static_cast<std::size_t>(classes_), 0.0f);
  std::vector<Entry>& all = features.entries;
  const std::size_t mask = size - 1;
  std::size_t from = 0, to = 0;
  std::uint32_t rows = 0;
  for (std::size_t f = 0; f < features.keys.size(); ++f) {
    const std::uint32_t count = features.counts[f];
    Slot slot{features.keys[f], count, 0};
    if (wantsRow(count)) {
      float* row = dense_.data() + static_cast<std::size_t>(rows) * classes_;
      // Cells of classes the feature has no weight for stay 0.
      for (std::uint32_t j = 0; j < count; ++j) row[all[from + j].cls] += all[from + j].weight;
      slot.count |= Slot::kRow;
      slot.first = rows++;
    } else {
      slot.first = static_cast<std::uint32_t>(to);
      // `to` never passes `from`, so entries only move down onto ones already read, and std::copy
      // is valid because the destination starts before the source.
      if (to != from) std::copy(all.begin() + from, all.begin() + from + count, all.begin() + to);
      to += count;
    }
    from += count;
    // Each feature takes the first empty slot from its key's position; the half-full bound
    // guarantees one.
    std::size_t i = slot.key & mask;
    while (slots_[i].key) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  all.resize(to);
  // Trims capacity only when more than an eighth is spare, sparing a copy for little gain.
  if (all.capacity() > to + to / 8) all.shrink_to_fit();
  entries_ = std::move(all);
}

template <class Fn>
void PerceptronModel::forEachWeight(const Slot& slot, Fn fn) const {
  // Zero cells of a row are skipped, so pruning and saving see a zero weight in a row as no
  // weight.
  if (slot.row()) {
    const float* row = dense_.data() + static_cast<std::size_t>(slot.first) * classes_;
    for (int c = 0; c < classes_; ++c) {
      if (row[c] != 0.0f) fn(Entry{static_cast<std::uint32_t>(c), row[c]});
    }
    return;
  }
  for (std::uint32_t j = 0; j < slot.count; ++j) fn(entries_[slot.first + j]);
}

// The scoring loops add whole rows of weights. Where the processor has AVX2, a second
// build of them adds eight weights at a time; the loader picks the build when the program
// starts, so the binary still runs on any x86-64 processor.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define LEMVARA_SCORING_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LEMVARA_SCORING_CLONES
#endif

// Rows are added eight cells at a time, then one by one: 20 classes take two blocks of 8 and 4
// single additions.
void PerceptronModel::accumulate(const Slot& slot, float* scores) const {
  if (slot.row()) {
    const float* row = dense_.data() + static_cast<std::size_t>(slot.first) * classes_;
    const int n = classes_;
    int c = 0;
    for (; c + 8 <= n; c += 8) {
      scores[c] += row[c];
      scores[c + 1] += row[c + 1];
      scores[c + 2] += row[c + 2];
      scores[c + 3] += row[c + 3];
      scores[c + 4] += row[c + 4];
      scores[c + 5] += row[c + 5];
      scores[c + 6] += row[c + 6];
      scores[c + 7] += row[c + 7];
    }
    for (; c < n; ++c) scores[c] += row[c];
    return;
  }
  const Entry* e = entries_.data() + slot.first;
  for (std::uint32_t j = 0; j < slot.count; ++j) scores[e[j].cls] += e[j].weight;
}

const PerceptronModel::Slot* PerceptronModel::find(std::uint64_t key) const {
  if (slots_.empty()) return nullptr;
  std::uint32_t k = shortKey(key);
  std::size_t mask = slots_.size() - 1;
  std::size_t i = k & mask;
  // Only the 32-bit short key is compared, so features sharing it read the same weights; the loop
  // ends at the first empty slot.
  while (slots_[i].key) {
    if (slots_[i].key == k) return &slots_[i];
    i = (i + 1) & mask;
  }
  return nullptr;
}

LEMVARA_SCORING_CLONES
void PerceptronModel::score(const std::uint64_t* features, std::size_t n, float* scores) const {
  // A default-built model has no slots and adds nothing.
  if (slots_.empty()) return;
  // The tables are far larger than the caches: asking for every feature's slot, and then
  // for every found feature's weights, before using any of them lets the memory reads
  // overlap instead of waiting for each in turn.
  constexpr std::size_t kBatch = 64;
  const std::size_t mask = slots_.size() - 1;
  const Slot* found[kBatch];
  // 150 features run as batches of 64, 64 and 22.
  for (std::size_t from = 0; from < n; from += kBatch) {
    std::size_t count = std::min(kBatch, n - from);
    for (std::size_t f = 0; f < count; ++f) {
      __builtin_prefetch(&slots_[shortKey(features[from + f]) & mask]);
    }
    for (std::size_t f = 0; f < count; ++f) {
      found[f] = find(features[from + f]);
      if (found[f]) prefetchWeights(*found[f]);
    }
    for (std::size_t f = 0; f < count; ++f) {
      if (found[f]) accumulate(*found[f], scores);
    }
  }
}

LEMVARA_SCORING_CLONES
void PerceptronModel::score(const std::uint64_t* features, std::size_t n, float* scores,
                            Cache& cache) const {
  if (slots_.empty()) return;
  constexpr std::size_t kBatch = 64;
  const std::size_t mask = slots_.size() - 1;
  const std::size_t cacheMask = Cache::kSize - 1;
  std::uint32_t found[kBatch];
  bool known[kBatch];
  for (std::size_t from = 0; from < n; from += kBatch) {
    std::size_t count = std::min(kBatch, n - from);
    for (std::size_t f = 0; f < count; ++f) {
      std::uint64_t key = features[from + f];
      // The full 64-bit key is stored, so a hit is exact; the shift mixes high bits into the
      // 12-bit cache index.
      std::size_t c = (key ^ (key >> 29)) & cacheMask;
      known[f] = cache.keys_[c] == key;
      if (known[f]) {
        found[f] = cache.slots_[c];
        if (found[f]) prefetchWeights(slots_[found[f] - 1]);
      } else {
        __builtin_prefetch(&slots_[shortKey(key) & mask]);
      }
    }
    for (std::size_t f = 0; f < count; ++f) {
      if (known[f]) continue;
      std::uint64_t key = features[from + f];
      const Slot* slot = find(key);
      // Stores slot index + 1, so a feature the model lacks is remembered as 0 and costs no lookup
      // next time.
      found[f] = slot ? static_cast<std::uint32_t>(slot - slots_.data()) + 1 : 0;
      std::size_t c = (key ^ (key >> 29)) & cacheMask;
      cache.keys_[c] = key;
      cache.slots_[c] = found[f];
      if (slot) prefetchWeights(*slot);
    }
    for (std::size_t f = 0; f < count; ++f) {
      if (found[f]) accumulate(slots_[found[f] - 1], scores);
    }
  }
}

PerceptronModel PerceptronModel::pruned(std::size_t maxWeights) const {
  // The model is returned unchanged when it already holds no more than maxWeights weights.
  if (weights_ <= maxWeights) return *this;
  std::vector<float> sizes;
  sizes.reserve(weights_);
  for (const Slot& slot : slots_) {
    if (slot.key) forEachWeight(slot, [&](const Entry& e) { sizes.push_back(std::fabs(e.weight)); });
  }
  if (sizes.size() <= maxWeights) return *this;
  // After nth_element the value at sizes.size() - maxWeights is the smallest of the maxWeights
  // largest: 10 sizes and maxWeights 3 pick index 7. Weights equal to it are all kept, so ties can
  // keep more than maxWeights.
  std::nth_element(sizes.begin(), sizes.begin() + (sizes.size() - maxWeights), sizes.end());
  float threshold = sizes[sizes.size() - maxWeights];
  Features features;
  for (const Slot& slot : slots_) {
    if (!slot.key) continue;
    std::uint32_t kept = 0;
    forEachWeight(slot, [&](const Entry& e) {
      if (std::fabs(e.weight) >= threshold) {
        features.entries.push_back(e);
        ++kept;
      }
    });
    if (kept) {
      features.keys.push_back(slot.key);
      features.counts.push_back(kept);
    }
  }
  PerceptronModel out;
  out.classes_ = classes_;
  out.build(std::move(features));
  return out;
}

void PerceptronModel::save(ByteWriter& out) const {
  float largest = 0;
  for (const Entry& e : entries_) largest = std::max(largest, std::fabs(e.weight));
  for (float w : dense_) largest = std::max(largest, std::fabs(w));
  // The largest magnitude maps to 32767. With a largest of 32.767 the scale is 0.001: 0.0024 is
  // stored as 2 and loads as 0.002, and anything under 0.0005 rounds to 0 and is dropped.
  float scale = largest > 0 ? largest / 32767.0f : 1.0f;
  // Features in key order make the file the same for the same weights.
  std::vector<const Slot*> order;
  for (const Slot& slot : slots_) {
    if (slot.key) order.push_back(&slot);
  }
  std::sort(order.begin(), order.end(),
            [](const Slot* a, const Slot* b) { return a->key < b->key; });
  // Header of classes, scale and feature count; then each feature's key, weight count, and (class,
  // quantised weight) pairs.
  out.u32(static_cast<std::uint32_t>(classes_));
  out.f32(scale);
  out.u32(static_cast<std::uint32_t>(order.size()));
  // Classes take one byte where there are no more than 256 of them; a feature's count of
  // weights takes one byte, or 255 and then two more.
  const bool narrow = classes_ <= 256;
  std::vector<std::pair<std::uint16_t, std::int16_t>> kept;
  for (const Slot* slot : order) {
    out.u32(slot->key);
    kept.clear();
    forEachWeight(*slot, [&](const Entry& e) {
      long q = std::lround(e.weight / scale);
      if (q != 0)
        kept.emplace_back(static_cast<std::uint16_t>(e.cls), static_cast<std::int16_t>(q));
    });
    // A count of 254 takes one byte; 255 or more take the 255 marker and a u16.
    if (kept.size() < 255) {
      out.u8(static_cast<std::uint8_t>(kept.size()));
    } else {
      out.u8(255);
      out.u16(static_cast<std::uint16_t>(kept.size()));
    }
    for (auto [cls, q] : kept) {
      if (narrow)
        out.u8(static_cast<std::uint8_t>(cls));
      else
        out.u16(cls);
      // A negative q is written as its 16-bit two's-complement pattern, which load casts back to
      // int16.
      out.u16(static_cast<std::uint16_t>(q));
    }
  }
}

bool PerceptronModel::load(ByteReader& in) {
  classes_ = static_cast<int>(in.u32());
  float scale = in.f32();
  std::uint32_t count = in.count(5);
  // `!(scale > 0)` also rejects a NaN scale.
  if (!in.ok() || classes_ <= 0 || classes_ > 65535 || !(scale > 0)) {
    in.fail();
    return false;
  }
  const bool narrow = classes_ <= 256;
  // 3 or 4 bytes per entry, matching the class widths that save writes.
  const std::size_t entryBytes = narrow ? 3 : 4;
  Features features;
  features.keys.reserve(count);
  features.counts.reserve(count);
  // The reservation is bounded by the bytes left, not by the stored count.
  features.entries.reserve(in.left() / entryBytes);
  for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
    std::uint32_t key = in.u32();
    std::uint32_t n = in.u8();
    if (n == 255) n = in.u16();
    // A key of 0 would read as an empty slot; a count needing more bytes than remain fails before
    // its entries are read.
    if (key == 0 || static_cast<std::size_t>(n) * entryBytes > in.left()) in.fail();
    for (std::uint32_t j = 0; j < n && in.ok(); ++j) {
      std::uint16_t cls = narrow ? in.u8() : in.u16();
      auto q = static_cast<std::int16_t>(in.u16());
      if (cls >= classes_) in.fail();
      features.entries.push_back({cls, q * scale});
    }
    features.keys.push_back(key);
    features.counts.push_back(n);
  }
  // build() runs only when every feature was read without failure.
  if (!in.ok()) return false;
  build(std::move(features));
  return true;
}

}  // namespace lemvara::engine
