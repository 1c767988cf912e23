/*
 * Dependency parsing with the arc-hybrid transitions: shift moves the first buffer word onto the
 * stack, a left arc makes the stack top a dependant of the first buffer word, a right arc makes it
 * a dependant of the word beneath it. A State holds the stack, the buffer position and the partial
 * tree with per-word summaries of dependants; infos hashes each word once, and features turns a
 * State and those hashes into feature keys for the perceptron. run takes one transition a step and
 * trains with a cost-based oracle; runBeam keeps several configurations and, when training, makes
 * one update per sentence at the step where the beam's best leads the oracle's sequence most.
 * train chooses the epoch with the best dev LAS, and save and load keep the labels, the weights
 * and the beam width.
 */
#include "nlp/engine/parser.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <type_traits>

#include "core/encoding.h"
#include "nlp/engine/char_info.h"

namespace lemvara::engine {

namespace {

// Fills any feature part whose position is -1, so a missing word, dependant or count still gives a
// fixed value.
constexpr std::uint64_t kNone = 0x4E4F4E45ULL;  // no such word
// Every field of position 0, the root, in infos.
constexpr std::uint64_t kRootWord = 0x524F4F54ULL;
// Shift is transition 0; the labelled arcs follow it.
constexpr int kShift = 0;
// A beam copies its configurations at every step, which costs time in the square of the
// sentence's length; longer sentences (text with no sentence ends, such as word lists)
// are parsed greedily, in time linear in their length.
constexpr std::size_t kBeamWords = 1000;

// Transition numbers: 0 shift, 1 + l left arc with label l, 1 + L + l right arc.
inline bool isLeft(int t, int labels) {
  // With 3 labels, transitions 1 to 3 are left arcs and 4 to 6 right arcs; labelOf gives label 1
  // for both 2 and 5.
  return t >= 1 && t <= labels;
}
inline int labelOf(int t, int labels) {
  return isLeft(t, labels) ? t - 1 : t - 1 - labels;
}

// Distances 0 to 4 keep their own value, 5 to 7 share 5, 8 to 11 share 6, and larger ones 7: a
// distance of 9 gives 6.
std::uint64_t bucket(int distance) {
  if (distance <= 4) return static_cast<std::uint64_t>(distance);
  if (distance <= 7) return 5;
  if (distance <= 11) return 6;
  return 7;
}

// The trainer's scoring takes no cache, so the argument is ignored; these overloads let runBeam
// score through either kind of Scorer.
void scoreWith(const PerceptronTrainer& trainer, const std::vector<std::uint64_t>& feats,
               float* scores, PerceptronModel::Cache*) {
  trainer.score(feats.data(), feats.size(), scores);
}

void scoreWith(const PerceptronModel& model, const std::vector<std::uint64_t>& feats, float* scores,
               PerceptronModel::Cache* cache) {
  // A cache exists only when runBeam scores with a finished PerceptronModel.
  if (cache) {
    model.score(feats.data(), feats.size(), scores, *cache);
  } else {
    model.score(feats.data(), feats.size(), scores);
  }
}

}  // namespace

// Positions run 1 to n with 0 the root, which starts on the stack; b is the first buffer word and
// b > n means the buffer is empty. Each per-word vector has n + 1 entries: lc1 and lc2 the two
// leftmost left dependants, rc1 and rc2 the two rightmost right dependants, nl and nr their
// counts, lset and rset a bit per label seen.
struct Parser::State {
  int n;
  std::vector<int> stack{0};
  int b = 1;
  std::vector<int> heads, labels, lc1, lc2, rc1, rc2, nl, nr;
  std::vector<std::uint64_t> lset, rset;

  explicit State(int words)
      : n(words),
        heads(words + 1, -1),
        labels(words + 1, -1),
        lc1(words + 1, -1),
        lc2(words + 1, -1),
        rc1(words + 1, -1),
        rc2(words + 1, -1),
        nl(words + 1, 0),
        nr(words + 1, 0),
        lset(words + 1, 0),
        rset(words + 1, 0) {}

