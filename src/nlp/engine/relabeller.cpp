/*
 * Chooses a dependency relation for each word of a parsed sentence, leaving heads unchanged, and
 * learns to do so. decide() walks the tree breadth-first from the root. For each dependant it
 * builds features from its word, its head, its head's head, its neighbours, its children and its
 * siblings, including relations already chosen for words met earlier in the walk. It then picks
 * the best-scoring relation allowed for a word under the root or under a word. train() collects
 * the relations from the training trees, runs shuffled perceptron epochs of decide(), and each
 * epoch picks by dev LAS a head start for the parser's relation, keeping the best epoch. save()
 * and load() store the relations with their allowed places, the head start and the model.
 */
#include "nlp/engine/relabeller.h"

#include <algorithm>
#include <map>

#include "core/encoding.h"
#include "nlp/engine/char_info.h"

namespace lemvara::engine {

namespace {

constexpr std::uint64_t kNone = 0x4E4F4E45ULL;  // no such word
constexpr std::uint64_t kRootWord = 0x524F4F54ULL;
constexpr std::uint64_t kUndecided = 1000;  // a relation not chosen yet
// Bit flags for where a relation was seen: under the root, under a word, or both (3).
constexpr std::uint8_t kBelowRoot = 1;
constexpr std::uint8_t kBelowWord = 2;
// Head starts tried for the parser's relation (the relabeller's scores run into the tens).
constexpr float kBonuses[] = {0, 1, 2, 4, 8, 16, 24, 32, 48, 64, 96, 128, 256};

// Buckets a distance as 0 to 4, then 5 for 5 to 7, 6 for 8 to 11, and 7 beyond; 9 gives 6.
std::uint64_t bucket(int distance) {
  if (distance <= 4) return static_cast<std::uint64_t>(distance);
  if (distance <= 7) return 5;
  if (distance <= 11) return 6;
  return 7;
}

// "nmod:poss" gives "nmod"; a relation with no colon is returned whole.
std::string_view baseRelation(const std::string& relation) {
  return std::string_view(relation).substr(0, relation.find(':'));
}

// Feature templates (numbers fixed: they are part of the stored weights' keys).
enum Template : std::uint64_t {
  kBias = 1,
  kDepWord,
  kDepTag,
  kDepUpos,
  kDepWordTag,
  kDepFeats,
  kDepSuffix,
  kDepFeatsTag,
  kHeadWord,
  kHeadTag,
  kHeadUpos,
  kHeadWordTag,
  kHeadFeats,
  kDirDistance,
  kDirTags,
  kTags,
  kUposDirDistance,
  kDepWordHeadTag,
  kDepTagHeadWord,
  kWords,
  kDepSuffixHeadTag,
  kDepFeatsHeadUpos,
  kHeadRelation,
  kHeadRelationDepTag,
  kHeadRelationTags,
  kGrandTags,
  kGrandRelationUpos,
  kBeforeTag,
  kAfterTag,
  kBeforeWord,
  kAfterWord,
  kChildTag,
  kChildTagDepTag,
  kChildWordDepUpos,
  kChildCount,
  kSiblingTag,
  kSiblingWord,
  kSiblingRelation,
  kSiblingRelationTags,
  kLeftSibling,
  kLeftSiblingRelation,
  kRightSibling,
  kSidePlace,
  kChildWordHeadUpos,
};

}  // namespace

// A word counts only when both its head and its base relation match, so subtypes are ignored. The
// divisor is every gold word, with 1 as the floor so empty input scores 0.
double labelledScore(const std::vector<Sentence>& system, const std::vector<Sentence>& gold) {
  std::size_t right = 0, words = 0;
  for (std::size_t k = 0; k < gold.size() && k < system.size(); ++k) {
    const auto& a = system[k].words;
    const auto& b = gold[k].words;
    for (std::size_t i = 0; i < b.size() && i < a.size(); ++i) {
      right += a[i].head == b[i].head && baseRelation(a[i].deprel) == baseRelation(b[i].deprel);
    }
    words += gold[k].words.size();
  }
  return 100.0 * static_cast<double>(right) / static_cast<double>(std::max<std::size_t>(words, 1));
}

// Fills out[h] with h's dependants in increasing order, using slot 0 for the root. It returns
// false on a head that is out of range or points at itself, leaving `out` partly filled.
bool Relabeller::children(const Sentence& sentence, std::vector<std::vector<int>>& out) {
  const int n = static_cast<int>(sentence.words.size());
  out.assign(n + 1, {});
  for (int d = 1; d <= n; ++d) {
    int h = sentence.words[d - 1].head;
    if (h < 0 || h > n || h == d) return false;
    out[h].push_back(d);
  }
  return true;
}

std::vector<Relabeller::WordInfo> Relabeller::infos(const Sentence& sentence) const {
  std::vector<WordInfo> out(sentence.words.size() + 1);
  // Slot 0 is the root, with kRootWord in every field.
  out[0] = {kRootWord, kRootWord, kRootWord, kRootWord, kRootWord};
  for (std::size_t i = 0; i < sentence.words.size(); ++i) {
    const Word& w = sentence.words[i];
    std::u32string lower = lowerText(toU32(w.form));
    WordInfo& info = out[i + 1];
    info.word = hashText(lower);
    // The suffix is the last three characters of the lowercased form, or the whole form when it is
    // three or fewer, so "walking" gives "ing".
    info.suffix =
        hashText(std::u32string_view(lower).substr(lower.size() > 3 ? lower.size() - 3 : 0), 5);
    info.feats = hashText(w.feats, 6);
    info.xpos = hashText(w.xpos == "_" ? w.upos : w.xpos, 3);
    info.upos = hashText(w.upos, 4);
  }
  return out;
}

void Relabeller::features(const std::vector<WordInfo>& words, const std::vector<int>& heads,
                          const std::vector<std::vector<int>>& kids, const std::vector<int>& labels,
                          int d, std::vector<std::uint64_t>& out) const {
  // heads, kids and labels are 1-based, with slot 0 as the root.
  out.clear();
  auto f = [&](Template t, auto... parts) {
    FeatureKey key(t);
    (key(static_cast<std::uint64_t>(parts)), ...);
    out.push_back(key.key());
  };
  const int n = static_cast<int>(words.size()) - 1;
  const int h = heads[d];
  // Returns kNone for an absent word, kRootWord for the root, kUndecided for a word not yet
  // labelled, and the relation index otherwise.
  auto label = [&](int i) {
    if (i < 0) return kNone;
    if (i == 0) return kRootWord;
    return labels[i] < 0 ? kUndecided : static_cast<std::uint64_t>(labels[i]);
  };
  auto tag = [&](int i) { return i < 0 || i > n ? kNone : words[i].xpos; };
  auto word = [&](int i) { return i < 0 || i > n ? kNone : words[i].word; };
  const WordInfo& D = words[d];
  const WordInfo& H = words[h];
  // `g` is -1 under the root, so the grandparent features read kNone.
  const int g = h > 0 ? heads[h] : -1;
  // A root head gets dir 3 and distance 0.
  const std::uint64_t dir = h == 0 ? 3 : (h < d ? 1 : 2);
  const std::uint64_t dist = h == 0 ? 0 : bucket(std::abs(d - h));

  f(kBias);
  f(kDepWord, D.word);
  f(kDepTag, D.xpos);
  f(kDepUpos, D.upos);
  f(kDepWordTag, D.word, D.xpos);
  f(kDepFeats, D.feats);
  f(kDepSuffix, D.suffix);
  f(kDepFeatsTag, D.feats, D.xpos);
  f(kHeadWord, H.word);
  f(kHeadTag, H.xpos);
  f(kHeadUpos, H.upos);
  f(kHeadWordTag, H.word, H.xpos);
  f(kHeadFeats, H.feats);
  f(kDirDistance, dir, dist);
  f(kDirTags, dir, D.xpos, H.xpos);
  f(kTags, D.xpos, H.xpos);
  f(kUposDirDistance, D.upos, H.upos, dir, dist);
  f(kDepWordHeadTag, D.word, H.xpos, dir);
  f(kDepTagHeadWord, D.xpos, H.word, dir);
  f(kWords, D.word, H.word);
  f(kDepSuffixHeadTag, D.suffix, H.xpos, dir);
  f(kDepFeatsHeadUpos, D.feats, H.upos, dir);
  // The head's own relation, chosen before this one, and the head's head.
  f(kHeadRelation, label(h));
  f(kHeadRelationDepTag, label(h), D.xpos, dir);
  f(kHeadRelationTags, label(h), H.xpos, D.xpos);
  f(kGrandTags, tag(g), H.xpos, D.xpos, dir);
  f(kGrandRelationUpos, label(g), label(h), D.upos);
  // The words beside the dependant in the sentence.
  f(kBeforeTag, tag(d - 1), D.xpos);
  f(kAfterTag, D.xpos, tag(d + 1));
  f(kBeforeWord, word(d - 1), D.xpos);
  f(kAfterWord, D.xpos, word(d + 1));
  // The dependant's own dependants: a "to" or a subordinator tells clauses apart, an
  // auxiliary a passive, a case marker an oblique.
  for (int c : kids[d]) {
    std::uint64_t side = c < d ? 1 : 2;
    f(kChildTag, words[c].xpos, side);
    f(kChildTagDepTag, words[c].xpos, side, D.xpos);
    f(kChildWordDepUpos, words[c].word, side, D.upos);
    f(kChildWordHeadUpos, words[c].word, D.upos, H.upos, dir);
  }
  f(kChildCount, std::min<std::size_t>(kids[d].size(), 5), D.xpos);
  // The head's other dependants, with the relations chosen for those on the left.
  int left = -1, right = -1, place = 0, sameSide = 0;
  for (int s : kids[h]) {
    if (s == d) continue;
    std::uint64_t side = s < d ? 1 : 2;
    f(kSiblingTag, words[s].xpos, side, D.xpos);
    f(kSiblingWord, words[s].word, side, D.upos);
    // Only siblings already labelled contribute their relation.
    if (labels[s] >= 0) {
      f(kSiblingRelation, label(s), side, D.xpos);
      f(kSiblingRelationTags, label(s), D.xpos, H.xpos);
    }
    if (s < d) left = s;
    if (s > d && right < 0) right = s;
    if ((s < h) == (d < h)) {
      ++sameSide;
      if ((d < h && s > d) || (d > h && s < d)) ++place;  // siblings nearer the head
    }
  }
  f(kLeftSibling, tag(left), D.xpos, dir);
  f(kLeftSiblingRelation, label(left), D.xpos);
  f(kRightSibling, tag(right), D.xpos, dir);
  f(kSidePlace, std::min(place, 3), std::min(sameSide, 4), D.xpos, dir);
}

template <class Scorer>
void Relabeller::decide(const Sentence& sentence, const Scorer& scorer,
                        const std::vector<int>* gold, PerceptronTrainer* trainer,
                        std::vector<int>& labels) const {
  // `labels` gets one relation index per 1-based word, with -1 for none chosen; a sentence with
  // invalid heads comes back all -1.
  const int n = static_cast<int>(sentence.words.size());
  const int count = static_cast<int>(labels_.size());
  std::vector<std::vector<int>> kids;
  labels.assign(n + 1, -1);
  if (!children(sentence, kids)) return;
  std::vector<int> heads(n + 1, -1);
  for (int d = 1; d <= n; ++d) heads[d] = sentence.words[d - 1].head;
  const std::vector<WordInfo> words = infos(sentence);
  // The relations the parser chose, which keep a head start of `bonus_`.
  std::vector<int> given(n + 1, -1);
  for (int d = 1; d <= n; ++d) {
    auto found = index_.find(sentence.words[d - 1].deprel);
    if (found != index_.end()) given[d] = found->second;
  }
  std::vector<std::uint64_t> feats;
  std::vector<float> scores(count);
  // From the root down, each head's dependants from left to right.
  std::vector<int> queue{0};
  for (std::size_t at = 0; at < queue.size(); ++at) {
    for (int d : kids[queue[at]]) {
      queue.push_back(d);
      features(words, heads, kids, labels, d, feats);
      std::fill(scores.begin(), scores.end(), 0.0f);
      scorer.score(feats.data(), feats.size(), scores.data());
      // Only relations seen in this place during training are eligible, so one seen only under the
      // root cannot be given to a word whose head is a word. If none is eligible, best stays -1.
      const std::uint8_t place = heads[d] == 0 ? kBelowRoot : kBelowWord;
      if (!trainer && given[d] >= 0) scores[given[d]] += bonus_;
      int best = -1;
      for (int l = 0; l < count; ++l) {
        if ((places_[l] & place) && (best < 0 || scores[l] > scores[best])) best = l;
      }
      // A multiclass update toward the gold relation when the prediction differs, skipped when the
      // gold relation is -1; tick() runs once per word.
      if (trainer) {
        int right = (*gold)[d];
        if (right >= 0 && best >= 0 && best != right)
          trainer->update(feats.data(), feats.size(), right, best);
        trainer->tick();
      }
      // Training stores its own prediction, not the gold relation, so later features see predicted
      // relations as they will at run time.
      labels[d] = best;
    }
  }
}

void Relabeller::train(const std::vector<Sentence>& train, const std::vector<Sentence>* dev,
                       const std::vector<Sentence>* devGold, const RelabellerOptions& options,
                       const TrainingLog& log) {
  labels_.clear();
  places_.clear();
  std::map<std::string, std::uint8_t> seen;
  // Relations come out in sorted string order from the std::map, which fixes the class numbers;
  // each carries the places it was seen in.
  for (const Sentence& s : train) {
    for (const Word& w : s.words) {
      if (w.head >= 0) seen[w.deprel] |= w.head == 0 ? kBelowRoot : kBelowWord;
    }
  }
  for (const auto& [label, place] : seen) {
    labels_.push_back(label);
    places_.push_back(place);
  }
  // With no relations there is nothing to learn, and relabel() then does nothing.
  if (labels_.empty()) return;
  std::map<std::string, int> index;
  for (std::size_t i = 0; i < labels_.size(); ++i) index[labels_[i]] = static_cast<int>(i);
  index_ = {index.begin(), index.end()};
  std::vector<std::vector<int>> gold;
  std::vector<std::size_t> usable;
  std::vector<std::vector<int>> kids;
  for (std::size_t k = 0; k < train.size(); ++k) {
    // Slot 0 is -1 to match decide()'s 1-based indexing. Only sentences with valid heads are
    // trained on.
    std::vector<int> labels{-1};
    for (const Word& w : train[k].words) {
      auto found = index.find(w.deprel);
      labels.push_back(found == index.end() ? -1 : found->second);
    }
    gold.push_back(std::move(labels));
    if (children(train[k], kids)) usable.push_back(k);
  }
  const bool scored = dev && devGold && dev->size() == devGold->size();
  parserDevScore_ = scored ? labelledScore(*dev, *devGold) : -1;
  bestDevScore_ = -1;
  // One output class per relation.
  PerceptronTrainer trainer(static_cast<int>(labels_.size()));
  PerceptronModel best;
  float bestBonus = 0;
  bonus_ = 0;
  std::uint64_t state = options.seed * 31 + 7;
  std::vector<int> labels;
  for (int epoch = 1; epoch <= options.epochs; ++epoch) {
    shuffleOrder(usable, state);
    for (std::size_t k : usable) decide(train[k], trainer, &gold[k], &trainer, labels);
    // The averaged weights are pruned to options.maxWeights; the logged count is the trainer's
    // entries, not the pruned model's.
    model_ = trainer.averaged().pruned(options.maxWeights);
    std::string line = "relabeller epoch " + std::to_string(epoch) + ": weights " +
                       std::to_string(trainer.entryCount());
    if (scored) {
      // The head start that the parser's own relation gets: the one that scores best on
      // dev with this epoch's weights.
      double score = -1;
      float chosen = 0;
      // Each head start is tried on a fresh dev copy, and the strict comparison keeps the smallest
      // among ties.
      for (float bonus : kBonuses) {
        bonus_ = bonus;
        std::vector<Sentence> copy = *dev;
        for (Sentence& s : copy) relabel(s);
        double las = labelledScore(copy, *devGold);
        if (las > score) {
          score = las;
          chosen = bonus;
        }
      }
      bonus_ = chosen;
      line += ", dev LAS " + std::to_string(score) + " with a head start of " +
              std::to_string(static_cast<int>(chosen)) + " for the parser's relation (parser " +
              std::to_string(parserDevScore_) + ")";
      // The first scored epoch always beats -1. Without dev scoring, the last epoch's pruned model
      // is kept with a head start of 0.
      if (score > bestDevScore_) {
        bestDevScore_ = score;
        best = model_;
        bestBonus = bonus_;
      }
    }
    if (log) log(line);
  }
  if (scored) {
    model_ = best;
    bonus_ = bestBonus;
  }
}

void Relabeller::relabel(Sentence& sentence) const {
  if (labels_.empty() || sentence.words.empty()) return;
  std::vector<int> labels;
  decide(sentence, model_, nullptr, nullptr, labels);
  for (std::size_t i = 0; i < sentence.words.size(); ++i) {
    // Words left at -1 by decide() keep the relation they had.
    if (labels[i + 1] >= 0) sentence.words[i].deprel = labels_[labels[i + 1]];
  }
}

void Relabeller::save(ByteWriter& out) const {
  // The layout is the relation count, each relation name with its place flags, then the head start
  // and the model; load() reads them in the same order.
  out.u32(static_cast<std::uint32_t>(labels_.size()));
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    out.str(labels_[i]);
    out.u8(places_[i]);
  }
  out.f32(bonus_);
  model_.save(out);
}

bool Relabeller::load(ByteReader& in) {
  labels_.clear();
  places_.clear();
  std::uint32_t n = in.count(5);
  for (std::uint32_t i = 0; i < n && in.ok(); ++i) {
    labels_.push_back(in.str());
    std::uint8_t place = in.u8();
    // Place flags must be 1, 2 or 3.
    if (place == 0 || place > (kBelowRoot | kBelowWord)) in.fail();
    places_.push_back(place);
  }
  bonus_ = in.f32();
  // The negated range test also rejects NaN.
  if (!(bonus_ >= 0 && bonus_ < 1e6f)) in.fail();
  index_.clear();
  for (std::size_t i = 0; i < labels_.size(); ++i) index_[labels_[i]] = static_cast<int>(i);
  // The model must have one class per relation. On any failure the relation tables are cleared, so
  // relabel() does nothing.
  if (!in.ok() || labels_.empty() || !model_.load(in) ||
      model_.classes() != static_cast<int>(labels_.size())) {
    in.fail();
    labels_.clear();
    places_.clear();
    index_.clear();
    return false;
  }
  return true;
}

}  // namespace lemvara::engine
