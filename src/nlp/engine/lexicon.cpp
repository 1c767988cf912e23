/*
 * Builds and queries a compact table from lower-case word forms to class bits: WordNet parts of
 * speech, inflection marks and word-list case marks. build reads WordNet index and exception files
 * and a word list, then adds the marks that the detachment rules in kRules can derive. Each form
 * is kept only as a 32-bit fingerprint of its hash. The upper 16 bits choose a bucket through
 * start_, the lower 16 are kept sorted in low_, and code_ holds a byte index into palette_, the
 * list of distinct classes. classOf searches this table, and save and load write and check it.
 */
#include "nlp/engine/lexicon.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "core/encoding.h"
#include "nlp/engine/char_info.h"

namespace lemvara::engine {

namespace {

// Returns false for anything but a readable regular file. A trailing carriage return is dropped,
// so CR LF files read the same.
bool readLines(const std::string& path, std::vector<std::string>& lines) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return !in.bad();
}

// The text must be strictly longer than the ending: "s" does not end with "s", so a bare ending
// never passes for an inflected form.
bool endsWith(std::string_view s, std::string_view end) {
  return s.size() > end.size() && s.substr(s.size() - end.size()) == end;
}

std::string lowerForm(std::string_view form) {
  return toUtf8(lowerText(toU32(form)));
}

std::uint64_t lowerHash(std::string_view lower) {
  return hashText(std::u32string_view(toU32(lower)));
}

// Keeps the upper half of the 64-bit hash; distinct forms can share a fingerprint, and they then
// share classes.
std::uint32_t fingerprint(std::uint64_t hash) {
  return static_cast<std::uint32_t>(hash >> 32);
}

struct Rule {
  const char* ending;
  const char* replacement;
  std::uint16_t base;  // the part of speech the base form must have
  std::uint16_t mark;  // what reaching it says
};

// WordNet's detachment rules, and the doubled final consonant that its exception lists
// otherwise spell out ("stopped", "running").
constexpr Rule kRules[] = {
    {"s", "", Lexicon::kNoun, Lexicon::kPlural},
    {"ses", "s", Lexicon::kNoun, Lexicon::kPlural},
    {"xes", "x", Lexicon::kNoun, Lexicon::kPlural},
    {"zes", "z", Lexicon::kNoun, Lexicon::kPlural},
    {"ches", "ch", Lexicon::kNoun, Lexicon::kPlural},
    {"shes", "sh", Lexicon::kNoun, Lexicon::kPlural},
    {"men", "man", Lexicon::kNoun, Lexicon::kPlural},
    {"ies", "y", Lexicon::kNoun, Lexicon::kPlural},
    {"s", "", Lexicon::kVerb, Lexicon::kVerbS},
    {"ies", "y", Lexicon::kVerb, Lexicon::kVerbS},
    {"es", "e", Lexicon::kVerb, Lexicon::kVerbS},
    {"es", "", Lexicon::kVerb, Lexicon::kVerbS},
    {"ed", "e", Lexicon::kVerb, Lexicon::kVerbEd},
    {"ed", "", Lexicon::kVerb, Lexicon::kVerbEd},
    {"ing", "e", Lexicon::kVerb, Lexicon::kVerbIng},
    {"ing", "", Lexicon::kVerb, Lexicon::kVerbIng},
    {"er", "", Lexicon::kAdjective, Lexicon::kComparative},
    {"est", "", Lexicon::kAdjective, Lexicon::kComparative},
    {"er", "e", Lexicon::kAdjective, Lexicon::kComparative},
    {"est", "e", Lexicon::kAdjective, Lexicon::kComparative},
};

bool isConsonant(char c) {
  return c >= 'a' && c <= 'z' && std::string_view("aeiou").find(c) == std::string_view::npos;
}

// The marks of the rules that reach a base form of the part of speech they need, `known`
// being the marks the form already has.
template <class PartsOf>
std::uint16_t inflections(std::string_view form, std::uint16_t known, const PartsOf& partsOf) {
  std::uint16_t c = known;
  for (const Rule& rule : kRules) {
    std::string_view ending = rule.ending;
    // A rule is skipped when its mark is already set, by `known` or by an earlier rule, or when
    // the form lacks its ending.
    if ((c & rule.mark) || form.size() < ending.size() ||
        form.substr(form.size() - ending.size()) != ending)
      continue;
    std::string stem(form.substr(0, form.size() - ending.size()));
    // A bare ending with nothing to put back would look up the empty string.
    if (stem.empty() && *rule.replacement == 0) continue;
    // The base is the stem plus the replacement. Failing that, an empty-replacement -ed, -ing, -er
    // or -est rule accepts a doubled final consonant when the stem minus one letter has the needed
    // part of speech. Example: "stopped" tries "stoppe" and "stopp", neither a verb, then "stop",
    // a verb, and gets kVerbEd.
    if (partsOf(stem + rule.replacement) & rule.base) {
      c |= rule.mark;
    } else if (*rule.replacement == 0 && rule.mark != Lexicon::kPlural &&
               rule.mark != Lexicon::kVerbS && stem.size() >= 3 &&
               stem[stem.size() - 1] == stem[stem.size() - 2] && isConsonant(stem.back()) &&
               (partsOf(stem.substr(0, stem.size() - 1)) & rule.base)) {
      c |= rule.mark;
    }
  }
  // Only the bits found here are returned; callers OR them with what they already knew.
  return c & ~known;
}

}  // namespace