  // Finished once the buffer is empty and only the root is left on the stack.
  bool terminal() const { return b > n && stack.size() == 1; }
  // s(0) is the stack top and s(k) the word k below it; -1 when the stack is not that deep, as buf
  // gives for positions past n.
  int s(std::size_t k) const { return stack.size() > k ? stack[stack.size() - 1 - k] : -1; }
  int buf(int k) const { return b + k <= n ? b + k : -1; }

  // The root stays at the bottom of the stack: both arcs need two entries and pop only the top, so
  // it never becomes a dependant. With stack [0, 4] and the buffer empty a right arc makes 4 the
  // root; with a word still in the buffer that arc is refused.
  bool valid(int t, int labelCount) const {
    if (t == kShift) return b <= n;
    if (isLeft(t, labelCount)) return stack.size() >= 2 && b <= n;
    // A right arc onto the root only closes the sentence, so there is exactly one root.
    return stack.size() >= 2 && (s(1) != 0 || (b > n && stack.size() == 2));
  }

  void attach(int head, int dep, int label) {
    heads[dep] = head;
    labels[dep] = label;
    if (dep < head) {
      // lc1 keeps the leftmost dependant and lc2 the next: attaching 2 and then 1 to head 5 leaves
      // lc1 = 1 and lc2 = 2.
      if (lc1[head] < 0 || dep < lc1[head]) {
        lc2[head] = lc1[head];
        lc1[head] = dep;
      } else if (lc2[head] < 0 || dep < lc2[head]) {
        lc2[head] = dep;
      }
      ++nl[head];
      // Labels share the 64 bits modulo 64, so label 65 sets the same bit as label 1.
      lset[head] |= 1ULL << (label & 63);
    } else {
      // rc1 starts at -1, so the first right dependant always takes it.
      if (dep > rc1[head]) {
        rc2[head] = rc1[head];
        rc1[head] = dep;
      } else if (dep > rc2[head]) {
        rc2[head] = dep;
      }
      ++nr[head];
      rset[head] |= 1ULL << (label & 63);
    }
  }

  void apply(int t, int labelCount) {
    if (t == kShift) {
      stack.push_back(b++);
    } else if (isLeft(t, labelCount)) {
      attach(b, stack.back(), labelOf(t, labelCount));
      stack.pop_back();
    } else {
      int dep = stack.back();
      stack.pop_back();
      attach(stack.back(), dep, labelOf(t, labelCount));
    }
  }

