#include "nlp/engine/tree_reviser.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "core/encoding.h"
#include "nlp/engine/char_info.h"

namespace lemvara::engine {

namespace {

constexpr std::uint64_t kNone = 0x4E4F4E45ULL;
constexpr std::uint8_t kHasMarks = 1;
constexpr std::uint8_t kHasWords = 2;
// What a word's best head must beat its present one by when no dev set chooses it: the
// margin dev chose for English (the weights grow with the epochs, and so does it).
constexpr float kDefaultMargin = 8.0f;

std::string twoPlaces(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::uint64_t bucket(int n) {
  if (n <= 4) return static_cast<std::uint64_t>(n);
  if (n <= 6) return 5;
  if (n <= 10) return 6;
  if (n <= 20) return 7;
  return 8;
}

// Which side of its pair a quote or bracket stands on.
enum class Pairing { kNone, kOpen, kClose, kEither };

Pairing pairingOf(std::string_view form, std::string& kind) {
  static const char* const opens[] = {"(", "[", "{", "“", "‘", "``", "«", "-LRB-"};
  static const char* const closes[] = {")", "]", "}", "”", "’", "''", "»", "-RRB-"};
  for (std::size_t k = 0; k < std::size(opens); ++k) {
    if (form == opens[k]) {
      kind = std::to_string(k);
      return Pairing::kOpen;
    }
    if (form == closes[k]) {
      kind = std::to_string(k);
      return Pairing::kClose;
    }
  }
  if (form == "\"" || form == "'") {
    kind = std::string(form);
    return Pairing::kEither;
  }
  return Pairing::kNone;
}

// One sentence's tree while it is revised: its marks detached, its words moved, its marks
// re-attached. Positions are word ids (1..n), 0 is the root; a detached mark has head -1.
class TreePass {
 public:
  struct Candidate {
    int word;
    int leftRank;   // steps up from the left neighbour, -1 when not on that path
    int rightRank;  // the same from the right neighbour
  };

  explicit TreePass(const Sentence& sentence) : n_(static_cast<int>(sentence.words.size())) {
    heads_.assign(n_ + 1, -1);
    form_.assign(n_ + 1, kNone);
    lower_.assign(n_ + 1, kNone);
    upos_.assign(n_ + 1, kNone);
    xpos_.assign(n_ + 1, kNone);
    rel_.assign(n_ + 1, kNone);
    movable_.assign(n_ + 1, false);
    upos_[0] = xpos_[0] = rel_[0] = form_[0] = lower_[0] = 0x524F4F54ULL;
    for (int i = 1; i <= n_; ++i) {
      const Word& w = sentence.words[i - 1];
      heads_[i] = w.head;
      form_[i] = hashText(w.form, 1);
      lower_[i] = hashText(lowerText(toU32(w.form)), 2);
      upos_[i] = hashText(w.upos, 3);
      xpos_[i] = hashText(w.xpos, 4);
      std::string_view rel = w.deprel;
      rel_[i] = hashText(rel.substr(0, rel.find(':')), 5);
      movable_[i] = w.upos == "PUNCT" && w.head != 0;
    }
    findMates(sentence);
    prep_.assign(n_ + 1, kNone);
    between_.assign(n_ + 1, 0);
    for (int i = 1; i <= n_; ++i) {
      const Word& w = sentence.words[i - 1];
      // The preposition or conjunction that introduces a word's phrase.
      if ((w.deprel == "case" || w.deprel == "mark") && w.head > 0 && prep_[w.head] == kNone)
        prep_[w.head] = lower_[i];
      between_[i] = between_[i - 1] + (w.upos == "VERB" ? 1 : 0) + (w.upos == "PUNCT" ? 1000 : 0);
    }
    // Which words are marks never changes while the tree is revised, so what the marks'
    // features ask about them is counted once: the mark before each word, the marks up to
    // each word, and the last word that is not a mark.
    prevMark_.assign(n_ + 1, 0);
    marksUpTo_.assign(n_ + 1, 0);
    lastWord_ = 0;
    for (int i = 1; i <= n_; ++i) {
      prevMark_[i] = i > 1 && movable_[i - 1] ? i - 1 : prevMark_[i - 1];
      marksUpTo_[i] = marksUpTo_[i - 1] + (movable_[i] ? 1 : 0);
      if (!movable_[i]) lastWord_ = i;
    }
    slot_.assign(n_ + 1, -1);
  }

  int size() const { return n_; }
  bool movable(int i) const { return movable_[i]; }
  int head(int i) const { return heads_[i]; }

  // Detaches every movable mark; a mark's dependants move to its nearest head that is
  // not a mark.
  void detach() {
    std::vector<int> original = heads_;
    for (int i = 1; i <= n_; ++i) {
      if (movable_[i]) continue;
      int h = original[i];
      while (h > 0 && movable_[h]) h = original[h];
      heads_[i] = h;
    }
    for (int i = 1; i <= n_; ++i) {
      if (movable_[i]) heads_[i] = -1;
    }
    original_ = heads_;
    root_ = 0;
    for (int i = 1; i <= n_; ++i) {
      if (heads_[i] == 0) root_ = i;
    }
    refresh();
  }

  // Depth and span of every attached word, and where its subtree begins and ends in a
  // walk of the tree (for inSubtree); one walk down from the root.
  void refresh() {
    depth_.assign(n_ + 1, 0);
    lo_.assign(n_ + 1, 0);
    hi_.assign(n_ + 1, 0);
    enter_.assign(n_ + 1, -1);
    leave_.assign(n_ + 1, -1);
    for (int i = 0; i <= n_; ++i) lo_[i] = hi_[i] = i;
    // Dependants of every word, as ranges of one array.
    std::vector<int> first(n_ + 2, 0), kids(n_ > 0 ? n_ : 1);
    for (int i = 1; i <= n_; ++i) {
      if (heads_[i] >= 0) ++first[heads_[i] + 1];
    }
    for (int h = 0; h <= n_; ++h) first[h + 1] += first[h];
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (int i = 1; i <= n_; ++i) {
      if (heads_[i] >= 0) kids[fill[heads_[i]]++] = i;
    }
    // Depth first from the root; a word's span is known once all its dependants are left.
    int clock = 0;
    std::vector<std::pair<int, int>> stack{{0, first[0]}};
    enter_[0] = clock++;
    while (!stack.empty()) {
      auto& [h, next] = stack.back();
      if (next < first[h + 1]) {
        int c = kids[next++];
        depth_[c] = h > 0 ? depth_[h] + 1 : 0;
        enter_[c] = clock++;
        stack.emplace_back(c, first[c]);
        continue;
      }
      leave_[h] = clock++;
      int done = h;
      stack.pop_back();
      if (!stack.empty() && stack.back().first > 0) {
        int up = stack.back().first;
        lo_[up] = std::min(lo_[up], lo_[done]);
        hi_[up] = std::max(hi_[up], hi_[done]);
      }
    }
  }

  void attach(int i, int h) {
    heads_[i] = h;
    for (int a = h; a > 0; a = heads_[a]) {
      lo_[a] = std::min(lo_[a], i);
      hi_[a] = std::max(hi_[a], i);
    }
    depth_[i] = h > 0 ? depth_[h] + 1 : 0;
  }

  // The words mark `i` can hang from: those on the paths from its nearest attached
  // neighbours up to the root whose arc to `i` crosses no other arc (all of them when
  // none is free of crossings, as in a tree that is not projective).
  void candidates(int i, std::vector<Candidate>& out) const { around(i, i, i, out); }

  // The heads word `i` (not a mark, not the root) can move to with its subtree: those on
  // the paths from the words next to its span, outside its subtree, whose arc crosses no
  // other; its present head among them.
  void wordCandidates(int i, std::vector<Candidate>& out) const {
    around(i, lo_[i], hi_[i], out);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
      if (!inSubtree(out[k].word, i)) out[kept++] = out[k];
    }
    out.resize(kept);
    if (std::none_of(out.begin(), out.end(),
                     [&](const Candidate& c) { return c.word == heads_[i]; }))
      out.push_back({heads_[i], -1, -1});
    // The root (0): the word takes the place of the sentence's root word, which then hangs
    // from it, when neither new arc crosses another.
    if (root_ > 0 && !crosses(0, i, i, root_) && !crosses(i, root_, i, root_))
      out.push_back({0, -1, -1});
  }

  // Whether `a` is `i` or below it, in the tree as the last refresh saw it (words move
  // only before marks are attached, and every move refreshes).
  bool inSubtree(int a, int i) const {
    return a > 0 && enter_[i] <= enter_[a] && leave_[a] <= leave_[i];
  }

  void move(int i, int h) {
    if (h == 0) {
      heads_[root_] = i;
      root_ = i;
    }
    heads_[i] = h;
    refresh();
  }

 private:
  void around(int i, int lo, int hi, std::vector<Candidate>& out) const {
    out.clear();
    int left = lo - 1;
    while (left >= 1 && heads_[left] < 0) --left;
    int right = hi + 1;
    while (right <= n_ && heads_[right] < 0) ++right;
    // slot_ holds each word's place in `out` while the paths are walked.
    auto walk = [&](int from, bool isLeft) {
      int rank = 0;
      for (int a = from; a > 0; a = heads_[a], ++rank) {
        if (movable_[a]) continue;  // an attached mark takes no dependants
        if (slot_[a] < 0) {
          slot_[a] = static_cast<int>(out.size());
          out.push_back({a, isLeft ? rank : -1, isLeft ? -1 : rank});
        } else if (isLeft) {
          out[slot_[a]].leftRank = rank;
        } else {
          out[slot_[a]].rightRank = rank;
        }
      }
    };
    if (left >= 1) walk(left, true);
    if (right <= n_) walk(right, false);
    for (const Candidate& c : out) slot_[c.word] = -1;
    Crossings crossings(*this, i);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
      if (!crossings.crosses(out[k].word)) out[kept++] = out[k];
    }
    if (kept > 0) out.resize(kept);
  }

