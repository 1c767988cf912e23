/*
 * Collects per-set token counts in addSegments and turns them into the set's measures in
 * calculateStats. addSegments counts segments, tokens and segment lengths in words. It adds each
 * token's lower-cased text to the inherited text counts. It also tallies subjectivity and academic
 * levels when the document's language data has those lists. calculateStats rebuilds the
 * punctuation, character, pronoun and closed-class totals from the text counts, so words() is
 * right only after it has run; it reads the language data of the last document added.
 */
#include "analysis/token_counter.h"

#include <cmath>

#include "core/encoding.h"
#include "core/text.h"

namespace lemvara {

namespace {

// The tag up to its first ";", or the whole tag when it has none.
std::string partOfSpeech(const std::string& tag) {
  return tag.substr(0, tag.find(';'));
}

int levelOf(const AcademicList& list, const std::string& word) {
  auto it = list.find(word);
  return it == list.end() ? 0 : it->second;
}

}  // namespace

void TokenCounter::addSegments(const std::vector<std::vector<TokenRecord>>& segments,
                               Document& doc) {
  // An empty batch returns before the language lookup, so it changes neither the counts nor data_.
  if (segments.empty()) return;
  // A null answer leaves data_ null: texts are still counted, but subjectivity and academic
  // tallies are skipped, and the next call asks again.
  if (!data_ || data_->language != doc.language()) data_ = languages_(doc.language());
  std::shared_ptr<const std::u32string> text = doc.getText32();
  segmentCount_ += static_cast<std::int64_t>(segments.size());
  for (const std::vector<TokenRecord>& segment : segments) {
    tokenCount_ += static_cast<std::int64_t>(segment.size());
    std::int64_t words = 0;
    for (const TokenRecord& token : segment) {
      // A segment of five tokens, one of them a full stop, has length 4.
      if (!ispunct(token)) ++words;
    }
    minLength_ = std::min(minLength_, words);
    maxLength_ = std::max(maxLength_, words);
    segmentLengths_.push_back(static_cast<double>(words));

    for (const TokenRecord& token : segment) {
      std::string form;
      // A token without text, or starting past it, is counted under an empty form; substr clips an
      // end beyond the text.
      if (text && token.start < text->size()) {
        form = toUtf8(std::u32string_view(*text).substr(token.start, token.end - token.start));
      }
      const std::string lower = toLower(form);
      addCount(lower);
      if (!data_) continue;
      const std::string pos = partOfSpeech(token.tag);
      if (data_->subjectivityDat) {
        if (auto found = data_->getTokenSubjectivity(token.lemma, pos)) {
          const bool strong = found->strength == "strong";
          subjectivity_[strong ? "strong" : "weak"] += 1;
          // Strong entries add 1 and weak ones 0.5 to their polarity, while each adds 1 to its
          // strength key.
          subjectivity_[found->polarity] += strong ? 1.0 : 0.5;
        }
      }
      if (data_->academicDat) {
        // Closed-class words are kept out of every academic level, even level 0, so they do not
        // lower the academic share.
        if (data_->ccDat && data_->ccDat->contains(lower)) continue;
        int level = levelOf(*data_->academicDat, token.lemma);
        // E.g. the adjective "interested", unlisted by lemma, is retried as "interest".
        if (level == 0 && pos == "adj" && endsWith(lower, "ed")) {
          level = levelOf(*data_->academicDat, lower.substr(0, lower.size() - 2));
        }
        ++academicLevels_[level];
      }
    }
  }
}

void TokenCounter::calculateStats() {
  // Rebuilt on every call; subjectivity and academic tallies are not reset because addSegments
  // builds them.
  punctCount_ = charCount_ = closedClassCount_ = 0;
  pronouns_.clear();
  // (length, count) of every distinct word text, for the word-length deviation.
  std::vector<std::pair<std::size_t, std::int64_t>> wordTexts;
  for (const std::string& text : keys()) {
    const std::int64_t c = getCount(text);
    if (ispunct2(text)) {
      punctCount_ += c;
      continue;
    }
    const std::size_t length = toU32(text).size();
    charCount_ += c * static_cast<std::int64_t>(length);
    wordTexts.emplace_back(length, c);
    if (data_ && data_->pronounDat) {
      auto it = data_->pronounDat->find(text);
      if (it != data_->pronounDat->end() &&
          (it->second == "1" || it->second == "2" || it->second == "3")) {
        pronouns_[it->second] += c;
      }
    }
    if (data_ && data_->ccDat && data_->ccDat->contains(text)) closedClassCount_ += c;
  }
  measures_ = TokenMeasures{};
  const std::int64_t wordCount = words();
  // Without words every measure keeps its default: averages 0, the optional ones empty.
  if (wordCount <= 0) return;
  const double w = static_cast<double>(wordCount);

  measures_.avWordLength = static_cast<double>(charCount_) / w;
  if (wordCount >= 2) {
    double sum = 0;
    for (const auto& [length, c] : wordTexts) {
      const double d = static_cast<double>(length) - measures_.avWordLength;
      sum += static_cast<double>(c) * d * d;
    }
    // Sample deviation weighted by each text's count: "a" and "abc" once each give mean 2 and
    // sqrt(2 / 1) ≈ 1.41.
    measures_.avWordLengthSD = std::sqrt(sum / (w - 1));
  }
  const double segs = static_cast<double>(segmentCount_);
  measures_.avSegmentLength = segmentCount_ > 0 ? w / segs : 0;
  measures_.avSegmentLengthSD =
      getStdDev(segmentLengths_, measures_.avSegmentLength, segmentCount_);

  const double lexical = static_cast<double>(wordCount - closedClassCount_);
  if (segmentCount_ > 0) measures_.lexemesPerSegment = lexical / segs;
  measures_.lexemesPer100 = 100.0 * lexical / w;
  measures_.reference1p = 100.0 * static_cast<double>(pronouns_["1"]) / w;
  measures_.reference2p = 100.0 * static_cast<double>(pronouns_["2"]) / w;
  measures_.reference3p = 100.0 * static_cast<double>(pronouns_["3"]) / w;

  if (data_ && data_->subjectivityDat) {
    const double strong = subjectivity_["strong"], weak = subjectivity_["weak"];
    if (strong + weak > 0) measures_.strength = strong / (strong + weak);
    const double pos = subjectivity_["positive"], neg = subjectivity_["negative"],
                 neu = subjectivity_["neutral"];
    // One strong positive and two weak negatives give (1 - 1) / 2 = 0.
    if (pos + neg + neu > 0) measures_.positivity = (pos - neg) / (pos + neg + neu);
  }
  if (data_ && data_->academicDat) {
    std::int64_t academic = 0, rarity = 0;
    // Level 0 stays out of the sum; levels above 9 are ignored.
    for (int level = 1; level <= 9; ++level) {
      auto it = academicLevels_.find(level);
      if (it == academicLevels_.end()) continue;
      academic += it->second;
      rarity += level * it->second;
    }
    if (academic > 0) {
      const double a = static_cast<double>(academic);
      // Levels {0: 6, 2: 3, 5: 1} give share 4 / 10 = 0.4 and rareness 11 / 4 = 2.75.
      measures_.academicShare = a / (a + static_cast<double>(academicLevels_[0]));
      measures_.academicRareness = static_cast<double>(rarity) / a;
    } else {
      measures_.academicShare = 0.0;
      measures_.academicRareness = 0.0;
    }
  }
}

}  // namespace lemvara