  // The number of gold arcs that transition t would make unreachable.
  int cost(int t, int labelCount, const std::vector<int>& gold, const std::vector<int>& goldLabels,
           const std::vector<int>& bufferDeps) const {
    // Shifting b0 loses every gold arc between it and a word left on the stack: a stack word whose
    // gold head is b0, and b0's own gold head when that is a word below the top; the top itself
    // can still become b0's head by a right arc once b0 is pushed onto it.
    if (t == kShift) {
      int c = 0;
      for (std::size_t k = 0; k < stack.size(); ++k) {
        int d = stack[k];
        if (d > 0 && gold[d] == b) ++c;
        if (k + 1 < stack.size() && gold[b] == d) ++c;
      }
      return c;
    }
    int s0 = s(0), s1 = s(1);
    // Either arc pops s0, which loses its gold dependants still in the buffer, as counted by
    // bufferDeps.
    int c = bufferDeps[s0];
    int h = gold[s0];
    if (isLeft(t, labelCount)) {
      // A left arc loses s0's gold arc when that head is s1 or a later buffer word, both still
      // reachable otherwise, and one more when b0 is the right head but the label is wrong.
      if (h != b && (h == s1 || h > b)) ++c;
      if (h == b && goldLabels[s0] != labelOf(t, labelCount)) ++c;
    } else {
      // A right arc gives s0 to s1, losing its arc to a gold head in the buffer, and costs one
      // more for a wrong label when s1 is the gold head.
      if (h >= b) ++c;
      if (h == s1 && goldLabels[s0] != labelOf(t, labelCount)) ++c;
    }
    return c;
  }
};

// The word hash is of the lower-cased form and the suffix of its last three characters; a form of
// three characters or fewer is its own suffix. The tag is xpos, or upos where xpos is "_".
std::vector<Parser::WordInfo> Parser::infos(const Sentence& sentence) const {
  std::vector<WordInfo> out(sentence.words.size() + 1);
  out[0] = {kRootWord, kRootWord, kRootWord, kRootWord, kRootWord};
  for (std::size_t i = 0; i < sentence.words.size(); ++i) {
    const Word& w = sentence.words[i];
    std::u32string lower = lowerText(toU32(w.form));
    out[i + 1].word = hashText(lower);
    out[i + 1].suffix =
        hashText(std::u32string_view(lower).substr(lower.size() > 3 ? lower.size() - 3 : 0), 5);
    out[i + 1].feats = hashText(w.feats, 6);
    out[i + 1].tag = hashText(w.xpos == "_" ? w.upos : w.xpos, 3);
    out[i + 1].upos = hashText(w.upos, 4);
  }
  return out;
}

// Each template gets its own number from t, counted up in call order, so the order of the f calls
// below is part of the model: adding, removing or moving one renumbers all that follow and changes
// what a saved model's weights are read as.
void Parser::features(const State& st, const std::vector<WordInfo>& words,
                      std::vector<std::uint64_t>& out) const {
  out.clear();
  auto W = [&](int i) { return i < 0 ? kNone : words[i].word; };
  auto P = [&](int i) { return i < 0 ? kNone : words[i].tag; };
  auto L = [&](int i) {
    // A word not yet attached gives 1000 in place of a label index.
    return i < 0 ? kNone : static_cast<std::uint64_t>(st.labels[i] < 0 ? 1000 : st.labels[i]);
  };
  int s0 = st.s(0), s1 = st.s(1), s2 = st.s(2);
  int b0 = st.buf(0), b1 = st.buf(1), b2 = st.buf(2);
  auto child = [&](const std::vector<int>& v, int i) { return i < 0 ? -1 : v[i]; };
  int s0l = child(st.lc1, s0), s0l2 = child(st.lc2, s0), s0r = child(st.rc1, s0),
      s0r2 = child(st.rc2, s0);
  int s1l = child(st.lc1, s1), s1r = child(st.rc1, s1), s1r2 = child(st.rc2, s1);
  int b0l = child(st.lc1, b0), b0l2 = child(st.lc2, b0);
  std::uint64_t s0w = W(s0), s0p = P(s0), s1w = W(s1), s1p = P(s1), b0w = W(b0), b0p = P(b0),
                b1w = W(b1), b1p = P(b1), b2p = P(b2), s2p = P(s2);
  std::uint64_t t = 0;
  auto f = [&](auto... parts) {
    FeatureKey key(++t);
    (key(parts), ...);
    out.push_back(key.key());
  };
  // Single words.
  f(s0w, s0p);
  f(s0w);
  f(s0p);
  f(b0w, b0p);
  f(b0w);
  f(b0p);
  f(b1w, b1p);
  f(b1w);
  f(b1p);
  f(W(b2), b2p);
  f(b2p);
  f(s1w, s1p);
  f(s1w);
  f(s1p);
  f(W(s2), s2p);
  f(s2p);
  auto U = [&](int i) { return i < 0 ? kNone : words[i].upos; };
  auto S = [&](int i) { return i < 0 ? kNone : words[i].suffix; };
  auto M = [&](int i) { return i < 0 ? kNone : words[i].feats; };
  f(U(s0));
  f(U(b0));
  // Word endings and morphology (case tells subjects from objects).
  f(S(s0));
  f(S(b0));
  f(S(b0), s0p);
  f(M(s0));
  f(M(b0));
  f(M(s0), M(b0));
  f(M(s1), M(s0));
  f(U(s1), U(s0));
  f(U(s0), U(b0));
  f(b0w, s0p, s1p);
  // Pairs.
  f(s0w, s0p, b0w, b0p);
  f(s0w, s0p, b0w);
  f(s0w, b0w, b0p);
  f(s0w, s0p, b0p);
  f(s0p, b0w, b0p);
  f(s0w, b0w);
  f(s0p, b0p);
  f(b0p, b1p);
  f(s1w, s1p, s0w, s0p);
  f(s1w, s0w);
  f(s1p, s0p);
  f(s1p, s0w);
  f(s1w, s0p);
  f(s1p, b0p);
  f(s1w, b0w);
  // Triples of tags.
  f(b0p, b1p, b2p);
  f(s0p, b0p, b1p);
  f(s1p, s0p, b0p);
  f(s0p, P(s0l), b0p);
  f(s0p, P(s0r), b0p);
  f(s0p, b0p, P(b0l));
  f(s1p, s0p, P(s0l));
  f(s1p, s0p, P(s0r));
  f(s1p, P(s1r), s0p);
  f(s1p, P(s1l), s0p);
  f(s2p, s1p, s0p);
  // Distances.
  std::uint64_t d = s0 >= 0 && b0 >= 0 ? bucket(b0 - s0) : 0;
  std::uint64_t d1 = s1 >= 0 && s0 >= 0 ? bucket(s0 - s1) : 0;
  f(s0w, d);
  f(s0p, d);
  f(b0w, d);
  f(b0p, d);
  f(s0w, b0w, d);
  f(s0p, b0p, d);
  f(s1w, d1);
  f(s1p, d1);
  f(s0w, d1);
  f(s1p, s0p, d1);
  f(s1w, s0w, d1);
  // Valency.
  auto count = [&](const std::vector<int>& v, int i) {
    // Counts above 6 all give 6.
    return i < 0 ? kNone : static_cast<std::uint64_t>(std::min(v[i], 6));
  };
  f(s0w, count(st.nr, s0));
  f(s0p, count(st.nr, s0));
  f(s0w, count(st.nl, s0));
  f(s0p, count(st.nl, s0));
  f(b0w, count(st.nl, b0));
  f(b0p, count(st.nl, b0));
  f(s1w, count(st.nr, s1));
  f(s1p, count(st.nr, s1));
  f(s1p, count(st.nl, s1));
  // Dependants found so far.
  f(W(s0l));
  f(P(s0l));
  f(L(s0l));
  f(W(s0r));
  f(P(s0r));
  f(L(s0r));
  f(W(b0l));
  f(P(b0l));
  f(L(b0l));
  f(W(s1l));
  f(P(s1l));
  f(L(s1l));
  f(W(s1r));
  f(P(s1r));
  f(L(s1r));
  f(W(s0l2));
  f(P(s0l2));
  f(L(s0l2));
  f(W(s0r2));
  f(P(s0r2));
  f(L(s0r2));
  f(W(b0l2));
  f(P(b0l2));
  f(L(b0l2));
  f(s0p, P(s0l), P(s0l2));
  f(s0p, P(s0r), P(s0r2));
  f(b0p, P(b0l), P(b0l2));
  f(s1p, P(s1r), P(s1r2));
  f(s0p, L(s0l), L(s0r));
  f(s1p, L(s1l), L(s1r));
  f(s0w, L(s0l));
  f(s0w, L(s0r));
  // Label sets.
  auto set = [&](const std::vector<std::uint64_t>& v, int i) { return i < 0 ? kNone : v[i]; };
  f(s0w, set(st.rset, s0));
  f(s0p, set(st.rset, s0));
  f(s0w, set(st.lset, s0));
  f(s0p, set(st.lset, s0));
  f(b0w, set(st.lset, b0));
  f(b0p, set(st.lset, b0));
  f(s1w, set(st.rset, s1));
  f(s1p, set(st.rset, s1));
}

// Greedy parsing, and training when trainer is set: each step scores the transitions and takes the
// best valid one. In training the transition actually taken is the cheapest by cost, best scored
// among equally cheap ones; the perceptron is updated only when the model's choice costs more than
// that, and with explore above 0 the model's costly choice is taken instead with that chance, so
// training also sees states its own mistakes lead to.
template <class Scorer>
void Parser::run(const Sentence& sentence, const Scorer& scorer, PerceptronTrainer* trainer,
                 const std::vector<int>* goldHeads, const std::vector<int>* goldLabels,
                 double explore, std::uint64_t* random, std::vector<int>& heads,
                 std::vector<int>& labels) const {
  int labelCount = static_cast<int>(labels_.size());
  int transitions = 1 + 2 * labelCount;
  std::vector<WordInfo> words = infos(sentence);
  State st(static_cast<int>(sentence.words.size()));
  std::vector<std::uint64_t> feats;
  std::vector<float> scores(transitions);
  // Starts as each word's count of gold dependants, the root's included; words with a gold head of
  // -1 count toward none.
  std::vector<int> bufferDeps;  // gold dependants of each word still in the buffer
  if (trainer) {
    bufferDeps.assign(st.n + 1, 0);
    for (int d = 1; d <= st.n; ++d) {
      if ((*goldHeads)[d] >= 0) ++bufferDeps[(*goldHeads)[d]];
    }
  }
  while (!st.terminal()) {
    features(st, words, feats);
    std::fill(scores.begin(), scores.end(), 0.0f);
    scorer.score(feats.data(), feats.size(), scores.data());
    int best = -1;
    for (int t = 0; t < transitions; ++t) {
      // A later transition wins only with a strictly higher score, so among equal scores the
      // lowest number, shift first, is taken.
      if (st.valid(t, labelCount) && (best < 0 || scores[t] > scores[best])) best = t;
    }
    int next = best;
    if (trainer) {
      std::vector<int> costs(transitions, std::numeric_limits<int>::max());
      int least = std::numeric_limits<int>::max();
      for (int t = 0; t < transitions; ++t) {
        if (!st.valid(t, labelCount)) continue;
        costs[t] = st.cost(t, labelCount, *goldHeads, *goldLabels, bufferDeps);
        least = std::min(least, costs[t]);
      }
      int right = -1;
      for (int t = 0; t < transitions; ++t) {
        // Invalid transitions keep the largest int as cost, so they never match least while any
        // transition is valid.
        if (costs[t] == least && (right < 0 || scores[t] > scores[right])) right = t;
      }
      if (costs[best] > least) trainer->update(feats.data(), feats.size(), right, best);
      trainer->tick();
      next = right;
      if (explore > 0 && costs[best] > least) {
        *random = FeatureKey::mix(*random + 0x9E3779B97F4A7C15ULL);
        // A follow chance in millionths, from the top bits of the random number.
        if (static_cast<double>(*random >> 11) * 0x1.0p-53 < explore) next = best;
      }
      // A shifted word leaves the buffer: its gold head has one dependant fewer there.
      if (next == kShift && st.b <= st.n && (*goldHeads)[st.b] >= 0) {
        --bufferDeps[(*goldHeads)[st.b]];
      }
    }
    st.apply(next, labelCount);
  }
  // Position 0, the root, is dropped, so heads[i] belongs to word i + 1. At the terminal state
  // every word has been shifted and popped by an arc, so every head and label is set.
  heads.assign(st.heads.begin() + 1, st.heads.end());
  labels.assign(st.labels.begin() + 1, st.labels.end());
}

// Beam search over configurations: each step extends every live configuration by its valid
// transitions, keeps at most width of them, then the width best overall, and records in trail
// where each survivor came from. Training follows the oracle's sequence beside the beam, remembers
// the step where the beam's best leads the oracle's running score most while it is off the
// oracle's path, and makes one update for the sequences up to that step.
template <class Scorer>
void Parser::runBeam(const Sentence& sentence, const Scorer& scorer, int width,
                     PerceptronTrainer* trainer, const std::vector<int>* goldHeads,
                     const std::vector<int>* goldLabels, std::vector<int>& heads,
                     std::vector<int>& labels) const {
  const int labelCount = static_cast<int>(labels_.size());
  const int transitions = 1 + 2 * labelCount;
  const std::vector<WordInfo> words = infos(sentence);
  const int n = static_cast<int>(sentence.words.size());
  struct Item {
    State state;
    double score = 0;
    bool gold = false;  // the oracle's own sequence so far
  };
  struct Candidate {
    double score;
    int item, transition;
  };
  // Equal scores are ordered by beam place and then by transition, so the result does not depend
  // on how the sort breaks ties.
  auto better = [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.item != b.item) return a.item < b.item;
    return a.transition < b.transition;
  };
  // All width slots are allocated once and overwritten each step; only the first size are live,
  // and at first only beam[0].
  std::vector<Item> beam(static_cast<std::size_t>(width), Item{State(n)});
  std::vector<Item> next = beam;
  std::size_t size = 1;
  beam[0].gold = trainer != nullptr;
  // The way back: per step and beam place, the place it came from and its transition.
  std::vector<std::pair<int, int>> trail;
  std::vector<Candidate> candidates, own;
  std::vector<std::uint64_t> feats;
  std::vector<float> scores(transitions), goldScores(transitions);
  PerceptronModel::Cache* cache = nullptr;
  std::unique_ptr<PerceptronModel::Cache> ownCache;
  if constexpr (std::is_same_v<Scorer, PerceptronModel>) {
    ownCache = std::make_unique<PerceptronModel::Cache>();
    cache = ownCache.get();
  }