  // Which arcs from a word `i` would cross an arc of the tree (other than i's own), for
  // all heads at once: made in one pass over the arcs, each answer then costs nothing.
  // The same answers as crosses(h, i).
  class Crossings {
   public:
    Crossings(const TreePass& pass, int i) : i_(i) {
      const int n = pass.n_;
      constexpr int kFar = std::numeric_limits<int>::max();
      // Arcs over i: the nearest left end and the nearest right end.
      int overLeft = -1, overRight = kFar;
      // Arcs that end before i, by right end: their leftmost left end; arcs that begin
      // after i, by left end: their rightmost right end.
      std::vector<int> leftmost(i_ + 1, kFar), rightmost(n + 2, -1);
      for (int w = 1; w <= n; ++w) {
        int g = pass.heads_[w];
        if (g < 0 || w == i_) continue;
        int x = std::min(w, g), y = std::max(w, g);
        if (x < i_ && i_ < y) {
          overLeft = std::max(overLeft, x);
          overRight = std::min(overRight, y);
        } else if (y < i_) {
          leftmost[y] = std::min(leftmost[y], x);
        } else if (x > i_) {
          rightmost[x] = std::max(rightmost[x], y);
        }
      }
      // An arc from h < i crosses an arc over i that starts after h, or an arc that ends
      // between h and i and starts before h; an arc from h > i the mirror image.
      before_.assign(i_ + 1, false);
      int least = kFar;
      for (int h = i_ - 1; h >= 0; --h) {
        before_[h] = overLeft > h || least < h;
        least = std::min(least, leftmost[h]);
      }
      after_.assign(n + 2, false);
      int most = -1;
      for (int h = i_ + 1; h <= n; ++h) {
        after_[h] = overRight < h || most > h;
        most = std::max(most, rightmost[h]);
      }
    }
    bool crosses(int h) const { return h < i_ ? before_[h] : h > i_ ? after_[h] : false; }

