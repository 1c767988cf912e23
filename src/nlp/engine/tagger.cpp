/*
 * Tags each word with a joint class (universal tag, language-specific tag and features) chosen
 * left to right by an averaged perceptron over hashed features of the word, its neighbours and the
 * classes already chosen. Training collects the classes, a dictionary that limits frequent forms
 * to the classes they had, and ambiguity classes of lowercase forms. `infos` computes each word's
 * hashes once per sentence, and `decode` serves both tagging and training. An optional second pass
 * also sees the first pass's classes on both sides, learnt from cross-fold output, and an optional
 * universal-tag perceptron steers the choice among the allowed classes. `save` and `load` write
 * the tables, the models and marked optional parts in a fixed order.
 */
#include "nlp/engine/tagger.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "core/encoding.h"
#include "nlp/engine/char_info.h"

namespace lemvara::engine {

// Shuffles in place with a Fisher–Yates pass driven by a mixed 64-bit state; `state` is advanced
// and handed back to the caller, so successive epochs of one pass get different orders that repeat
// exactly for the same seed.
void shuffleOrder(std::vector<std::size_t>& order, std::uint64_t& state) {
  for (std::size_t i = order.size(); i > 1; --i) {
    state = FeatureKey::mix(state + 0x9E3779B97F4A7C15ULL);
    std::swap(order[i - 1], order[state % i]);
  }
}

namespace {

// Template ids start at 1 and each value goes into the keys of its template's features, so
// reordering or inserting ids gives the same features different keys from those a trained model
// holds.
enum Template : std::uint64_t {
  kBias = 1,
  kLower,
  kForm,
  kSuffix,
  kPrefix,
  kShape,
  kFlags,
  kLowerM1,
  kLowerM2,
  kLowerP1,
  kLowerP2,
  kSuffixM1,
  kSuffixP1,
  kShapeP1,
  kShapeM1,
  kTagM1,
  kTagM2M1,
  kTagM1Lower,
  kAmb,
  kAmbP1,
  kAmbP2,
  kAmbP1Lower,
  kTagM1AmbP1,
  kLowerM1Lower,
  kLowerLowerP1,
  kTagM1Suffix,
  kAmbM1,
  kAmbP1AmbP2,
  kFlagsShapeFirst,
  kFirst,
  kFirstP1,
  kFirstP2,
  kFirstP1P2,
  kTagM1FirstP1,
  kFirstP1Lower,
  kFirstLower,
  kFirstClass,
  kUnknownCaseSuffix,
  kUnknownPrefix5,
  kUnknownCaseContext,
  kUnknownCaseTagM1,
  kCaseTitleShare,
  kUnknownCaseLowerP1,
  kLex,
  kLexCase,
  kLexSuffix,
  kLexTagM1,
  kLexM1,
  kLexP1,
  kUnknownLexCase,
  kUnknownLexCaseTagM1,
  kUnknownLexContext,
  kLexParts,
  kLexListCase,
};

// Lexicon features (bits of TaggerOptions::lexiconFeatures).
enum LexiconFeature : std::uint32_t {
  kLexWord = 1,          // the word's class
  kLexWordCase = 2,      // its class with its capitals
  kLexWordSuffix = 4,    // its class with its 3-letter ending
  kLexWordTagM1 = 8,     // its class with the previous tag
  kLexNeighbours = 16,   // the classes of the words on either side
  // kLexUnknown adds lexicon features in `uposFeatures`; kLexOnlyUnknown limits those in
  // `features` to words missing from the ambiguity table, that is, words whose lowercase form
  // training saw fewer than twice.
  kLexUnknown = 32,      // for the universal-tag perceptron, words training hardly saw
  kLexOnlyUnknown = 64,  // the features above for such words only
  kLexSplit = 128,       // the parts of speech and the word list's capitals apart
};

// kStart fills positions before the sentence, kEnd positions after it, and kUnknown marks a word
// with no ambiguity class.
constexpr std::uint64_t kStart = 0x5354415254ULL;  // beyond the sentence's ends
constexpr std::uint64_t kEnd = 0x454E44ULL;
constexpr std::uint64_t kUnknown = 0x554E4BULL;

}  // namespace

// Everything the feature functions need about a word, computed once per sentence so the per-word
// feature code only combines hashes.
struct Tagger::TokenInfo {
  std::string form;
  // amb stays kUnknown when the lowercase form is not in the ambiguity table.
  std::uint64_t formH = 0, lowerH = 0, shapeH = 0, amb = kUnknown;
  std::uint64_t prefix[4] = {}, suffix[5] = {};
  std::uint64_t flags = 0;
  std::uint64_t prefix5 = 0;
  // Bit 0 is all capitals, bit 1 a capital first letter and bit 2 the first word, so the value is
  // 0 to 7.
  std::uint64_t caseState = 0;   // capital first letter, all capitals, first in the sentence
  std::uint64_t titleShare = 0;  // how many of the sentence's words begin with a capital, 0-3
  std::uint64_t lex = 0;         // the lexicon's class of the word
};

std::vector<Tagger::TokenInfo> Tagger::infos(const Sentence& sentence) const {
  std::vector<TokenInfo> out(sentence.words.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    TokenInfo& t = out[i];
    t.form = sentence.words[i].form;
    // The prefix, suffix and lowercase hashes come from the lowercased code points, so capitals
    // reach the features only through the form, the shape and the flags.
    std::u32string form = toU32(t.form);
    std::u32string lower = lowerText(form);
    t.formH = hashText(form);
    t.lowerH = hashText(lower);
    t.shapeH = hashText(wordShape(form));
    // prefix[k] hashes the first k+1 letters with seed k, but only when the word is longer than
    // that; otherwise it takes the whole lowercase hash. For "cat", prefix[0] is "c", prefix[1] is
    // "ca", and prefix[2] and prefix[3] are the word itself.
    for (int k = 0; k < 4; ++k) {
      t.prefix[k] = lower.size() > static_cast<std::size_t>(k + 1)
                        ? hashText(std::u32string_view(lower).substr(0, k + 1), k)
                        : t.lowerH;
    }
    // Suffixes use seeds 7 to 11, so a one-letter prefix and a one-letter suffix of the same
    // letter hash apart. For "cat", suffix[0] is "t", suffix[1] is "at", and suffix[2], the
    // three-letter ending used as context elsewhere, is the word itself.
    for (int k = 0; k < 5; ++k) {
      t.suffix[k] = lower.size() > static_cast<std::size_t>(k + 1)
                        ? hashText(std::u32string_view(lower).substr(lower.size() - k - 1), 7 + k)
                        : t.lowerH;
    }
    // allUpper starts true for any non-empty form and only a letter that is not a capital clears
    // it, so a form with no letters, such as "42", counts as all capitals, while an empty form
    // does not.
    bool digit = false, hyphen = false, upper = false, allUpper = !form.empty(), period = false;
    for (char32_t c : form) {
      digit |= isDigitChar(c);
      hyphen |= c == U'-';
      period |= c == U'.';
      bool up = isUpperChar(c);
      upper |= up;
      allUpper &= up || !isLetterChar(c);
    }
    // Bits: 0 digit, 1 hyphen, 2 any capital, 3 all capitals, 4 period, 5 capital first letter, 6
    // first word of the sentence.
    t.flags = digit | hyphen << 1 | upper << 2 | allUpper << 3 | period << 4 |
              (!form.empty() && isUpperChar(form[0])) << 5 | (i == 0) << 6;
    // Only words of six or more letters get their own five-letter prefix; shorter ones reuse their
    // lowercase hash.
    t.prefix5 = lower.size() > 5 ? hashText(std::u32string_view(lower).substr(0, 5), 20) : t.lowerH;
    // Takes bits 3 and 5 of flags into bits 0 and 1 and adds the first-word bit.
    t.caseState = (t.flags >> 3 & 1) | (t.flags >> 5 & 1) << 1 | (i == 0) << 2;
    std::string lowerUtf8 = toUtf8(lower);
    // The ambiguity table and the lexicon are looked up by the lowercase form, whereas the
    // dictionary in `allowed` uses the exact form.
    auto found = ambiguity_.find(lowerUtf8);
    if (found != ambiguity_.end()) t.amb = found->second;
    if (lexicon_) t.lex = lexicon_->classOf(t.lowerH, lowerUtf8);
  }
  // Only words that begin with a letter count towards the capital share.
  std::size_t words = 0, capitals = 0;
  for (const TokenInfo& t : out) {
    std::u32string form = toU32(t.form);
    if (form.empty() || !isLetterChar(form[0])) continue;
    ++words;
    capitals += isUpperChar(form[0]);
  }
  // Under 30% capitals gives 1, under 60% gives 2, and anything else gives 3; 0 means no word
  // starts with a letter. For 10 such words with 4 capitals, 40 < 30 fails and 40 < 60 holds, so
  // the share is 2.
  std::uint64_t share = words == 0                  ? 0
                        : capitals * 10 < words * 3 ? 1
                        : capitals * 10 < words * 6 ? 2
                                                    : 3;
  for (TokenInfo& t : out) t.titleShare = share;
  return out;
}

void Tagger::features(const std::vector<TokenInfo>& tokens, std::size_t i,
                      const std::vector<int>& chosen, const std::vector<int>* first,
                      std::vector<std::uint64_t>& out) const {
  // `out` is refilled from empty here; `uposFeatures` appends after it, and `decode` relies on
  // these features coming first.
  out.clear();
  const TokenInfo& t = tokens[i];
  // Reads a field of the token k places away. Every call here passes kEnd, so positions before the
  // sentence give kStart and positions after it give kEnd.
  auto at = [&](std::ptrdiff_t k, auto field, std::uint64_t beyond) {
    std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + k;
    if (j < 0) return beyond == kEnd ? kStart : beyond;
    if (j >= static_cast<std::ptrdiff_t>(tokens.size())) return kEnd;
    return field(tokens[j]);
  };
  auto lower = [](const TokenInfo& x) { return x.lowerH; };
  auto shape = [](const TokenInfo& x) { return x.shapeH; };
  auto amb = [](const TokenInfo& x) { return x.amb; };
  auto suffix3 = [](const TokenInfo& x) { return x.suffix[2]; };
  // The history is the xpos hash of classes already chosen for earlier words (only chosen[0..i-1]
  // are set at this point), so joint classes that share a language-specific tag give the same
  // history.
  std::uint64_t tagM1 = i >= 1 ? classXpos_[chosen[i - 1]] : kStart;
  std::uint64_t tagM2 = i >= 2 ? classXpos_[chosen[i - 2]] : kStart;
  std::uint64_t lowerM1 = at(-1, lower, kEnd), lowerP1 = at(1, lower, kEnd);
  std::uint64_t ambP1 = at(1, amb, kEnd), ambP2 = at(2, amb, kEnd);

  out.push_back(FeatureKey(kBias).key());
  out.push_back(FeatureKey(kLower)(t.lowerH).key());
  out.push_back(FeatureKey(kForm)(t.formH).key());
  // The length k goes into each prefix and suffix key, so for a short word, where several lengths
  // share the lowercase hash, they still give separate features.
  for (int k = 0; k < 5; ++k) out.push_back(FeatureKey(kSuffix)(k)(t.suffix[k]).key());
  for (int k = 0; k < 4; ++k) out.push_back(FeatureKey(kPrefix)(k)(t.prefix[k]).key());
  out.push_back(FeatureKey(kShape)(t.shapeH).key());
  out.push_back(FeatureKey(kFlags)(t.flags).key());
  out.push_back(FeatureKey(kFlagsShapeFirst)(t.flags)(t.shapeH).key());
  out.push_back(FeatureKey(kLowerM1)(lowerM1).key());
  out.push_back(FeatureKey(kLowerM2)(at(-2, lower, kEnd)).key());
  out.push_back(FeatureKey(kLowerP1)(lowerP1).key());
  out.push_back(FeatureKey(kLowerP2)(at(2, lower, kEnd)).key());
  out.push_back(FeatureKey(kSuffixM1)(at(-1, suffix3, kEnd)).key());
  out.push_back(FeatureKey(kSuffixP1)(at(1, suffix3, kEnd)).key());
  out.push_back(FeatureKey(kShapeP1)(at(1, shape, kEnd)).key());
  out.push_back(FeatureKey(kShapeM1)(at(-1, shape, kEnd)).key());
  out.push_back(FeatureKey(kTagM1)(tagM1).key());
  out.push_back(FeatureKey(kTagM2M1)(tagM2)(tagM1).key());
  out.push_back(FeatureKey(kTagM1Lower)(tagM1)(t.lowerH).key());
  out.push_back(FeatureKey(kTagM1Suffix)(tagM1)(t.suffix[2]).key());
  out.push_back(FeatureKey(kAmb)(t.amb).key());
  out.push_back(FeatureKey(kAmbM1)(at(-1, amb, kEnd)).key());
  out.push_back(FeatureKey(kAmbP1)(ambP1).key());
  out.push_back(FeatureKey(kAmbP2)(ambP2).key());
  out.push_back(FeatureKey(kAmbP1AmbP2)(ambP1)(ambP2).key());
  out.push_back(FeatureKey(kAmbP1Lower)(ambP1)(t.lowerH).key());
  out.push_back(FeatureKey(kTagM1AmbP1)(tagM1)(ambP1).key());
  out.push_back(FeatureKey(kLowerM1Lower)(lowerM1)(t.lowerH).key());
  out.push_back(FeatureKey(kLowerLowerP1)(t.lowerH)(lowerP1).key());
  std::uint32_t lx = lexiconFeatures_;
  // Lexicon features need a lexicon, and with kLexOnlyUnknown they go only to words missing from
  // the ambiguity table.
  if (lexicon_ && (!(lx & kLexOnlyUnknown) || t.amb == kUnknown)) {
    auto lex = [](const TokenInfo& x) { return x.lex; };
    if (lx & kLexWord) out.push_back(FeatureKey(kLex)(t.lex).key());
    if (lx & kLexWordCase) out.push_back(FeatureKey(kLexCase)(t.lex)(t.caseState).key());
    if (lx & kLexWordSuffix) out.push_back(FeatureKey(kLexSuffix)(t.lex)(t.suffix[2]).key());
    if (lx & kLexWordTagM1) out.push_back(FeatureKey(kLexTagM1)(t.lex)(tagM1).key());
    if (lx & kLexNeighbours) {
      out.push_back(FeatureKey(kLexM1)(at(-1, lex, kEnd)).key());
      out.push_back(FeatureKey(kLexP1)(at(1, lex, kEnd)).key());
    }
    if (lx & kLexSplit) {
      // The masks split the lexicon class into its parts of speech and its capitals, each giving a
      // feature of its own.
      out.push_back(FeatureKey(kLexParts)(t.lex & Lexicon::kPartsMask).key());
      out.push_back(FeatureKey(kLexListCase)(t.lex & Lexicon::kCaseMask)(t.caseState).key());
    }
  }
  // Single-pass tagging and the first pass stop here; in the second pass `first` holds a
  // first-pass class for every word of the sentence.
  if (!first) return;
  // The second pass sees the first pass's classes on both sides.
  auto firstTag = [&](std::ptrdiff_t k) {
    std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + k;
    if (j < 0) return kStart;
    if (j >= static_cast<std::ptrdiff_t>(tokens.size())) return kEnd;
    return classXpos_[(*first)[j]];
  };
  // f0 is the word's own first-pass class, and f1 and f2 look ahead to words the left-to-right
  // history cannot reach yet.
  std::uint64_t f0 = firstTag(0), f1 = firstTag(1), f2 = firstTag(2);
  out.push_back(FeatureKey(kFirst)(f0).key());
  out.push_back(FeatureKey(kFirstP1)(f1).key());
  out.push_back(FeatureKey(kFirstP2)(f2).key());
  out.push_back(FeatureKey(kFirstP1P2)(f1)(f2).key());
  out.push_back(FeatureKey(kTagM1FirstP1)(tagM1)(f1).key());
  out.push_back(FeatureKey(kFirstP1Lower)(f1)(t.lowerH).key());
  out.push_back(FeatureKey(kFirstLower)(f0)(t.lowerH).key());
  // The raw class index, not its xpos hash, so the whole first-pass class, universal tag and
  // features included, is also a feature.
  out.push_back(FeatureKey(kFirstClass)(static_cast<std::uint64_t>((*first)[i])).key());
}

void Tagger::uposFeatures(const std::vector<TokenInfo>& tokens, std::size_t i,
                          const std::vector<int>& chosen, std::vector<std::uint64_t>& out) const {
  // Appends instead of clearing, so the universal-tag perceptron sees the joint features as well
  // as these.
  const TokenInfo& t = tokens[i];
  // This feature goes to every word; the rest go only to words without an ambiguity class.
  out.push_back(FeatureKey(kCaseTitleShare)(t.caseState)(t.titleShare).key());
  if (t.amb != kUnknown) return;
  // Words the training data hardly knows: their ending, beginning and capitals say most.
  auto caseAt = [&](std::ptrdiff_t k) {
    std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + k;
    if (j < 0) return kStart;
    if (j >= static_cast<std::ptrdiff_t>(tokens.size())) return kEnd;
    return tokens[j].caseState;
  };
  std::uint64_t tagM1 = i >= 1 ? classXpos_[chosen[i - 1]] : kStart;
  std::uint64_t lowerP1 = i + 1 < tokens.size() ? tokens[i + 1].lowerH : kEnd;
  for (int k = 0; k < 5; ++k)
    out.push_back(FeatureKey(kUnknownCaseSuffix)(k)(t.caseState)(t.suffix[k]).key());
  out.push_back(FeatureKey(kUnknownPrefix5)(t.prefix5).key());
  out.push_back(FeatureKey(kUnknownCaseContext)(caseAt(-1))(t.caseState)(caseAt(1)).key());
  out.push_back(FeatureKey(kUnknownCaseTagM1)(t.caseState)(tagM1).key());
  out.push_back(FeatureKey(kUnknownCaseLowerP1)(t.caseState)(lowerP1).key());
  if (lexicon_ && (lexiconFeatures_ & kLexUnknown)) {
    auto lexAt = [&](std::ptrdiff_t k) {
      std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + k;
      if (j < 0) return kStart;
      if (j >= static_cast<std::ptrdiff_t>(tokens.size())) return kEnd;
      return tokens[j].lex;
    };
    out.push_back(FeatureKey(kUnknownLexCase)(t.lex)(t.caseState).key());
    out.push_back(FeatureKey(kUnknownLexCaseTagM1)(t.lex)(t.caseState)(tagM1).key());
    out.push_back(FeatureKey(kUnknownLexContext)(lexAt(-1))(t.lex)(lexAt(1)).key());
  }
}

// Returns null for a form not in the dictionary, and such a word may then take any class. The
// lookup is by exact form, capitals included.
const std::vector<std::uint16_t>* Tagger::allowed(const TokenInfo& token) const {
  auto found = dictionary_.find(token.form);
  return found == dictionary_.end() ? nullptr : &found->second;
}

template <class Scorer, class UposScorer>
void Tagger::decode(const std::vector<TokenInfo>& tokens, const Scorer& scorer,
                    const UposScorer* uposScorer, const std::vector<int>* first,
                    std::vector<int>& chosen, const std::vector<int>* gold,
                    PerceptronTrainer* trainer, PerceptronTrainer* uposTrainer) const {
  // chosen starts as zeros and is filled left to right, so the features of word i read only the
  // entries before i.
  chosen.assign(tokens.size(), 0);
  std::vector<std::uint64_t> feats;
  std::vector<float> scores(classes_.size());
  std::vector<float> uposScores(uposScorer ? uposTags_.size() : 0);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    features(tokens, i, chosen, first, feats);
    std::fill(scores.begin(), scores.end(), 0.0f);
    scorer.score(feats.data(), feats.size(), scores.data());
    // Anything appended after this point is for the universal-tag perceptron only; the joint
    // trainer is updated with just the first `shared` features.
    std::size_t shared = feats.size();  // the joint classes' features
    if (uposScorer) uposFeatures(tokens, i, chosen, feats);
    const std::vector<std::uint16_t>* list = allowed(tokens[i]);
    // With a dictionary entry, the best of the listed classes wins, and a tie keeps the one listed
    // first (lists are in increasing class id). Without an entry, the first highest score over all
    // classes wins.
    int best = -1;
    if (list) {
      for (std::uint16_t c : *list) {
        if (best < 0 || scores[c] > scores[best]) best = c;
      }
    } else {
      best = static_cast<int>(std::max_element(scores.begin(), scores.end()) - scores.begin());
    }
    int choice = best;
    int upos = -1;
    // The universal-tag perceptron picks a tag from its own scores, and the choice becomes the
    // best-scoring allowed class with that tag.
    if (uposScorer) {
      std::fill(uposScores.begin(), uposScores.end(), 0.0f);
      uposScorer->score(feats.data(), feats.size(), uposScores.data());
      upos = static_cast<int>(std::max_element(uposScores.begin(), uposScores.end()) -
                              uposScores.begin());
      // The best joint class of that universal tag; the best class overall when the word's
      // classes have none of it.
      int within = -1;
      auto consider = [&](int c) {
        if (classUpos_[c] == upos && (within < 0 || scores[c] > scores[within])) within = c;
      };
      if (list) {
        for (std::uint16_t c : *list) consider(c);
      } else {
        for (int c = 0; c < static_cast<int>(classes_.size()); ++c) consider(c);
      }
      if (within >= 0) choice = within;
    }
    // The joint trainer is corrected against `best`, its own pick, not the steered `choice`. Both
    // trainers tick for every word, whether or not it was a mistake.
    if (trainer) {
      int right = (*gold)[i];
      if (best != right) trainer->update(feats.data(), shared, right, best);
      trainer->tick();
      if (uposTrainer) {
        // The right universal tag is the one of the gold joint class.
        int rightUpos = classUpos_[right];
        if (upos != rightUpos) uposTrainer->update(feats.data(), feats.size(), rightUpos, upos);
        uposTrainer->tick();
      }
    }
    chosen[i] = choice;  // later words learn from the chosen context, as when tagging
  }
}