  // Training follows the oracle's sequence beside the beam: at each step the cheapest
  // transition (fewest gold arcs lost), the best scored among equally cheap ones.
  State gold(n);
  double goldScore = 0;
  std::vector<int> goldHistory;
  std::vector<int> bufferDeps;
  if (trainer) {
    bufferDeps.assign(n + 1, 0);
    for (int d = 1; d <= n; ++d) {
      if ((*goldHeads)[d] >= 0) ++bufferDeps[(*goldHeads)[d]];
    }
  }
  double worst = -1;  // the largest violation so far: the beam's best over the oracle's
  std::size_t worstStep = 0;

  std::size_t step = 0;
  while (!beam[0].state.terminal()) {
    candidates.clear();
    int goldItem = -1;
    for (std::size_t i = 0; i < size; ++i) {
      const Item& item = beam[i];
      features(item.state, words, feats);
      std::fill(scores.begin(), scores.end(), 0.0f);
      scoreWith(scorer, feats, scores.data(), cache);
      if (item.gold) {
        goldItem = static_cast<int>(i);
        goldScores = scores;
      }
      // No more than `width` transitions of one configuration can stay in the beam.
      own.clear();
      for (int t = 0; t < transitions; ++t) {
        if (item.state.valid(t, labelCount))
          own.push_back({item.score + scores[t], static_cast<int>(i), t});
      }
      // Keeping at most width per configuration bounds the sort below by width × width candidates.
      std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(width), own.size());
      std::partial_sort(own.begin(), own.begin() + keep, own.end(), better);
      candidates.insert(candidates.end(), own.begin(), own.begin() + keep);
    }
    std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(width), candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + keep, candidates.end(), better);
    int goldNext = -1;
    if (trainer) {
      // When the oracle's configuration is no longer in the beam it is scored here; otherwise its
      // scores were taken from its beam item above.
      if (goldItem < 0) {
        features(gold, words, feats);
        std::fill(goldScores.begin(), goldScores.end(), 0.0f);
        scoreWith(scorer, feats, goldScores.data(), cache);
      }
      int least = std::numeric_limits<int>::max();
      for (int t = 0; t < transitions; ++t) {
        if (!gold.valid(t, labelCount)) continue;
        int c = gold.cost(t, labelCount, *goldHeads, *goldLabels, bufferDeps);
        // goldNext starts at -1, but the first valid transition always sets it through c < least
        // before goldScores[goldNext] is read.
        if (c < least || (c == least && goldScores[t] > goldScores[goldNext])) {
          least = c;
          goldNext = t;
        }
      }
      if (goldNext == kShift && gold.b <= n && (*goldHeads)[gold.b] >= 0)
        --bufferDeps[(*goldHeads)[gold.b]];
      goldScore += goldScores[goldNext];
      gold.apply(goldNext, labelCount);
      goldHistory.push_back(goldNext);
    }
    for (std::size_t c = 0; c < keep; ++c) {
      const Item& parent = beam[candidates[c].item];
      Item& item = next[c];
      item.state = parent.state;
      item.state.apply(candidates[c].transition, labelCount);
      item.score = candidates[c].score;
      // An item stays on the oracle's path only while every transition it took matches the
      // oracle's.
      item.gold = parent.gold && candidates[c].transition == goldNext;
      trail.emplace_back(candidates[c].item, candidates[c].transition);
    }
    // Pads each step's entries to width, so step k starts at k × width whatever keep was: with
    // width 4 and keep 2, two entries of {-1, -1} follow.
    trail.resize((step + 1) * static_cast<std::size_t>(width), {-1, -1});
    beam.swap(next);
    size = keep;
    ++step;
    // beam[0] is the best item after the sort. worst starts at -1, so even a lead of 0 is
    // recorded.
    if (trainer && !beam[0].gold && beam[0].score - goldScore > worst) {
      worst = beam[0].score - goldScore;
      worstStep = step;
    }
  }
  // No update is made when the top item stayed on the oracle's path at every step.
  if (trainer && worst >= 0) {
    // The sequence of the beam's best configuration at the worst step, read backwards.
    std::vector<int> predicted(worstStep);
    int place = 0;
    for (std::size_t k = worstStep; k-- > 0;) {
      // place starts at 0, the beam's best at worstStep, and each entry names its parent's place
      // one step earlier.
      const auto& [from, t] = trail[k * static_cast<std::size_t>(width) + place];
      predicted[k] = t;
      place = from;
    }
    // Replays both sequences; where they still agree the changes would cancel, so the
    // update starts where they part.
    std::size_t common = 0;
    while (common < worstStep && goldHistory[common] == predicted[common]) ++common;
    State a(n), b(n);
    for (std::size_t k = 0; k < worstStep; ++k) {
      if (k >= common) {
        features(a, words, feats);
        // Rewards the oracle's transition from its own configuration and penalises the predicted
        // one from the beam's.
        trainer->adjust(feats.data(), feats.size(), goldHistory[k], 1.0f);
        features(b, words, feats);
        trainer->adjust(feats.data(), feats.size(), predicted[k], -1.0f);
      }
      a.apply(goldHistory[k], labelCount);
      b.apply(predicted[k], labelCount);
    }
  }
  // One tick per sentence, whether or not an update was made.
  if (trainer) trainer->tick();
  const State& best = beam[0].state;
  heads.assign(best.heads.begin() + 1, best.heads.end());
  labels.assign(best.labels.begin() + 1, best.labels.end());
}