   private:
    int i_;
    std::vector<bool> before_, after_;
  };

 public:
  void features(int i, const Candidate& c, std::vector<std::uint64_t>& f) const {
    f.clear();
    int h = c.word;
    bool left = h < i;
    std::uint64_t side = left ? 1 : 2;
    std::uint64_t m = form_[i];
    std::uint64_t dist = bucket(std::abs(h - i));
    std::uint64_t isRoot = heads_[h] == 0 ? 1 : 0;
    std::uint64_t hu = upos_[h], hx = xpos_[h], hr = rel_[h], hw = lower_[h];
    std::uint64_t parentU = heads_[h] > 0 ? upos_[heads_[h]] : kNone;
    // Where the candidate's span lies: ending before the mark, starting after it, or
    // around it.
    std::uint64_t place = hi_[h] < i ? 1 : lo_[h] > i ? 2 : 3;
    std::uint64_t span = bucket(hi_[h] - lo_[h] + 1);
    std::uint64_t rankL = c.leftRank < 0 ? 9 : std::min(c.leftRank, 8);
    std::uint64_t rankR = c.rightRank < 0 ? 9 : std::min(c.rightRank, 8);
    std::uint64_t prevU = i > 1 ? upos_[i - 1] : kNone;
    std::uint64_t nextU = i < n_ ? upos_[i + 1] : kNone;
    std::uint64_t nextW = i < n_ ? lower_[i + 1] : kNone;
    std::uint64_t prevW = i > 1 ? lower_[i - 1] : kNone;
    // 1: the last word; 2: only marks follow
    std::uint64_t last = i == n_ ? 1 : lastWord_ <= i ? 2 : 0;
    std::uint64_t depth = bucket(depth_[h]);
    // The head of the mark before this one, and of its mate when it closes a pair.
    int prev = prevMark_[i];
    std::uint64_t prevSame = prev >= 1 && heads_[prev] == h ? 1 : 0;
    std::uint64_t prevForm = prev >= 1 ? form_[prev] : kNone;
    std::uint64_t mate = 0;
    int mt = mate_[i];
    if (mt > 0 && mt < i && heads_[mt] >= 0) {
      mate = heads_[mt] == h ? 1 : 2;
    } else if (mt > i) {
      mate = (h > i && h < mt) ? 3 : 4;
    } else if (mt == 0 && open_[i]) {
      mate = 5;  // an opening mark whose mate is missing
    }
    // Marks between the candidate and this mark.
    const int a = std::min(h, i), b = std::max(h, i);
    int between = b - a > 1 ? marksUpTo_[b - 1] - marksUpTo_[a] : 0;
    std::uint64_t betweenB = bucket(between);
    std::uint64_t k = 0;
    auto add = [&](FeatureKey key) { f.push_back(key.key()); };
    add(FeatureKey(++k)(m)(hu));
    add(FeatureKey(++k)(m)(hu)(side));
    add(FeatureKey(++k)(m)(hr)(side));
    add(FeatureKey(++k)(m)(hu)(hr)(side));
    add(FeatureKey(++k)(m)(hx)(side));
    add(FeatureKey(++k)(m)(side)(dist));
    add(FeatureKey(++k)(m)(hu)(side)(dist));
    add(FeatureKey(++k)(m)(isRoot));
    add(FeatureKey(++k)(m)(isRoot)(last));
    add(FeatureKey(++k)(m)(hu)(last));
    add(FeatureKey(++k)(m)(place)(side));
    add(FeatureKey(++k)(m)(place)(hr)(side));
    add(FeatureKey(++k)(m)(place)(hu)(side));
    add(FeatureKey(++k)(m)(span)(place));
    add(FeatureKey(++k)(m)(rankL)(rankR));
    add(FeatureKey(++k)(m)(rankL)(rankR)(hr));
    add(FeatureKey(++k)(m)(depth)(side));
    add(FeatureKey(++k)(m)(hw)(side));
    add(FeatureKey(++k)(m)(hw)(hr));
    add(FeatureKey(++k)(m)(parentU)(hr)(side));
    add(FeatureKey(++k)(m)(prevU)(hu)(side));
    add(FeatureKey(++k)(m)(nextU)(hu)(side));
    add(FeatureKey(++k)(m)(nextU)(hr)(place));
    add(FeatureKey(++k)(m)(prevU)(hr)(place));
    add(FeatureKey(++k)(m)(nextW)(hu)(side));
    add(FeatureKey(++k)(m)(prevW)(hu)(side));
    add(FeatureKey(++k)(m)(prevForm)(prevSame));
    add(FeatureKey(++k)(m)(prevForm)(prevSame)(hr));
    add(FeatureKey(++k)(m)(mate));
    add(FeatureKey(++k)(m)(mate)(hr)(side));
    add(FeatureKey(++k)(m)(betweenB)(side));
    add(FeatureKey(++k)(m)(betweenB)(hr));
    add(FeatureKey(++k)(hu)(hr)(side)(place));
    add(FeatureKey(++k)(m)(nextU)(prevU)(rankL)(rankR));
    add(FeatureKey(++k)(m)(last)(hr)(place));
  }

