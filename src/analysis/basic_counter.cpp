/*
 * Counter bookkeeping shared by all statistics sets, plus punctuation tests and a sample standard
 * deviation. BasicCounter keeps counts in a hash map and, beside it, the keys in order of first
 * count; its add* hooks do nothing here, so a set counts only through a kind that overrides them.
 */
#include "analysis/basic_counter.h"

#include <cmath>

#include "core/encoding.h"
#include "nlp/char_class.h"
#include "store/codings.h"

namespace lemvara {

namespace {

bool isPunctuationStart(char32_t c) {
  switch (c) {
    case U'.':
    case U',':
    case U';':
    case U':':
    case U'!':
    case U'?':
    case U'\u061F':
    case U'\u00BF':
    case U'(':
    case U')':
    case U'\'':
    case U'\u00B4':
    case U'"':
    case U'\u00A1':
    case U'-':
    case U'<':
    case U'>':
    case U'/':
    case U'[':
    case U']':
    case U'{':
    case U'}':
    case U'=':
    case U'+':
    case U'\u060C':
    case U'\u201C':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ispunct2(std::string_view text) {
  const std::u32string chars = toU32(text);
  // Only one- or two-character texts qualify; for "?!" the last character is not a letter and the
  // first is "?", so it counts.
  if (chars.empty() || chars.size() > 2) return false;
  if (isLetter(chars.back())) return false;
  return isPunctuationStart(chars.front());
}

bool ispunct(const TokenRecord& token) {
  if (token.tag == "punct" || token.tag == "punc" || token.tag == "sent" || token.tag == ",")
    return true;
  return ispunct2(token.lemma);
}

double getStdDev(const std::vector<double>& values, double mean, std::int64_t n) {
  if (n < 2) return 0.0;
  double sum = 0.0;
  // The squared deviations are summed over every element of `values`, while the divisor comes from
  // `n`.
  for (double v : values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / static_cast<double>(n - 1));
}

void BasicCounter::addCount(const std::string& key, std::int64_t n) {
  // try_emplace creates a missing key at 0, so even n = 0 records the key in keys_.
  auto [it, inserted] = counts_.try_emplace(key, 0);
  if (inserted) keys_.push_back(key);
  it->second += n;
}

std::int64_t BasicCounter::getCount(const std::string& key) const {
  auto it = counts_.find(key);
  return it == counts_.end() ? 0 : it->second;
}

void BasicCounter::addHits(const std::vector<Hit>&, Document&) {}
void BasicCounter::addHitSets(const std::vector<std::vector<Hit>>&, Document&) {}
void BasicCounter::addSegments(const std::vector<std::vector<TokenRecord>>&, Document&) {}

std::vector<std::string> getFeatnamesFromHits(const std::vector<Hit>& hits) {
  // Only the first element of the first hit is looked at; the other hits are assumed to share its
  // segment store.
  if (hits.empty() || hits.front().elements.empty()) return {};
  const auto& segment = hits.front().elements.front().segment;
  if (!segment) return {};
  if (segment->codings) return segment->codings->features();
  return segment->features;
}

}  // namespace lemvara