// Labels are sorted, so their indices do not depend on the order the sentences come in. A sentence
// with any head below 0 is kept out of training, though its gold vectors are still built so that
// indices k match.
void Parser::train(const std::vector<Sentence>& train, const std::vector<Sentence>* dev,
                   const ParserOptions& options, const TrainingLog& log) {
  labels_.clear();
  std::map<std::string, int> labelIndex;
  for (const Sentence& s : train) {
    for (const Word& w : s.words) {
      if (labelIndex.emplace(w.deprel, 0).second) labels_.push_back(w.deprel);
    }
  }
  std::sort(labels_.begin(), labels_.end());
  for (std::size_t i = 0; i < labels_.size(); ++i) labelIndex[labels_[i]] = static_cast<int>(i);
  std::vector<std::vector<int>> goldHeads, goldLabels;
  std::vector<std::size_t> usable;
  for (std::size_t k = 0; k < train.size(); ++k) {
    std::vector<int> heads{-1}, labels{-1};
    bool ok = true;
    for (const Word& w : train[k].words) {
      heads.push_back(w.head);
      labels.push_back(labelIndex[w.deprel]);
      ok &= w.head >= 0;
    }
    goldHeads.push_back(std::move(heads));
    goldLabels.push_back(std::move(labels));
    if (ok) usable.push_back(k);
  }
  beam_ = std::max(1, options.beam);
  int transitions = 1 + 2 * static_cast<int>(labels_.size());
  PerceptronTrainer trainer(transitions);
  // Two generators from one seed: state orders the sentences each epoch and random decides
  // exploration in run.
  std::uint64_t state = options.seed, random = options.seed * 7919 + 17;
  double bestScore = -1;
  PerceptronModel best;
  std::vector<int> heads, labels;
  for (int epoch = 1; epoch <= options.epochs; ++epoch) {
    shuffleOrder(usable, state);
    double explore = epoch >= options.exploreFromEpoch ? options.followOwnChoice : 0.0;
    // Reset each epoch because the dev parsing below may have set parseBeam.
    beam_ = std::max(1, options.beam);
    for (std::size_t k : usable) {
      // Sentences longer than kBeamWords train greedily, as they are parsed.
      if (beam_ > 1 && train[k].words.size() <= kBeamWords) {
        runBeam(train[k], trainer, beam_, &trainer, &goldHeads[k], &goldLabels[k], heads, labels);
      } else {
        run(train[k], trainer, &trainer, &goldHeads[k], &goldLabels[k], explore, &random, heads,
            labels);
      }
    }
    // Each epoch's averaged weights, pruned to maxWeights, are what dev is parsed with and what
    // may be kept.
    model_ = trainer.averaged().pruned(options.maxWeights);
    if (options.parseBeam > 0) beam_ = options.parseBeam;
    std::string line = "parser epoch " + std::to_string(epoch) + ": weights " +
                       std::to_string(trainer.entryCount());
    if (dev) {
      std::size_t uas = 0, las = 0, n = 0;
      for (const Sentence& s : *dev) {
        Sentence copy = s;
        parse(copy);
        for (std::size_t i = 0; i < s.words.size(); ++i) {
          bool head = copy.words[i].head == s.words[i].head;
          uas += head;
          // Labels are compared up to the first ':', so "nsubj:pass" counts as right where "nsubj"
          // is gold.
          las += head && copy.words[i].deprel.substr(0, copy.words[i].deprel.find(':')) ==
                             s.words[i].deprel.substr(0, s.words[i].deprel.find(':'));
        }
        n += s.words.size();
      }
      double score = 100.0 * las / std::max<std::size_t>(n, 1);
      line += ", dev UAS " + std::to_string(100.0 * uas / std::max<std::size_t>(n, 1)) + " LAS " +
              std::to_string(score);
      // A strictly higher score is needed, so of equally good epochs the earliest is kept.
      if (score > bestScore) {
        bestScore = score;
        best = model_;
      }
    }
    if (log) log(line);
  }
  // Without dev sentences the last epoch's model stays.
  if (dev) model_ = best;
  if (options.parseBeam > 0) beam_ = options.parseBeam;
}