  // Features of moving word `i` to candidate `c`; `original` is the head the parser gave.
  void wordFeatures(int i, const Candidate& c, std::vector<std::uint64_t>& f) const {
    f.clear();
    int h = c.word;
    int was = original_[i];
    std::uint64_t p = h == was ? 1 : 0;
    std::uint64_t dir = h < i ? 1 : 2;
    std::uint64_t dist = bucket(std::abs(h - i));
    std::uint64_t wu = upos_[i], wx = xpos_[i], ww = lower_[i], wr = rel_[i], pr = prep_[i];
    std::uint64_t cu = upos_[h], cx = xpos_[h], cw = lower_[h], cr = rel_[h];
    std::uint64_t cpu = heads_[h] > 0 ? upos_[heads_[h]] : kNone;
    std::uint64_t isRoot = heads_[h] == 0 ? 1 : 0;
    // How the candidate stands to the parser's head.
    std::uint64_t kin = h == was                   ? 1
                        : heads_[was] == h         ? 2
                        : heads_[h] == was         ? 3
                        : heads_[h] == heads_[was] ? 4
                                                   : 5;
    int l = std::min(h, i), r = std::max(h, i);
    int run = between_[r - 1] - between_[l];
    std::uint64_t verbs = bucket(run % 1000), marks = bucket(run / 1000);
    std::uint64_t rankL = c.leftRank < 0 ? 9 : std::min(c.leftRank, 8);
    std::uint64_t rankR = c.rightRank < 0 ? 9 : std::min(c.rightRank, 8);
    std::uint64_t k = 100;
    auto add = [&](FeatureKey key) { f.push_back(key.key()); };
    add(FeatureKey(++k)(p)(wu)(wr));
    add(FeatureKey(++k)(p)(wu)(cu)(dir));
    add(FeatureKey(++k)(p)(wr)(kin));
    add(FeatureKey(++k)(wu)(cu)(dir)(kin));
    add(FeatureKey(++k)(wu)(cu)(dir)(dist));
    add(FeatureKey(++k)(wu)(cu)(cr)(dir));
    add(FeatureKey(++k)(wr)(cu)(cr));
    add(FeatureKey(++k)(wr)(cu)(dir)(p));
    add(FeatureKey(++k)(ww)(cu)(dir));
    add(FeatureKey(++k)(wu)(cw)(dir));
    add(FeatureKey(++k)(ww)(cw));
    add(FeatureKey(++k)(pr)(cu)(dir));
    add(FeatureKey(++k)(pr)(cw));
    add(FeatureKey(++k)(pr)(cu)(wu)(dist));
    add(FeatureKey(++k)(pr)(ww)(cu));
    add(FeatureKey(++k)(wu)(cu)(verbs)(dir));
    add(FeatureKey(++k)(wu)(cu)(marks)(dir));
    add(FeatureKey(++k)(wu)(rankL)(rankR)(p));
    add(FeatureKey(++k)(wr)(rankL)(rankR)(kin));
    add(FeatureKey(++k)(wu)(cu)(cpu)(dir));
    add(FeatureKey(++k)(wu)(isRoot)(cu)(p));
    add(FeatureKey(++k)(wx)(cx)(dir));
    add(FeatureKey(++k)(wx)(cx)(dir)(p));
    add(FeatureKey(++k)(wu)(wr)(cu)(kin)(dir));
    if (h == 0) {
      add(FeatureKey(++k)(wu)(wr)(upos_[root_]));
      add(FeatureKey(++k)(ww)(upos_[root_]));
      add(FeatureKey(++k)(wu)(rel_[root_])(upos_[root_]));
    }
  }