// Derives the universal tags from the first column of the class strings, in order of first
// appearance. For the classes NOUN/NN, VERB/VB and NOUN/NNS, the tags are NOUN and VERB and
// classUpos_ is 0, 1, 0. `load` rebuilds this from classes_ rather than storing it.
void Tagger::indexUpos() {
  classUpos_.clear();
  uposTags_.clear();
  std::map<std::string, int> index;
  for (const std::string& c : classes_) {
    std::string upos = c.substr(0, c.find('\t'));
    auto [it, added] = index.emplace(upos, static_cast<int>(uposTags_.size()));
    if (added) uposTags_.push_back(upos);
    classUpos_.push_back(it->second);
  }
}

void Tagger::train(const std::vector<Sentence>& train, const std::vector<Sentence>* dev,
                   const TaggerOptions& options, const TrainingLog& log) {
  classes_.clear();
  dictionary_.clear();
  ambiguity_.clear();
  // An empty lexicon counts as none, and its feature bits are dropped with it.
  lexicon_ = options.lexicon && !options.lexicon->empty() ? options.lexicon : nullptr;
  lexiconFeatures_ = lexicon_ ? options.lexiconFeatures : 0;
  std::map<std::string, int> classIndex;
  // A class is the upos, xpos and feats columns joined by tabs; class ids follow the order of
  // first appearance in the training data.
  auto classOf = [](const Word& w) { return w.upos + "\t" + w.xpos + "\t" + w.feats; };
  std::map<std::string, std::map<int, int>> formClasses;
  std::map<std::string, std::map<std::string, int>> lowerTags;
  for (const Sentence& s : train) {
    for (const Word& w : s.words) {
      auto [it, added] = classIndex.emplace(classOf(w), static_cast<int>(classes_.size()));
      if (added) classes_.push_back(it->first);
      // Counts per exact form feed the dictionary, and counts of xpos per lowercase form feed the
      // ambiguity classes.
      ++formClasses[w.form][it->second];
      ++lowerTags[toUtf8(lowerText(toU32(w.form)))][w.xpos];
    }
  }
  classXpos_.clear();
  for (const std::string& c : classes_) {
    std::size_t a = c.find('\t'), b = c.find('\t', a + 1);
    // The xpos column of each class, hashed with seed 99; the features use these values as tag
    // history.
    classXpos_.push_back(hashText(c.substr(a + 1, b - a - 1), 99));
  }
  indexUpos();
  upos_ = PerceptronModel();
  for (const auto& [form, counts] : formClasses) {
    int total = 0;
    for (const auto& [c, n] : counts) total += n;
    // A form enters the dictionary only when the minimum is positive and the form was seen at
    // least that often, and its list holds every class it had. With a minimum of 0 there is no
    // dictionary at all.
    if (options.dictionaryMinCount <= 0 || total < options.dictionaryMinCount) continue;
    std::vector<std::uint16_t>& list = dictionary_[form];
    for (const auto& [c, n] : counts) list.push_back(static_cast<std::uint16_t>(c));
  }
  for (const auto& [lower, tags] : lowerTags) {
    int total = 0;
    std::string set;
    for (const auto& [tag, n] : tags) {
      total += n;
      set += tag + " ";
    }
    // A lowercase form seen at least twice gets the hash of its sorted, space-joined xpos set, so
    // forms with the same tags share a class. For "run" seen 3 times as NN and 5 as VB, the set is
    // "NN VB ".
    if (total >= 2) ambiguity_[lower] = hashText(set, 5);
  }

  std::vector<std::vector<TokenInfo>> trainInfos;
  std::vector<std::vector<int>> trainGold;
  for (const Sentence& s : train) {
    trainInfos.push_back(infos(s));
    std::vector<int> gold;
    for (const Word& w : s.words) gold.push_back(classIndex[classOf(w)]);
    trainGold.push_back(std::move(gold));
  }
  // Two passes need at least two folds and at least as many sentences as folds, so no fold is
  // empty.
  bool twoPasses =
      options.secondPassFolds >= 2 && static_cast<int>(train.size()) >= options.secondPassFolds;
  // The universal-tag perceptron goes with the last pass.
  Pass pass{&trainInfos,
            &trainGold,
            nullptr,
            dev,
            options.epochs,
            options.seed,
            options.uposModel && !twoPasses};
  // second_ has to be empty before the first pass, because that pass's dev scoring calls `tag`,
  // which runs a second pass whenever second_ has classes.
  second_ = PerceptronModel();
  // Without two passes, this pass also trains the universal-tag perceptron and is the whole model.
  model_ = trainPass(pass, "tagger", log, &upos_);
  if (!twoPasses) return;
  // The second pass learns from first-pass classes that a tagger trained without the
  // sentence chose, as the first pass will choose them for new text.
  int folds = options.secondPassFolds;
  std::vector<std::vector<int>> firstClasses(train.size());
  PerceptronModel full = std::move(model_);
  for (int fold = 0; fold < folds; ++fold) {
    std::vector<std::vector<TokenInfo>> restInfos;
    std::vector<std::vector<int>> restGold;
    for (std::size_t k = 0; k < train.size(); ++k) {
      // Sentence k belongs to fold k % folds. Each fold model learns only from the other folds,
      // with its own seed and epoch count and without dev scoring or a log.
      if (static_cast<int>(k % folds) == fold) continue;
      restInfos.push_back(trainInfos[k]);
      restGold.push_back(trainGold[k]);
    }
    Pass foldPass{&restInfos,         &restGold,           nullptr, nullptr,
                  options.foldEpochs, options.seed + fold, false};
    model_ = trainPass(foldPass, "", {});
    // Each held-out sentence gets its first-pass classes from a model that never saw it.
    for (std::size_t k = fold; k < train.size(); k += folds) {
      decode(trainInfos[k], model_, static_cast<const PerceptronModel*>(nullptr), nullptr,
             firstClasses[k], nullptr, nullptr, nullptr);
    }
  }
  // The full first-pass model has to be back before the second pass, since that pass's dev scoring
  // tags through `model_` first, just as tagging new text does.
  model_ = std::move(full);
  Pass secondPass{&trainInfos,    &trainGold,   &firstClasses,    dev,
                  options.epochs, options.seed, options.uposModel};
  second_ = trainPass(secondPass, "tagger second pass", log, &upos_);
}