void Parser::parse(Sentence& sentence) const {
  // A parser that learned no labels leaves the words as they are, and so does an empty sentence.
  if (labels_.empty() || sentence.words.empty()) return;
  std::vector<int> heads, labels;
  if (beam_ > 1 && sentence.words.size() <= kBeamWords) {
    runBeam(sentence, model_, beam_, nullptr, nullptr, nullptr, heads, labels);
  } else {
    run(sentence, model_, nullptr, nullptr, nullptr, 0.0, nullptr, heads, labels);
  }
  for (std::size_t i = 0; i < sentence.words.size(); ++i) {
    sentence.words[i].head = heads[i];
    sentence.words[i].deprel = labels_[labels[i]];
  }
}

void Parser::save(ByteWriter& out) const {
  out.u32(static_cast<std::uint32_t>(labels_.size()));
  for (const std::string& label : labels_) out.str(label);
  model_.save(out);
  // The beam width last: a model without it parses greedily.
  if (beam_ > 1) out.u32(static_cast<std::uint32_t>(beam_));
}

bool Parser::load(ByteReader& in) {
  labels_.clear();
  std::uint32_t n = in.count(4);
  for (std::uint32_t i = 0; i < n && in.ok(); ++i) labels_.push_back(in.str());
  if (!in.ok() || labels_.empty() || !model_.load(in)) {
    in.fail();
    return false;
  }
  // A class count other than 1 + 2 × labels means the weights do not fit these labels, and the
  // reader fails.
  if (model_.classes() != 1 + 2 * static_cast<int>(labels_.size())) in.fail();
  beam_ = 1;
  // Bytes after the weights must be a width of 2 to 64; with none the parser stays greedy.
  if (in.ok() && !in.atEnd()) {
    std::uint32_t width = in.u32();
    if (width < 2 || width > 64) in.fail();
    beam_ = static_cast<int>(width);
  }
  return in.ok();
}

}  // namespace lemvara::engine