 private:
  // Whether an arc between `h` and `i` would cross an arc of the tree other than those of
  // `i` and `skip`.
  bool crosses(int h, int i, int skipA = 0, int skipB = 0) const {
    int l = std::min(h, i), r = std::max(h, i);
    for (int w = 1; w <= n_; ++w) {
      int g = heads_[w];
      if (g < 0 || w == i || w == skipA || w == skipB) continue;
      // An arc crosses when one of its ends lies strictly inside the span and the other
      // strictly outside it.
      bool wInside = l < w && w < r;
      bool gInside = l < g && g < r;
      bool wOutside = w < l || r < w;
      bool gOutside = g < l || r < g;
      if ((wInside && gOutside) || (gInside && wOutside)) return true;
    }
    return false;
  }

  void findMates(const Sentence& sentence) {
    mate_.assign(n_ + 1, 0);
    open_.assign(n_ + 1, false);
    std::vector<std::pair<std::string, int>> stack;
    for (int i = 1; i <= n_; ++i) {
      if (!movable_[i]) continue;
      std::string kind;
      Pairing p = pairingOf(sentence.words[i - 1].form, kind);
      if (p == Pairing::kNone) continue;
      bool closes = p == Pairing::kClose;
      if (p == Pairing::kEither) {
        closes =
            std::any_of(stack.begin(), stack.end(), [&](const auto& e) { return e.first == kind; });
      }
      if (!closes) {
        stack.emplace_back(kind, i);
        open_[i] = true;
        continue;
      }
      for (std::size_t k = stack.size(); k-- > 0;) {
        if (stack[k].first == kind) {
          mate_[i] = stack[k].second;
          mate_[stack[k].second] = i;
          stack.resize(k);
          break;
        }
      }
    }
  }

