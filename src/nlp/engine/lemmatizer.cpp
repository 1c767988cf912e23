/*
 * Learns and applies lemmas for tagged words. train counts lemmas under three lexicon keys: form
 * with both tags, form with universal tag, and lower-case form with universal tag. It also derives
 * a cut-add-lower rule for each word type, keyed by the tags and by every final part of the
 * lower-case form up to kMaxSuffix characters. lookup tries these from the most specific key down
 * and otherwise returns the form, and train then drops lexicon entries that a later level already
 * answers. save and load keep the three tables in one fixed order.
 */
#include "nlp/engine/lemmatizer.h"

#include <map>

#include "core/encoding.h"
#include "nlp/engine/char_info.h"

namespace lemvara::engine {

namespace {

// Lexicon keys, from the most to the least specific.
std::string fullKey(const std::string& form, const Word& w) {
  // train and lookup prefix this key with F, and prefix uposKey with U for the form or L for its
  // lower case.
  return form + "\t" + w.upos + "\t" + w.xpos;
}
std::string uposKey(const std::string& form, const Word& w) {
  return form + "\t" + w.upos;
}
// Suffix-rule keys: the tags, the suffix length and the suffix.
std::string suffixKey(const Word& w, bool withXpos, std::u32string_view suffix) {
  // Example: NOUN, NNS and suffix "ies" give "NOUN/NNS\ties" with both tags or "NOUN\ties"
  // without; the suffix itself fixes its length.
  return (withXpos ? w.upos + "/" + w.xpos : w.upos) + "\t" + toUtf8(suffix);
}

std::size_t commonPrefix(const std::u32string& a, const std::u32string& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

// Tries the form as it is and lower-cased, and keeps the cheaper edit. The cost is characters cut
// plus characters added, plus 1 for lowering, and a tie keeps the unlowered rule. Example:
// "Running" to "run" costs 10 as it is (no common prefix) but 4+0+1 = 5 lowered, giving cut 4, add
// "" and lower true.
Lemmatizer::Rule Lemmatizer::ruleFor(const std::u32string& form, const std::u32string& lemma) {
  Rule best;
  std::size_t bestCost = static_cast<std::size_t>(-1);
  for (bool lower : {false, true}) {
    std::u32string base = lower ? lowerText(form) : form;
    std::size_t p = commonPrefix(base, lemma);
    std::size_t cost = (base.size() - p) + (lemma.size() - p) + (lower ? 1 : 0);
    if (cost < bestCost) {
      bestCost = cost;
      best.cut = static_cast<std::uint32_t>(base.size() - p);
      best.add = toUtf8(std::u32string_view(lemma).substr(p));
      best.lower = lower;
    }
  }
  return best;
}

std::string Lemmatizer::apply(const Rule& rule, const std::u32string& form) {
  std::u32string base = rule.lower ? lowerText(form) : form;
  // A rule that cuts more than the form has leaves the form, lowered if the rule says so,
  // unchanged.
  if (rule.cut > base.size()) return toUtf8(base);
  return toUtf8(std::u32string_view(base).substr(0, base.size() - rule.cut)) + rule.add;
}

void Lemmatizer::train(const std::vector<Sentence>& train, const TrainingLog& log) {
  lexicon_.clear();
  rules_.clear();
  suffixRules_.clear();
  // Lexicon: the most frequent lemma under each key.
  std::map<std::string, std::map<std::string, int>> counts;
  std::map<std::string, const Word*> types;  // one example per (form, tags, lemma)
  for (const Sentence& s : train) {
    for (const Word& w : s.words) {
      // Words without a lemma ("_") teach nothing.
      if (w.lemma == "_") continue;
      std::string lower = toUtf8(lowerText(toU32(w.form)));
      ++counts["F\t" + fullKey(w.form, w)][w.lemma];
      ++counts["U\t" + uposKey(w.form, w)][w.lemma];
      ++counts["L\t" + uposKey(lower, w)][w.lemma];
      types.emplace(fullKey(w.form, w) + "\t" + w.lemma, &w);
    }
  }
  // Lemmas come in sorted order and only a strictly larger count replaces the best, so ties go to
  // the lemma that sorts first. Every key has a count, so best is always set.
  for (const auto& [key, lemmas] : counts) {
    const std::string* best = nullptr;
    int bestCount = 0;
    for (const auto& [lemma, n] : lemmas) {
      if (n > bestCount) {
        best = &lemma;
        bestCount = n;
      }
    }
    lexicon_[key] = *best;
  }
  // Suffix rules from word types, so frequent irregular words do not drown the patterns.
  std::map<std::string, std::uint32_t> ruleIndex;
  std::map<std::string, std::map<std::uint32_t, int>> suffixCounts;
  for (const auto& [key, w] : types) {
    std::u32string form = toU32(w->form);
    Rule rule = ruleFor(form, toU32(w->lemma));
    std::string ruleName =
        std::to_string(rule.cut) + "\t" + rule.add + "\t" + (rule.lower ? "1" : "0");
    // Equal rules share one index in rules_, found through their text name.
    auto [it, added] = ruleIndex.emplace(ruleName, static_cast<std::uint32_t>(rules_.size()));
    if (added) rules_.push_back(rule);
    std::u32string lower = lowerText(form);
    // k starts at 0, so the empty suffix gives every tag pair seen a fallback rule. Suffixes
    // always come from the lower-case form.
    for (int k = 0; k <= kMaxSuffix && k <= static_cast<int>(lower.size()); ++k) {
      std::u32string_view suffix = std::u32string_view(lower).substr(lower.size() - k);
      ++suffixCounts[suffixKey(*w, true, suffix)][it->second];
      ++suffixCounts[suffixKey(*w, false, suffix)][it->second];
    }
  }
  // As with the lexicon, a tie keeps the lowest rule index.
  for (const auto& [key, ruleCounts] : suffixCounts) {
    std::uint32_t best = 0;
    int bestCount = 0;
    for (const auto& [rule, n] : ruleCounts) {
      if (n > bestCount) {
        best = rule;
        bestCount = n;
      }
    }
    suffixRules_[key] = best;
  }
  // Entries that the less specific look-ups already answer need not be kept.
  for (int level : {0, 1}) {
    std::vector<std::string> redundant;
    for (const auto& [key, lemma] : lexicon_) {
      if (key[0] != (level == 0 ? 'F' : 'U')) continue;
      // Splits the key after its prefix back into form, universal tag and, for F keys, treebank
      // tag; a U key leaves xpos as "_".
      std::vector<std::string> parts = {""};
      for (char c : key.substr(2)) {
        if (c == '\t')
          parts.emplace_back();
        else
          parts.back() += c;
      }
      Word w;
      w.form = parts[0];
      w.upos = parts.size() > 1 ? parts[1] : "_";
      w.xpos = parts.size() > 2 ? parts[2] : "_";
      if (lookup(w, level + 1) == lemma) redundant.push_back(key);
    }
    for (const std::string& key : redundant) lexicon_.erase(key);
  }
  if (log) {
    log("lemmatiser: " + std::to_string(lexicon_.size()) + " lexicon entries, " +
        std::to_string(rules_.size()) + " rules, " + std::to_string(suffixRules_.size()) +
        " suffix keys");
  }
}

std::string Lemmatizer::lemma(const Word& w) const {
  return lookup(w, 0);
}

std::string Lemmatizer::lookup(const Word& w, int from) const {
  if (from <= 0) {
    auto found = lexicon_.find("F\t" + fullKey(w.form, w));
    if (found != lexicon_.end()) return found->second;
  }
  if (from <= 1) {
    auto found = lexicon_.find("U\t" + uposKey(w.form, w));
    if (found != lexicon_.end()) return found->second;
  }
  std::u32string form = toU32(w.form);
  std::u32string lower = lowerText(form);
  auto found = lexicon_.find("L\t" + uposKey(toUtf8(lower), w));
  if (found != lexicon_.end()) return found->second;
  // Suffixes are tried with the treebank tag first, each from the longest down to the empty one.
  // The form comes back unchanged only when no rule exists even for the empty suffix, as for a
  // universal tag not seen in training.
  for (bool withXpos : {true, false}) {
    for (int k = std::min<int>(kMaxSuffix, static_cast<int>(lower.size())); k >= 0; --k) {
      auto rule = suffixRules_.find(
          suffixKey(w, withXpos, std::u32string_view(lower).substr(lower.size() - k)));
      if (rule != suffixRules_.end()) return apply(rules_[rule->second], form);
    }
  }
  return w.form;
}

void Lemmatizer::lemmatize(Sentence& sentence) const {
  for (Word& w : sentence.words) w.lemma = lemma(w);
}

void Lemmatizer::save(ByteWriter& out) const {
  // Copying into std::map writes entries sorted by key, so equal tables give equal bytes whatever
  // the hash order.
  std::map<std::string, std::string> lexicon(lexicon_.begin(), lexicon_.end());
  out.u32(static_cast<std::uint32_t>(lexicon.size()));
  for (const auto& [key, lemma] : lexicon) {
    out.str(key);
    out.str(lemma);
  }
  out.u32(static_cast<std::uint32_t>(rules_.size()));
  for (const Rule& rule : rules_) {
    out.u32(rule.cut);
    out.str(rule.add);
    out.u8(rule.lower ? 1 : 0);
  }
  std::map<std::string, std::uint32_t> suffixes(suffixRules_.begin(), suffixRules_.end());
  out.u32(static_cast<std::uint32_t>(suffixes.size()));
  for (const auto& [key, rule] : suffixes) {
    out.str(key);
    out.u32(rule);
  }
}

bool Lemmatizer::load(ByteReader& in) {
  lexicon_.clear();
  rules_.clear();
  suffixRules_.clear();
  // Reads the tables in the order save writes them; a failed read stops the loops and makes the
  // result false.
  std::uint32_t n = in.count(8);
  for (std::uint32_t i = 0; i < n && in.ok(); ++i) {
    std::string key = in.str();
    lexicon_[key] = in.str();
  }
  n = in.count(9);
  for (std::uint32_t i = 0; i < n && in.ok(); ++i) {
    Rule rule;
    rule.cut = in.u32();
    rule.add = in.str();
    rule.lower = in.u8() != 0;
    rules_.push_back(rule);
  }
  n = in.count(8);
  for (std::uint32_t i = 0; i < n && in.ok(); ++i) {
    std::string key = in.str();
    std::uint32_t rule = in.u32();
    // A rule index past rules_ fails the reader, so rules_[...] in lookup stays in range on a
    // loaded model.
    if (rule >= rules_.size()) in.fail();
    suffixRules_[key] = rule;
  }
  return in.ok();
}

}  // namespace lemvara::engine
