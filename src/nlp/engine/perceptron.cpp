#include "nlp/engine/perceptron.h"

#include <algorithm>
#include <cmath>

namespace lemvara::engine {

PerceptronTrainer::PerceptronTrainer(int classes) : classes_(classes) {
  keys_.assign(1 << 16, 0);
  lists_.assign(1 << 16, 0);
}

std::vector<PerceptronTrainer::Entry>& PerceptronTrainer::listFor(std::uint64_t key) {
  if (2 * (weights_.size() + 1) > keys_.size()) grow();
  std::size_t mask = keys_.size() - 1;
  std::size_t i = key & mask;
  while (keys_[i] != key && keys_[i] != 0) i = (i + 1) & mask;
  if (keys_[i] == 0) {
    keys_[i] = key;
    lists_[i] = static_cast<std::uint32_t>(weights_.size());
    weights_.emplace_back();
  }
  return weights_[lists_[i]];
}

void PerceptronTrainer::grow() {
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

void PerceptronTrainer::add(std::vector<Entry>& list, int cls, float change) {
  for (Entry& entry : list) {
    if (entry.cls == static_cast<std::uint32_t>(cls)) {
      entry.weight += change;
      entry.stamped += clock_ * change;
      return;
    }
  }
  list.push_back({static_cast<std::uint32_t>(cls), change, clock_ * change});
  ++entries_;
}

void PerceptronTrainer::update(const std::uint64_t* features, std::size_t n, int right, int wrong,
                               float step) {
  if (right == wrong) return;
  for (std::size_t f = 0; f < n; ++f) {
    std::vector<Entry>& list = listFor(features[f]);
    add(list, right, step);
    add(list, wrong, -step);
  }
}

PerceptronModel PerceptronTrainer::averaged(float minWeight) const {
  std::vector<std::pair<std::uint64_t, std::vector<std::pair<std::uint32_t, float>>>> weights;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (!keys_[i]) continue;
    std::vector<std::pair<std::uint32_t, float>> list;
    for (const Entry& entry : weights_[lists_[i]]) {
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
    for (const auto& [cls, weight] : list) items.push_back({shortKey(key), cls, weight});
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.key != b.key ? a.key < b.key : a.cls < b.cls;
  });
  std::vector<std::pair<std::uint32_t, std::vector<Entry>>> features;
  for (const Item& item : items) {
    if (features.empty() || features.back().first != item.key)
      features.emplace_back(item.key, std::vector<Entry>());
    auto& list = features.back().second;
    if (!list.empty() && list.back().cls == item.cls) {
      list.back().weight += item.weight;
    } else {
      list.push_back({item.cls, item.weight});
    }
  }
  build(std::move(features));
}

void PerceptronModel::build(std::vector<std::pair<std::uint32_t, std::vector<Entry>>> features) {
  std::size_t size = 16;
  while (size < 2 * features.size()) size *= 2;
  slots_.assign(size, Slot{0, 0, 0});
  used_ = features.size();
  entries_.clear();
  std::size_t total = 0;
  for (const auto& f : features) total += f.second.size();
  entries_.reserve(total);
  std::size_t mask = size - 1;
  for (const auto& [key, list] : features) {
    std::size_t i = key & mask;
    while (slots_[i].key) i = (i + 1) & mask;
    slots_[i] = {key, static_cast<std::uint32_t>(list.size()),
                 static_cast<std::uint32_t>(entries_.size())};
    entries_.insert(entries_.end(), list.begin(), list.end());
  }
}

const PerceptronModel::Slot* PerceptronModel::find(std::uint64_t key) const {
  if (slots_.empty()) return nullptr;
  std::uint32_t k = shortKey(key);
  std::size_t mask = slots_.size() - 1;
  std::size_t i = k & mask;
  while (slots_[i].key) {
    if (slots_[i].key == k) return &slots_[i];
    i = (i + 1) & mask;
  }
  return nullptr;
}

void PerceptronModel::score(const std::uint64_t* features, std::size_t n, float* scores) const {
  for (std::size_t f = 0; f < n; ++f) {
    const Slot* slot = find(features[f]);
    if (!slot) continue;
    const Entry* e = entries_.data() + slot->first;
    for (std::uint32_t j = 0; j < slot->count; ++j) scores[e[j].cls] += e[j].weight;
  }
}

void PerceptronModel::save(ByteWriter& out) const {
  float largest = 0;
  for (const Entry& e : entries_) largest = std::max(largest, std::fabs(e.weight));
  float scale = largest > 0 ? largest / 32767.0f : 1.0f;
  // Features in key order make the file the same for the same weights.
  std::vector<const Slot*> order;
  for (const Slot& slot : slots_) {
    if (slot.key) order.push_back(&slot);
  }
  std::sort(order.begin(), order.end(),
            [](const Slot* a, const Slot* b) { return a->key < b->key; });
  out.u32(static_cast<std::uint32_t>(classes_));
  out.f32(scale);
  out.u32(static_cast<std::uint32_t>(order.size()));
  for (const Slot* slot : order) {
    out.u32(slot->key);
    std::vector<std::pair<std::uint16_t, std::int16_t>> kept;
    for (std::uint32_t j = 0; j < slot->count; ++j) {
      const Entry& e = entries_[slot->first + j];
      long q = std::lround(e.weight / scale);
      if (q != 0)
        kept.emplace_back(static_cast<std::uint16_t>(e.cls), static_cast<std::int16_t>(q));
    }
    out.u16(static_cast<std::uint16_t>(kept.size()));
    for (auto [cls, q] : kept) {
      out.u16(cls);
      out.u16(static_cast<std::uint16_t>(q));
    }
  }
}

bool PerceptronModel::load(ByteReader& in) {
  classes_ = static_cast<int>(in.u32());
  float scale = in.f32();
  std::uint32_t count = in.count(6);
  if (!in.ok() || classes_ <= 0 || classes_ > 65535 || !(scale > 0)) {
    in.fail();
    return false;
  }
  std::vector<std::pair<std::uint32_t, std::vector<Entry>>> features;
  features.reserve(count);
  for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
    std::uint32_t key = in.u32();
    std::uint16_t n = in.u16();
    std::vector<Entry> entries;
    entries.reserve(n);
    for (std::uint16_t j = 0; j < n && in.ok(); ++j) {
      std::uint16_t cls = in.u16();
      auto q = static_cast<std::int16_t>(in.u16());
      if (cls >= classes_ || key == 0) in.fail();
      entries.push_back({cls, q * scale});
    }
    features.emplace_back(key, std::move(entries));
  }
  if (!in.ok()) return false;
  build(std::move(features));
  return true;
}

}  // namespace lemvara::engine