  int n_;
  std::vector<int> original_;  // the heads once the marks are detached
  int root_ = 0;               // the word on the root
  std::vector<int> heads_, depth_, lo_, hi_, mate_;
  std::vector<std::uint64_t> form_, lower_, upos_, xpos_, rel_, prep_;
  std::vector<int> between_;  // verbs (and 1000 per mark) up to each word
  std::vector<bool> movable_, open_;
  std::vector<int> prevMark_;       // the nearest mark before each word, 0 for none
  std::vector<int> marksUpTo_;      // marks among words 1..i
  int lastWord_ = 0;                // the last word that is not a mark, 0 for none
  std::vector<int> enter_, leave_;  // each word's turn in the walk of refresh()
  mutable std::vector<int> slot_;   // scratch of around(): -1 for every word between calls
};

float scoreOf(const PerceptronTrainer& t, const std::vector<std::uint64_t>& f) {
  float s = 0;
  t.score(f.data(), f.size(), &s);
  return s;
}

float scoreOf(const PerceptronModel& m, const std::vector<std::uint64_t>& f) {
  float s = 0;
  m.score(f.data(), f.size(), &s);
  return s;
}

// Re-attaches the marks of `pass` from left to right. With a trainer and gold heads it
// learns: each wrong choice moves weight towards the gold head's features, and the mark
// then takes its gold head. `covered` counts marks whose gold head was a candidate.
template <class Scorer>
void reviseMarks(TreePass& pass, const Scorer& scorer, PerceptronTrainer* trainer,
                 const std::vector<int>* gold, std::size_t* covered, std::size_t* marks) {
  std::vector<TreePass::Candidate> cands;
  std::vector<std::uint64_t> f, best, goldFeatures;
  for (int i = 1; i <= pass.size(); ++i) {
    if (!pass.movable(i)) continue;
    pass.candidates(i, cands);
    int goldHead = gold ? (*gold)[i] : -1;
    bool hasGold = std::any_of(cands.begin(), cands.end(),
                               [&](const TreePass::Candidate& c) { return c.word == goldHead; });
    if (marks) ++*marks;
    if (covered && hasGold) ++*covered;
    int chosen = -1;
    float top = 0;
    for (const TreePass::Candidate& c : cands) {
      pass.features(i, c, f);
      float s = scoreOf(scorer, f);
      if (chosen < 0 || s > top) {
        chosen = c.word;
        top = s;
        if (trainer) best = f;  // only learning needs the features again
      }
      if (trainer && c.word == goldHead) goldFeatures = f;
    }
    if (trainer) {
      if (hasGold && chosen != goldHead) {
        trainer->adjust(goldFeatures.data(), goldFeatures.size(), 0, 1.0f);
        trainer->adjust(best.data(), best.size(), 0, -1.0f);
      }
      trainer->tick();
      if (hasGold) chosen = goldHead;
    }
    pass.attach(i, chosen);
  }
}

// Revises the heads of the words of `pass` (marks detached) from right to left (measured
// a little better than left to right), each among the heads it can move to. With a trainer and gold
// heads it learns on the tree as it stands and leaves it unchanged.
template <class Scorer>
void reviseWords(TreePass& pass, const Scorer& scorer, float margin, PerceptronTrainer* trainer,
                 const std::vector<int>* gold) {
  std::vector<TreePass::Candidate> cands;
  std::vector<std::uint64_t> f, best, goldFeatures;
  for (int i = pass.size(); i >= 1; --i) {
    if (pass.movable(i) || pass.head(i) <= 0) continue;
    pass.wordCandidates(i, cands);
    if (cands.size() < 2) continue;
    int goldHead = gold ? (*gold)[i] : -1;
    bool hasGold = std::any_of(cands.begin(), cands.end(),
                               [&](const TreePass::Candidate& c) { return c.word == goldHead; });
    if (trainer && !hasGold) continue;
    int chosen = -1;
    float top = 0, present = 0;
    for (const TreePass::Candidate& c : cands) {
      pass.wordFeatures(i, c, f);
      float s = scoreOf(scorer, f);
      if (chosen < 0 || s > top) {
        chosen = c.word;
        top = s;
        if (trainer) best = f;  // only learning needs the features again
      }
      if (trainer && c.word == goldHead) goldFeatures = f;
      if (c.word == pass.head(i)) present = s;
    }
    if (trainer) {
      if (chosen != goldHead) {
        trainer->adjust(goldFeatures.data(), goldFeatures.size(), 0, 1.0f);
        trainer->adjust(best.data(), best.size(), 0, -1.0f);
      }
      trainer->tick();
    } else if (chosen != pass.head(i) && top - present > margin) {
      pass.move(i, chosen);
    }
  }
}

// Writes the revised heads. A word that took the root's place is the root, and the word
// it displaced gets the unspecified relation until relations are decided again.
void apply(const TreePass& pass, Sentence& sentence) {
  for (int i = 1; i <= pass.size(); ++i) {
    Word& word = sentence.words[i - 1];
    int head = pass.head(i);
    if (head == 0 && word.head != 0) word.deprel = "root";
    if (head != 0 && word.head == 0) word.deprel = "dep";
    word.head = head;
  }
}

std::vector<int> headsOf(const Sentence& s) {
  std::vector<int> heads(s.words.size() + 1, 0);
  for (std::size_t i = 0; i < s.words.size(); ++i) heads[i + 1] = s.words[i].head;
  return heads;
}

}  // namespace

