/*
 * Reattaches punctuation marks in a parsed sentence and learns how to do so. For each leaf mark
 * with relation "punct", run() detaches the mark and collects as candidate heads the words on the
 * head chains from each neighbouring word, stopping short of the root. It builds a feature set for
 * each candidate from the rest of the tree, scores the candidates with a perceptron and attaches
 * the mark to the best one; in training it also updates the weights toward the gold head. train()
 * runs shuffled epochs of run(), then after each epoch picks by dev score the head start for the
 * parser's head, keeping the best epoch's weights and head start. attach() applies the model, and
 * save() and load() store the head start followed by the model.
 */
#include "nlp/engine/punctuation_attacher.h"

#include <algorithm>

#include "core/encoding.h"
#include "nlp/engine/char_info.h"

namespace lemvara::engine {

namespace {

constexpr std::uint64_t kNone = 0x4E4F4E45ULL;  // no such word
constexpr const char* kPunct = "punct";
// Head starts tried for the parser's own head (scores run into the tens).
constexpr float kBonuses[] = {0, 1, 2, 4, 8, 16, 24, 32, 48, 64, 96, 128, 256};

// Maps a distance to one of eight buckets: 0 to 4 keep their value, 5 to 7 give 5, 8 to 11 give 6,
// and anything larger gives 7; a head nine words away lands in bucket 6.
std::uint64_t bucket(int distance) {
  if (distance <= 4) return static_cast<std::uint64_t>(distance);
  if (distance <= 7) return 5;
  if (distance <= 11) return 6;
  return 7;
}

// Each feature key is hashed from one of these values, so renumbering them would make saved
// weights match different features.
enum Template : std::uint64_t {
  kSides = 1,
  kHeadTag,
  kHeadRelation,
  kHeadTagRelation,
  kDistance,
  kEdges,
  kEdgesRelation,
  kHeadWord,
  kHeadUposDepths,
  kLastRelation,
  kNeighbours,
  kHeadsHead,
  kTops,
  kPathChildren,
  kNeighbourWords,
  kEdgesTag,
  kTopsRelation,
};

// One possible head of a mark: how far up from the word before the mark and from the
// word after it (-1 where it is not above that word).
struct Candidate {
  // The candidate word's 1-based index; it is never 0, because the climb stops before reaching the
  // root.
  int head;
  int depthBefore = -1, depthAfter = -1;
  int childBefore = -1, childAfter = -1;  // the word below it on the way up
};

}  // namespace

// Sentences and words are paired by position and stop at the shorter list, but the divisor is
// every gold word, so words missing from `system` count as wrong; with no gold words at all the
// result is 0 rather than a division by zero.
double unlabelledScore(const std::vector<Sentence>& system, const std::vector<Sentence>& gold) {
  std::size_t right = 0, words = 0;
  for (std::size_t k = 0; k < gold.size() && k < system.size(); ++k) {
    const auto& a = system[k].words;
    const auto& b = gold[k].words;
    for (std::size_t i = 0; i < b.size() && i < a.size(); ++i) right += a[i].head == b[i].head;
    words += b.size();
  }
  return 100.0 * static_cast<double>(right) / static_cast<double>(std::max<std::size_t>(words, 1));
}

template <class Scorer>
void PunctuationAttacher::run(Sentence& sentence, const Scorer& scorer,
                              const std::vector<int>* gold, PerceptronTrainer* trainer) const {
  const int n = static_cast<int>(sentence.words.size());
  std::vector<int> heads(n + 1, -1), children(n + 1, 0);
  for (int d = 1; d <= n; ++d) {
    int h = sentence.words[d - 1].head;
    // A sentence with any head out of range or pointing at itself is returned unchanged.
    if (h < 0 || h > n || h == d) return;
    heads[d] = h;
    ++children[h];
  }
  std::vector<WordInfo> words(n + 1);
  for (int d = 1; d <= n; ++d) {
    const Word& w = sentence.words[d - 1];
    words[d].word = hashText(lowerText(toU32(w.form)));
    // When xpos is "_" the tag falls back to upos.
    words[d].xpos = hashText(w.xpos == "_" ? w.upos : w.xpos, 3);
    words[d].upos = hashText(w.upos, 4);
    // Only the part of the relation before the first colon is hashed, so "obl:tmod" hashes as
    // "obl".
    words[d].relation = hashText(std::string_view(w.deprel).substr(0, w.deprel.find(':')), 8);
  }
  words[0] = {kNone - 1, kNone - 1, kNone - 1, kNone - 1};
  auto tag = [&](int i) { return i < 1 || i > n ? kNone : words[i].xpos; };

  std::vector<Candidate> candidates;
  std::vector<int> first(n + 1), last(n + 1);  // the span of each word's phrase
  std::vector<std::uint64_t> feats;
  std::vector<std::vector<std::uint64_t>> candidateFeats;
  for (int i = 1; i <= n; ++i) {
    // Only leaf marks whose relation is exactly "punct" are moved. children[] is updated as marks
    // move, so each mark is judged a leaf by the tree as it stands when the loop reaches it.
    if (sentence.words[i - 1].deprel != kPunct || children[i] > 0) continue;
    const int own = heads[i];
    // `own` is kept so it can be restored when there are no candidates, and so the parser's head
    // can get the head start.
    heads[i] = -1;  // the mark out of the tree while its heads are weighed
    // The heads that keep the tree projective: the words on the way up from either
    // neighbour, short of the root.
    candidates.clear();
    // Walks from a neighbour up its head chain, recording for each word its depth above that
    // neighbour and the word it was reached from (-1 for the neighbour itself). A word reached
    // from both sides gets both depths in one Candidate. The depth <= n bound ends the walk even
    // on a cycle. Example: 4 words, mark 3, heads 1→2, 2→4, 4→root. The before-side walk gives 2
    // (depth 0) and 4 (depth 1, child 2); the after-side walk gives 4 depth 0.
    auto climb = [&](int from, bool before) {
      int depth = 0, below = -1;
      for (int h = from; h > 0 && depth <= n; below = h, h = heads[h], ++depth) {
        auto found = std::find_if(candidates.begin(), candidates.end(),
                                  [&](const Candidate& c) { return c.head == h; });
        if (found == candidates.end()) {
          candidates.push_back({h});
          found = candidates.end() - 1;
        }
        (before ? found->depthBefore : found->depthAfter) = depth;
        (before ? found->childBefore : found->childAfter) = below;
      }
    };
    if (i > 1) climb(i - 1, true);
    if (i < n) climb(i + 1, false);
    // This happens only when the mark is the sentence's only word, since each neighbour is itself
    // a candidate.
    if (candidates.empty()) {
      heads[i] = own;
      continue;
    }
    // Phrase spans without the mark.
    for (int d = 1; d <= n; ++d) first[d] = last[d] = d;
    // Every word except the mark is pushed up its head chain to widen the span of each word above
    // it. In the example, first[4]=1, last[4]=4, first[2]=1, last[2]=2.
    for (int d = 1; d <= n; ++d) {
      if (d == i) continue;
      for (int h = heads[d], steps = 0; h > 0 && steps <= n; h = heads[h], ++steps) {
        first[h] = std::min(first[h], d);
        last[h] = std::max(last[h], d);
      }
    }
    const std::uint64_t mark = words[i].word;
    // The highest words on each side below the lowest word above both neighbours.
    int topBefore = -1, topAfter = -1;
    int meet = -1;
    // `meet` is the lowest candidate on both paths, found by the smallest before-side depth. In
    // the example it is word 4, so topBefore=2 and topAfter=-1, because 4 is itself the after
    // neighbour.
    for (const Candidate& c : candidates) {
      if (c.depthBefore >= 0 && c.depthAfter >= 0 &&
          (meet < 0 || c.depthBefore < candidates[meet].depthBefore))
        meet = static_cast<int>(&c - candidates.data());
    }
    if (meet >= 0) {
      topBefore = candidates[meet].childBefore;
      topAfter = candidates[meet].childAfter;
    } else {
      // When the paths meet only at the root, the tops are the root-attached words that the two
      // paths reach.
      for (const Candidate& c : candidates) {
        if (c.depthBefore >= 0 && heads[c.head] == 0) topBefore = c.head;
        if (c.depthAfter >= 0 && heads[c.head] == 0) topAfter = c.head;
      }
    }
    auto relation = [&](int k) { return k < 1 ? kNone : words[k].relation; };
    auto form = [&](int k) { return k < 1 || k > n ? kNone : words[k].word; };
    // Every candidate's features are kept so that, after all are scored, the trainer can update
    // both the gold candidate and the winner.
    candidateFeats.resize(candidates.size());
    int best = -1;
    float bestScore = 0;
    int goldPlace = -1;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      const Candidate& cand = candidates[c];
      const int h = cand.head;
      const WordInfo& H = words[h];
      feats.clear();
      // Each key hashes the template, then the mark's own word, then the parts, so every feature
      // is specific to the mark's form and a comma and a dash never share weights.
      auto f = [&](Template t, auto... parts) {
        FeatureKey key(t);
        key(mark);
        (key(static_cast<std::uint64_t>(parts)), ...);
        feats.push_back(key.key());
      };
      // `dir` is 1 for a head before the mark and 2 for one after it. Depths are capped at 4, and
      // 9 stands for a side the candidate is not above.
      const std::uint64_t dir = h < i ? 1 : 2;
      const std::uint64_t before = cand.depthBefore < 0 ? 9 : std::min(cand.depthBefore, 4);
      const std::uint64_t after = cand.depthAfter < 0 ? 9 : std::min(cand.depthAfter, 4);
      // Bit 1 is set when the candidate's phrase ends just before the mark, and bit 2 when it
      // begins just after. In the example, candidate 2 gets 1 (last[2]=2) and candidate 4 gets 0.
      const std::uint64_t edges = (last[h] == i - 1 ? 1 : 0) | (first[h] == i + 1 ? 2 : 0);
      f(kSides, before, after);
      f(kHeadTag, H.xpos, dir);
      f(kHeadRelation, H.relation, dir);
      f(kHeadTagRelation, H.xpos, H.relation, before, after);
      f(kDistance, dir, bucket(std::abs(h - i)));
      f(kEdges, edges, dir);
      f(kEdgesRelation, edges, H.relation, before, after);
      f(kHeadWord, H.word, dir);
      f(kHeadUposDepths, H.upos, before, after);
      // 1 when the mark ends the sentence.
      f(kLastRelation, i == n ? 1 : 0, H.relation, dir);
      f(kNeighbours, tag(i - 1), tag(i + 1), before, after);
      f(kHeadsHead, H.relation, heads[h] > 0 ? words[heads[h]].relation : kNone, dir);
      f(kTops, relation(topBefore), relation(topAfter), before, after);
      f(kTopsRelation, relation(topBefore), relation(topAfter), H.relation, dir);
      f(kPathChildren, relation(cand.childBefore), relation(cand.childAfter), H.relation);
      f(kNeighbourWords, form(i - 1), form(i + 1), before, after);
      f(kEdgesTag, edges, H.xpos, before, after);
      float score = 0;
      scorer.score(feats.data(), feats.size(), &score);
      // The head start applies only outside training, so the weights learn from the features
      // alone. Because the comparison is strict, ties keep the earlier candidate, which comes from
      // the before-side walk when one exists.
      if (!trainer && h == own) score += bonus_;
      if (best < 0 || score > bestScore) {
        best = static_cast<int>(c);
        bestScore = score;
      }
      // `gold` is indexed by 1-based word number because train() puts a -1 in slot 0. If the gold
      // head is not among the candidates, goldPlace stays -1 and no update is made.
      if (gold && h == (*gold)[i]) goldPlace = static_cast<int>(c);
      candidateFeats[c] = feats;
    }
    if (trainer) {
      // Adds +1 to the gold candidate's features and -1 to the winner's, on the single class 0,
      // only when the two differ.
      if (goldPlace >= 0 && goldPlace != best) {
        const auto& right = candidateFeats[goldPlace];
        const auto& wrong = candidateFeats[best];
        trainer->adjust(right.data(), right.size(), 0, 1.0f);
        trainer->adjust(wrong.data(), wrong.size(), 0, -1.0f);
      }
      trainer->tick();
    }
    // The mark is reattached at once, so later marks climb through the updated tree. The child
    // counts move with it, so later leaf checks stay correct.
    heads[i] = candidates[best].head;
    ++children[heads[i]];
    --children[own];
  }
  // Marks that were skipped keep their original head, since heads[] began as a copy of the
  // sentence's heads.
  for (int d = 1; d <= n; ++d) sentence.words[d - 1].head = heads[d];
}

