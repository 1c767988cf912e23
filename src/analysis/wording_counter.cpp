/*
 * Builds wording keys from unit hits and merges several sets' counts into one table.
 * WordingCounter keys each hit by its stripped, lower-cased text, and LemmatisedCounter keys it by
 * the lemmas of the tokens the hit covers. Both count every hit received in n_, including hits
 * that add no key.
 */
#include "analysis/wording_counter.h"

#include <algorithm>
#include <unordered_map>

#include "core/encoding.h"
#include "core/text.h"
#include "store/tag_reader.h"

namespace lemvara {

void WordingCounter::addHits(const std::vector<Hit>& hits, Document& doc) {
  n_ += static_cast<std::int64_t>(hits.size());
  std::shared_ptr<const std::u32string> text = doc.getText32();
  // The hits stay counted in n_ even when there is no text to key them.
  if (!text) return;
  const std::u32string_view view(*text);
  for (const Hit& hit : hits) {
    const auto start = static_cast<std::size_t>(std::max<std::int64_t>(hit.start, 0));
    // A negative start is read as 0, and substr clips an end past the text.
    if (start > view.size() || hit.end < hit.start) continue;
    const auto length = static_cast<std::size_t>(hit.end - hit.start);
    addCount(toLower(stripText(toUtf8(view.substr(start, length)))));
  }
}

void LemmatisedCounter::addHits(const std::vector<Hit>& hits, Document& doc) {
  n_ += static_cast<std::int64_t>(hits.size());
  if (hits.empty()) return;
  const std::vector<TokenRecord>* tokens = doc.getTagDat();
  if (!tokens) return;
  std::vector<TokenRange> ranges;
  for (const Hit& hit : hits) ranges.emplace_back(hit.start, hit.end);
  // The ranges are sorted before the lookup, so keys are added in range order, not hit order.
  std::sort(ranges.begin(), ranges.end());
  for (const std::vector<TokenRecord>& list : TagReader::getTokensPerRange(*tokens, ranges)) {
    std::string key;
    for (const TokenRecord& token : list) {
      if (!key.empty()) key += ' ';
      key += token.lemma;
    }
    addCount(key);
  }
}

std::vector<WordingRow> getWordingSummary(const std::vector<const BasicCounter*>& sets) {
  std::vector<WordingRow> rows;
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    for (const std::string& key : sets[s]->keys()) {
      // A wording's first appearance fixes its row, with 0 for every set until that set's count is
      // written.
      auto [it, inserted] = index.try_emplace(key, rows.size());
      if (inserted) rows.push_back({key, 0, std::vector<std::int64_t>(sets.size(), 0)});
      WordingRow& row = rows[it->second];
      row.counts[s] = sets[s]->getCount(key);
      row.total += row.counts[s];
    }
  }
  // Set 0 {a: 2, b: 1} and set 1 {b: 3} give b (4: 1, 3), then a (2: 2, 0).
  std::stable_sort(rows.begin(), rows.end(),
                   [](const WordingRow& a, const WordingRow& b) { return a.total > b.total; });
  return rows;
}

}  // namespace lemvara