bool isTree(const Sentence& sentence) {
  int n = static_cast<int>(sentence.words.size());
  int roots = 0;
  for (const Word& w : sentence.words) {
    if (w.head < 0 || w.head > n) return false;
    if (w.head == 0) ++roots;
  }
  if (roots != 1) return false;
  // 0: not seen, 1: on the current path, 2: reaches the root.
  std::vector<char> state(n + 1, 0);
  state[0] = 2;
  std::vector<int> path;
  for (int i = 1; i <= n; ++i) {
    int a = i;
    path.clear();
    while (state[a] == 0) {
      state[a] = 1;
      path.push_back(a);
      a = sentence.words[a - 1].head;
    }
    if (state[a] == 1) return false;
    for (int p : path) state[p] = 2;
  }
  return true;
}

void TreeReviser::train(const std::vector<Sentence>& train,
                        const std::vector<Sentence>* trainParsed, const std::vector<Sentence>* dev,
                        const std::vector<Sentence>* devParsed, const ReviserOptions& options,
                        const TrainingLog& log) {
  *this = TreeReviser();
  std::vector<std::size_t> order, parsedOrder;
  for (std::size_t i = 0; i < train.size(); ++i) {
    if (!isTree(train[i])) continue;
    order.push_back(i);
    if (trainParsed && i < trainParsed->size() && isTree((*trainParsed)[i]) &&
        (*trainParsed)[i].words.size() == train[i].words.size())
      parsedOrder.push_back(i);
  }
  bool scored = dev && devParsed && dev->size() == devParsed->size();
  std::uint64_t random = options.seed * 0x9E3779B97F4A7C15ULL + 1;
  auto shuffle = [&](std::vector<std::size_t>& items) {
    for (std::size_t k = items.size(); k > 1; --k) {
      random = FeatureKey::mix(random + k);
      std::swap(items[k - 1], items[random % k]);
    }
  };
  // The dev score of the reviser as it stands, and how often a mark's gold head is among
  // its candidates.
  auto score = [&](double& uas, double& before, double& coverage) {
    std::size_t right = 0, rightBefore = 0, words = 0, covered = 0, marks = 0;
    for (std::size_t s = 0; s < dev->size(); ++s) {
      const Sentence& gold = (*dev)[s];
      Sentence revised = (*devParsed)[s];
      if (revised.words.size() != gold.words.size()) continue;
      if (isTree(revised)) {
        TreePass pass(revised);
        std::vector<int> goldHeads = headsOf(gold);
        pass.detach();
        if (hasWords_) reviseWords(pass, words_, margin_, nullptr, nullptr);
        reviseMarks(pass, marks_, nullptr, &goldHeads, &covered, &marks);
        apply(pass, revised);
      }
      for (std::size_t i = 0; i < gold.words.size(); ++i) {
        right += revised.words[i].head == gold.words[i].head;
        rightBefore += (*devParsed)[s].words[i].head == gold.words[i].head;
        ++words;
      }
    }
    uas = words ? 100.0 * right / words : 0;
    before = words ? 100.0 * rightBefore / words : 0;
    coverage = marks ? 100.0 * covered / marks : 0;
  };

  // Marks: learnt on gold trees.
  PerceptronTrainer markTrainer(1);
  double bestScore = -1;
  PerceptronModel best;
  for (int epoch = 1; epoch <= options.epochs; ++epoch) {
    shuffle(order);
    for (std::size_t index : order) {
      TreePass pass(train[index]);
      std::vector<int> gold = headsOf(train[index]);
      pass.detach();
      reviseMarks(pass, markTrainer, &markTrainer, &gold, nullptr, nullptr);
    }
    marks_ = markTrainer.averaged();
    trained_ = true;
    if (!scored) continue;
    double uas = 0, before = 0, coverage = 0;
    score(uas, before, coverage);
    if (log) {
      log("reviser, marks, epoch " + std::to_string(epoch) + ": dev UAS " + twoPlaces(uas) +
          " (parser " + twoPlaces(before) + "; gold head of " + twoPlaces(coverage) +
          " % of the marks among their candidates)");
    }
    if (uas > bestScore) {
      bestScore = uas;
      best = marks_;
    }
  }
  if (scored && bestScore >= 0) marks_ = best;
  if (parsedOrder.empty() || options.wordEpochs <= 0) return;

  // Words: learnt on the parser's trees, so that it learns the parser's mistakes.
  PerceptronTrainer wordTrainer(1);
  bestScore = -1;
  hasWords_ = true;
  float bestMargin = kDefaultMargin;
  for (int epoch = 1; epoch <= options.wordEpochs; ++epoch) {
    shuffle(parsedOrder);
    for (std::size_t index : parsedOrder) {
      TreePass pass((*trainParsed)[index]);
      std::vector<int> gold = headsOf(train[index]);
      pass.detach();
      reviseWords(pass, wordTrainer, 0.0f, &wordTrainer, &gold);
    }
    words_ = wordTrainer.averaged();
    if (!scored) continue;
    // A word moves only when its best head beats its present one by more than a margin,
    // chosen on dev with the epoch.
    std::string line;
    for (float margin : {0.0f, 2.0f, 4.0f, 6.0f, 8.0f, 11.0f, 16.0f, 24.0f}) {
      margin_ = margin;
      double uas = 0, before = 0, coverage = 0;
      score(uas, before, coverage);
      line.append(" ").append(twoPlaces(uas)).append(" (margin ");
      line.append(twoPlaces(margin)).append(")");
      if (uas > bestScore) {
        bestScore = uas;
        best = words_;
        bestMargin = margin;
      }
    }
    if (log) log("reviser, words, epoch " + std::to_string(epoch) + ": dev UAS" + line);
  }
  margin_ = bestMargin;
  if (scored) {
    // Kept only when it improves on the marks alone.
    double marksOnly = 0, before = 0, coverage = 0;
    hasWords_ = false;
    score(marksOnly, before, coverage);
    hasWords_ = bestScore > marksOnly;
    words_ = hasWords_ ? best : PerceptronModel();
  }
}