void PunctuationAttacher::train(const std::vector<Sentence>& train,
                                const std::vector<Sentence>* dev,
                                const std::vector<Sentence>* devGold,
                                const PunctuationAttacherOptions& options, const TrainingLog& log) {
  // `gold` holds each sentence's heads with a -1 in slot 0 to match run()'s indexing. Only
  // sentences containing a punct word are trained on.
  std::vector<std::vector<int>> gold;
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < train.size(); ++k) {
    std::vector<int> heads{-1};
    bool marks = false;
    for (const Word& w : train[k].words) {
      heads.push_back(w.head);
      marks |= w.deprel == kPunct;
    }
    gold.push_back(std::move(heads));
    if (marks) order.push_back(k);
  }
  // Without both dev lists of equal length, no epoch is chosen: the last epoch's model is kept
  // with a head start of 0.
  const bool scored = dev && devGold && dev->size() == devGold->size();
  parserDevScore_ = scored ? unlabelledScore(*dev, *devGold) : -1;
  bestDevScore_ = -1;
  PerceptronTrainer trainer(1);
  PerceptronModel best;
  float bestBonus = 0;
  bonus_ = 0;
  std::uint64_t state = options.seed * 131 + 3;
  for (int epoch = 1; epoch <= options.epochs; ++epoch) {
    shuffleOrder(order, state);
    for (std::size_t k : order) {
      // run() rewrites heads, so it works on a copy. Marks begin at their gold heads, so `own` is
      // the gold head during training.
      Sentence s = train[k];
      run(s, trainer, &gold[k], &trainer);
    }
    // Each epoch's averaged weights become model_, so attach() can evaluate them on dev.
    model_ = trainer.averaged();
    bonus_ = 0;
    std::string line = "punctuation attacher epoch " + std::to_string(epoch) + ": weights " +
                       std::to_string(trainer.entryCount());
    if (scored) {
      double score = -1;
      float chosen = 0;
      // Each head start is tried on a fresh copy of dev. The strict comparison keeps the smallest
      // head start among ties.
      for (float bonus : kBonuses) {
        bonus_ = bonus;
        std::vector<Sentence> copy = *dev;
        for (Sentence& s : copy) attach(s);
        double uas = unlabelledScore(copy, *devGold);
        if (uas > score) {
          score = uas;
          chosen = bonus;
        }
      }
      bonus_ = chosen;
      line += ", dev UAS " + std::to_string(score) + " with a head start of " +
              std::to_string(static_cast<int>(chosen)) + " for the parser's head (parser " +
              std::to_string(parserDevScore_) + ")";
      // bestDevScore_ starts at -1, so the first scored epoch is always kept; later epochs replace
      // it only when they score strictly higher.
      if (score > bestDevScore_) {
        bestDevScore_ = score;
        best = model_;
        bestBonus = chosen;
      }
    }
    if (log) log(line);
  }
  if (scored) {
    model_ = best;
    bonus_ = bestBonus;
  }
}

void PunctuationAttacher::attach(Sentence& sentence) const {
  // trained() is true only when the model has at least one class.
  if (!trained() || sentence.words.empty()) return;
  run(sentence, model_, nullptr, nullptr);
}

void PunctuationAttacher::save(ByteWriter& out) const {
  // The layout is the head start as a 32-bit float followed by the model; load() reads them in the
  // same order.
  out.f32(bonus_);
  model_.save(out);
}

bool PunctuationAttacher::load(ByteReader& in) {
  bonus_ = in.f32();
  // The negated range test also rejects NaN.
  if (!(bonus_ >= 0 && bonus_ < 1e6f)) in.fail();
  // Any failure resets the model, so trained() reports false and attach() leaves sentences
  // unchanged.
  if (!in.ok() || !model_.load(in) || model_.classes() != 1) {
    in.fail();
    model_ = PerceptronModel();
    return false;
  }
  return true;
}

}  // namespace lemvara::engine