PerceptronModel Tagger::trainPass(const Pass& pass, const std::string& name, const TrainingLog& log,
                                  PerceptronModel* upos) {
  // Without a universal-tag model, a one-class trainer is still built but never passed on.
  PerceptronTrainer trainer(static_cast<int>(classes_.size()));
  PerceptronTrainer uposTrainer(pass.upos ? static_cast<int>(uposTags_.size()) : 1);
  PerceptronTrainer* uposLearner = pass.upos ? &uposTrainer : nullptr;
  std::vector<std::size_t> order(pass.infos->size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // One state runs across all epochs, so each epoch's order differs from the last.
  std::uint64_t state = pass.seed;
  double bestScore = -1;
  PerceptronModel best, current, bestUpos, currentUpos;
  std::vector<int> chosen;
  bool second = pass.first != nullptr;
  for (int epoch = 1; epoch <= pass.epochs; ++epoch) {
    shuffleOrder(order, state);
    std::size_t right = 0, total = 0;
    for (std::size_t k : order) {
      const std::vector<int>& gold = (*pass.gold)[k];
      // The trainer scores with its current weights while it learns word by word.
      decode((*pass.infos)[k], trainer, uposLearner, second ? &(*pass.first)[k] : nullptr, chosen,
             &gold, &trainer, uposLearner);
      // The train score counts `choice`, the class the tagger keeps, including any steering by the
      // universal tag.
      for (std::size_t i = 0; i < chosen.size(); ++i) right += chosen[i] == gold[i];
      total += chosen.size();
    }
    current = trainer.averaged();
    if (pass.upos) currentUpos = uposTrainer.averaged();
    std::string line = name + " epoch " + std::to_string(epoch) + ": train " +
                       std::to_string(100.0 * right / std::max<std::size_t>(total, 1));
    // Dev scoring installs this epoch's averaged weights and calls `tag`, so it measures the whole
    // tagging path. The members are left holding the last epoch's weights until the caller stores
    // the returned model.
    if (pass.dev) {
      // Score the dev sentences with the weights of this epoch in their pass.
      if (second)
        second_ = current;
      else
        model_ = current;
      upos_ = pass.upos ? currentUpos : PerceptronModel();
      std::size_t uposRight = 0, xpos = 0, feats = 0, all = 0, n = 0;
      for (const Sentence& s : *pass.dev) {
        Sentence copy = s;
        tag(copy);
        for (std::size_t i = 0; i < s.words.size(); ++i) {
          bool u = copy.words[i].upos == s.words[i].upos;
          bool x = copy.words[i].xpos == s.words[i].xpos;
          bool f = copy.words[i].feats == s.words[i].feats;
          uposRight += u;
          xpos += x;
          feats += f;
          all += u && x && f;
        }
        n += s.words.size();
      }
      auto percent = [&](std::size_t k) {
        return std::to_string(100.0 * k / std::max<std::size_t>(n, 1));
      };
      // Epochs are compared by the share of words with all three columns right. Only a strictly
      // higher score replaces the best, so a tie keeps the earlier epoch; with an empty dev list
      // every epoch scores 0 and the first is kept.
      double score = 100.0 * all / std::max<std::size_t>(n, 1);
      line += ", dev UPOS " + percent(uposRight) + " XPOS " + percent(xpos) + " features " +
              percent(feats) + " all tags " + percent(all);
      if (score > bestScore) {
        bestScore = score;
        best = current;
        bestUpos = currentUpos;
      }
    }
    if (log) log(line + ", weights " + std::to_string(trainer.entryCount()));
  }
  // With dev sentences, the best epoch's universal-tag weights go with its joint weights; without
  // them, both come from the last epoch.
  if (upos) *upos = pass.dev ? bestUpos : currentUpos;
  return pass.dev ? best : current;
}

void Tagger::tag(Sentence& sentence) const {
  // An untrained tagger or an empty sentence leaves the words as they are.
  if (classes_.empty() || sentence.words.empty()) return;
  std::vector<TokenInfo> tokens = infos(sentence);
  std::vector<int> chosen;
  const PerceptronModel* upos = upos_.classes() > 0 ? &upos_ : nullptr;
  // With two passes, the first runs without the universal-tag perceptron, which belongs to the
  // last pass as it does in training.
  bool twoPasses = second_.classes() > 0;
  decode(tokens, model_, twoPasses ? nullptr : upos, nullptr, chosen, nullptr, nullptr, nullptr);
  if (twoPasses) {
    std::vector<int> first = std::move(chosen);
    decode(tokens, second_, upos, &first, chosen, nullptr, nullptr, nullptr);
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // The class string is split at its two tabs back into the three columns.
    const std::string& c = classes_[chosen[i]];
    std::size_t a = c.find('\t'), b = c.find('\t', a + 1);
    Word& w = sentence.words[i];
    w.upos = c.substr(0, a);
    w.xpos = c.substr(a + 1, b - a - 1);
    w.feats = c.substr(b + 1);
  }
}

void Tagger::save(ByteWriter& out) const {
  out.u32(static_cast<std::uint32_t>(classes_.size()));
  for (const std::string& c : classes_) out.str(c);
  // The hash maps are copied into ordered maps, so the same model always writes the same bytes.
  std::map<std::string, std::vector<std::uint16_t>> dictionary(dictionary_.begin(),
                                                               dictionary_.end());
  out.u32(static_cast<std::uint32_t>(dictionary.size()));
  for (const auto& [form, list] : dictionary) {
    out.str(form);
    out.u16(static_cast<std::uint16_t>(list.size()));
    for (std::uint16_t c : list) out.u16(c);
  }
  std::map<std::string, std::uint64_t> ambiguity(ambiguity_.begin(), ambiguity_.end());
  out.u32(static_cast<std::uint32_t>(ambiguity.size()));
  for (const auto& [lower, h] : ambiguity) {
    out.str(lower);
    out.u64(h);
  }
  model_.save(out);
  // One byte says whether a second-pass model follows.
  out.u8(second_.classes() > 0 ? 1 : 0);
  if (second_.classes() > 0) second_.save(out);
  // Only a tagger with a universal-tag perceptron writes it, so a tagger without one is
  // stored as in models of format version 2.
  if (upos_.classes() > 0) {
    out.u8(1);
    upos_.save(out);
  }
  // Likewise the lexicon, after it.
  if (lexicon_) {
    out.u8(2);
    out.u32(lexiconFeatures_);
    lexicon_->save(out);
  }
}

bool Tagger::load(ByteReader& in) {
  classes_.clear();
  classXpos_.clear();
  dictionary_.clear();
  ambiguity_.clear();
  std::uint32_t n = in.count(4);
  for (std::uint32_t i = 0; i < n && in.ok(); ++i) {
    classes_.push_back(in.str());
    const std::string& c = classes_.back();
    // A class without two tabs makes the stream fail, and classXpos_ is recomputed as in training.
    std::size_t a = c.find('\t'), b = a == std::string::npos ? a : c.find('\t', a + 1);
    if (b == std::string::npos)
      in.fail();
    else
      classXpos_.push_back(hashText(c.substr(a + 1, b - a - 1), 99));
  }
  n = in.count(6);
  for (std::uint32_t i = 0; i < n && in.ok(); ++i) {
    std::string form = in.str();
    std::uint16_t m = in.u16();
    std::vector<std::uint16_t> list;
    for (std::uint16_t j = 0; j < m && in.ok(); ++j) {
      std::uint16_t c = in.u16();
      if (c >= classes_.size()) in.fail();
      list.push_back(c);
    }
    if (list.empty()) in.fail();
    dictionary_.emplace(std::move(form), std::move(list));
  }
  n = in.count(12);
  for (std::uint32_t i = 0; i < n && in.ok(); ++i) {
    std::string lower = in.str();
    ambiguity_.emplace(std::move(lower), in.u64());
  }
  if (!in.ok() || !model_.load(in)) return false;
  if (model_.classes() != static_cast<int>(classes_.size())) in.fail();
  second_ = PerceptronModel();
  if (in.u8() != 0 && in.ok()) {
    if (!second_.load(in) || second_.classes() != model_.classes()) in.fail();
  }
  // The universal tags are derived before the marked parts, since a mark-1 model is checked
  // against their count.
  indexUpos();
  upos_ = PerceptronModel();
  // These are reset so that loading a model without the optional parts keeps none from before.
  lexicon_.reset();
  lexiconFeatures_ = 0;
  // Models of format version 2 end here; later parts each begin with their mark: 1 the
  // universal-tag perceptron, 2 the lexicon.
  std::uint8_t last = 0;
  while (in.ok() && !in.atEnd()) {
    std::uint8_t mark = in.u8();
    // Marks must strictly increase, so each part appears at most once and in the order `save`
    // writes them; an unknown mark fails.
    if (mark <= last) {
      in.fail();
    } else if (mark == 1) {
      if (!upos_.load(in) || upos_.classes() != static_cast<int>(uposTags_.size())) in.fail();
    } else if (mark == 2) {
      lexiconFeatures_ = in.u32();
      auto lexicon = std::make_shared<Lexicon>();
      // An empty lexicon fails, matching `train`, which never keeps one, and lexicon_ is replaced
      // only on success.
      if (!lexicon->load(in) || lexicon->empty())
        in.fail();
      else
        lexicon_ = std::move(lexicon);
    } else {
      in.fail();
    }
    last = mark;
  }
  return in.ok();
}

}  // namespace lemvara::engine