void TreeReviser::revise(Sentence& sentence) const {
  if (!trained_ || sentence.words.empty() || !isTree(sentence)) return;
  TreePass pass(sentence);
  pass.detach();
  if (hasWords_) reviseWords(pass, words_, margin_, nullptr, nullptr);
  reviseMarks(pass, marks_, nullptr, nullptr, nullptr, nullptr);
  apply(pass, sentence);
}

void TreeReviser::save(ByteWriter& out) const {
  out.u8(kHasMarks | (hasWords_ ? kHasWords : 0));
  marks_.save(out);
  if (hasWords_) {
    out.f32(margin_);
    words_.save(out);
  }
}

bool TreeReviser::load(ByteReader& in) {
  *this = TreeReviser();
  std::uint8_t stages = in.u8();
  if (!in.ok() || (stages & ~(kHasMarks | kHasWords)) || !(stages & kHasMarks) ||
      !marks_.load(in) || marks_.classes() != 1) {
    in.fail();
    return false;
  }
  if (stages & kHasWords) {
    margin_ = in.f32();
    if (!(margin_ >= 0 && margin_ < 1e6f) || !words_.load(in) || words_.classes() != 1) {
      in.fail();
      return false;
    }
    hasWords_ = true;
  }
  trained_ = true;
  return true;
}

}  // namespace lemvara::engine