bool Lexicon::build(const std::string& wordnetDir, const std::string& wordListPath) {
  error_.clear();
  std::unordered_map<std::string, std::uint16_t> parts;  // WordNet lemma -> parts of speech
  std::unordered_map<std::string, std::uint16_t> marks;  // form -> class bits
  std::vector<std::string> lines;
  // An empty directory or path skips that source.
  if (!wordnetDir.empty()) {
    static const std::pair<const char*, std::uint16_t> kParts[] = {
        {"noun", kNoun}, {"verb", kVerb}, {"adj", kAdjective}, {"adv", kAdverb}};
    for (const auto& [name, bit] : kParts) {
      std::string path = wordnetDir + "/index." + name;
      lines.clear();
      if (!readLines(path, lines)) {
        error_ = "cannot read the WordNet index \"" + path + "\"";
        return false;
      }
      for (const std::string& line : lines) {
        // The licence at the top is indented; every entry begins with its lemma.
        if (line.empty() || line[0] == ' ') continue;
        // The lemma is the first space-separated field. It is stored lower-case, with each part of
        // speech OR-ed in as a bit.
        std::string lemma = line.substr(0, line.find(' '));
        if (lemma.find('_') != std::string::npos) continue;  // a phrase, not a word
        parts[lowerForm(lemma)] |= bit;
      }
    }
    for (const auto& [name, bit] : kParts) {
      std::string path = wordnetDir + "/" + name + ".exc";
      lines.clear();
      if (!readLines(path, lines)) {
        error_ = "cannot read the WordNet exception list \"" + path + "\"";
        return false;
      }
      for (const std::string& line : lines) {
        std::istringstream fields(line);
        std::string form;
        if (!(fields >> form) || form.find('_') != std::string::npos) continue;
        // The file decides the mark: nouns give plurals, verbs -ing, -s or -ed by the form's
        // ending, and adjectives and adverbs comparatives. Example: "ran" ends in neither "ing"
        // nor "s", so it gets kVerbEd.
        std::uint16_t mark = bit == kNoun   ? kPlural
                             : bit == kVerb ? (endsWith(form, "ing") ? kVerbIng
                                               : endsWith(form, "s") ? kVerbS
                                                                     : kVerbEd)
                                            : kComparative;
        marks[lowerForm(form)] |= mark;
      }
    }
  }
  if (!wordListPath.empty()) {
    lines.clear();
    if (!readLines(wordListPath, lines)) {
      error_ = "cannot read the word list \"" + wordListPath + "\"";
      return false;
    }
    for (const std::string& word : lines) {
      // Possessives never reach the tagger whole: the tokenizer splits "'s" off.
      if (word.empty() || endsWith(word, "'s")) continue;
      std::string lower = lowerForm(word);
      // A line already in lower case marks kListLower and any other kListCapital; both spellings
      // land on the same lower-case form.
      marks[lower] |= lower == word ? kListLower : kListCapital;
    }
  }
  // WordNet lemmas join the same map, so each keeps its parts of speech next to any marks it has.
  for (const auto& entry : parts) marks[entry.first] |= entry.second;

  auto partsOf = [&](const std::string& base) {
    auto found = parts.find(base);
    return found == parts.end() ? std::uint16_t{0} : found->second;
  };
  std::vector<std::pair<std::uint32_t, std::uint16_t>> entries;
  entries.reserve(marks.size());
  for (const auto& [form, bits] : marks) {
    // Inflections are derived only against the WordNet lemmas through partsOf; forms with no bit
    // at all are dropped.
    std::uint16_t c = bits | inflections(form, bits, partsOf);
    if (c != 0) entries.emplace_back(fingerprint(lowerHash(form)), c);
  }
  // Two forms of the same fingerprint share the union of their classes.
  std::sort(entries.begin(), entries.end());
  std::vector<std::pair<std::uint32_t, std::uint16_t>> merged;
  for (const auto& e : entries) {
    if (!merged.empty() && merged.back().first == e.first)
      merged.back().second |= e.second;
    else
      merged.push_back(e);
  }
  // The classes, most frequent first; should there be more than a byte can index, the
  // rarest lose their inflection marks.
  std::map<std::uint16_t, std::size_t> frequency;
  for (const auto& e : merged) ++frequency[e.second];
  std::vector<std::pair<std::size_t, std::uint16_t>> ranked;
  for (const auto& [c, n] : frequency) ranked.emplace_back(n, c);
  // Ranks by count, descending; the stable sort keeps equal counts in the ascending class order
  // that the map gave.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  palette_.clear();
  std::map<std::uint16_t, std::uint8_t> index;
  for (const auto& [n, c] : ranked) {
    // At most 255 ranked classes enter the palette this way; codeOf handles the rest.
    if (palette_.size() == 255) break;
    index[c] = static_cast<std::uint8_t>(palette_.size());
    palette_.push_back(c);
  }
  // A class without a code falls back to its case and part-of-speech bits alone. That plain class
  // gets a code of its own the first time it is needed.
  auto codeOf = [&](std::uint16_t c) {
    auto found = index.find(c);
    if (found != index.end()) return found->second;
    std::uint16_t plain = c & (kCaseMask | kNoun | kVerb | kAdjective | kAdverb);
    if (!index.count(plain)) {
      index[plain] = static_cast<std::uint8_t>(palette_.size());
      palette_.push_back(plain);
    }
    return index[plain];
  };
  // This is a counting pass: start_[b+1] first counts bucket b's entries, and the prefix sums
  // below make start_[b] the first index of bucket b. Because merged is sorted by fingerprint,
  // low_ is sorted within each bucket. Example: fingerprints 0x00010005 and 0x00010009 both go to
  // bucket 1 as low parts 5 and 9.
  start_.assign(kBuckets + 1, 0);
  low_.clear();
  code_.clear();
  for (const auto& [f, c] : merged) {
    ++start_[(f >> 16) + 1];
    low_.push_back(static_cast<std::uint16_t>(f));
    code_.push_back(codeOf(c));
  }
  for (int b = 0; b < kBuckets; ++b) start_[b + 1] += start_[b];
  return true;
}

std::uint16_t Lexicon::classOf(std::uint64_t hash) const {
  // With no entries start_ may be empty, so the answer is 0 before it is indexed.
  if (low_.empty()) return 0;
  std::uint32_t f = fingerprint(hash);
  std::uint32_t b = f >> 16;
  // Binary search for the lower 16 bits within the bucket named by the upper 16; a miss returns 0.
  auto first = low_.begin() + start_[b], last = low_.begin() + start_[b + 1];
  auto found = std::lower_bound(first, last, static_cast<std::uint16_t>(f));
  if (found == last || *found != static_cast<std::uint16_t>(f)) return 0;
  return palette_[code_[found - low_.begin()]];
}

std::uint16_t Lexicon::classOf(std::uint64_t hash, std::string_view lower) const {
  std::uint16_t c = classOf(hash);
  // Only a form unknown to a non-empty table is tried against the rules, with the table itself
  // supplying the parts of speech of the candidate bases.
  if (c != 0 || low_.empty()) return c;
  // A form neither source lists may still be an inflection of a WordNet word.
  return inflections(lower, 0, [&](const std::string& base) {
    return static_cast<std::uint16_t>(classOf(lowerHash(base)) &
                                      (kNoun | kVerb | kAdjective | kAdverb));
  });
}

std::uint16_t Lexicon::classOfForm(std::string_view form) const {
  std::string lower = lowerForm(form);
  return classOf(lowerHash(lower), lower);
}

void Lexicon::save(ByteWriter& out) const {
  // The layout is palette size and classes, the entry count, one size per bucket, then the low
  // parts as raw bytes (two each) and the codes (one each). An empty table stops after the count.
  out.u16(static_cast<std::uint16_t>(palette_.size()));
  for (std::uint16_t c : palette_) out.u16(c);
  out.u32(static_cast<std::uint32_t>(low_.size()));
  // Bucket sizes rather than offsets: each fits two bytes.
  for (int b = 0; b < kBuckets && !low_.empty(); ++b)
    out.u16(static_cast<std::uint16_t>(start_[b + 1] - start_[b]));
  if (!low_.empty()) {
    out.raw(low_.data(), low_.size() * 2);
    out.raw(code_.data(), code_.size());
  }
}

bool Lexicon::load(ByteReader& in) {
  start_.clear();
  low_.clear();
  code_.clear();
  palette_.clear();
  std::uint16_t colours = in.u16();
  // Each check guards something classOf relies on: a palette no larger than byte codes can index,
  // bucket sizes summing to the entry count, every code inside the palette, and every bucket
  // sorted for the binary search.
  if (colours > 256) in.fail();
  for (std::uint16_t i = 0; i < colours && in.ok(); ++i) palette_.push_back(in.u16());
  std::uint32_t n = in.count(3);
  // With no entries nothing more was written, and start_ stays empty.
  if (n == 0) return in.ok();
  start_.assign(kBuckets + 1, 0);
  for (int b = 0; b < kBuckets && in.ok(); ++b) start_[b + 1] = start_[b] + in.u16();
  if (!in.ok() || start_[kBuckets] != n) {
    in.fail();
    return false;
  }
  low_.resize(n);
  code_.resize(n);
  in.raw(low_.data(), n * 2);
  in.raw(code_.data(), n);
  for (std::uint32_t i = 0; i < n && in.ok(); ++i) {
    if (code_[i] >= palette_.size()) in.fail();
  }
  for (int b = 0; b < kBuckets && in.ok(); ++b) {
    if (!std::is_sorted(low_.begin() + start_[b], low_.begin() + start_[b + 1])) in.fail();
  }
  // A failed read leaves an empty table, which classOf answers with 0.
  if (!in.ok()) {
    start_.clear();
    low_.clear();
    code_.clear();
  }
  return in.ok();
}

}  // namespace lemvara::engine
