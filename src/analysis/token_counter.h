// The counter of the "general" aspect: token-based measures of the units' text (word
// and segment lengths, lexical density, pronoun reference, subjectivity and academic
// vocabulary). Each unit arrives as the list of its tokens; the word lists of the
// document's language come from the manager's language cache.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/basic_counter.h"
#include "nlp/lexicon_manager.h"

namespace lemvara {

// The measures of a set; an absent value is shown as "-".
struct TokenMeasures {
  double avWordLength = 0;
  double avWordLengthSD = 0;
  double avSegmentLength = 0;
  double avSegmentLengthSD = 0;
  std::optional<double> lexemesPerSegment;
  std::optional<double> lexemesPer100;
  std::optional<double> reference1p, reference2p, reference3p;
  std::optional<double> positivity;
  std::optional<double> strength;
  std::optional<double> academicShare;
  std::optional<double> academicRareness;
};

class TokenCounter : public BasicCounter {
 public:
  // Gives the word lists of a language; may return null for none.
  using LanguageSource = std::function<const LanguageData*(const std::string& language)>;

  explicit TokenCounter(LanguageSource languages) : languages_(std::move(languages)) {}

  // Each segment is a non-empty token list of the document.
  void addSegments(const std::vector<std::vector<TokenRecord>>& segments, Document& doc) override;
  void calculateStats() override;

  std::int64_t tokens() const { return tokenCount_; }
  std::int64_t words() const { return tokenCount_ - punctCount_; }
  std::int64_t segments() const { return segmentCount_; }
  // The shortest segment in words; 99999 while no segment was counted.
  std::int64_t minSegmentLength() const { return minLength_; }
  std::int64_t maxSegmentLength() const { return maxLength_; }
  const TokenMeasures& measures() const { return measures_; }

 private:
  LanguageSource languages_;
  const LanguageData* data_ = nullptr;
  std::int64_t tokenCount_ = 0;
  std::int64_t segmentCount_ = 0;
  std::int64_t minLength_ = 99999;
  std::int64_t maxLength_ = 0;
  std::vector<double> segmentLengths_;
  std::int64_t charCount_ = 0;
  std::int64_t punctCount_ = 0;
  std::int64_t closedClassCount_ = 0;
  std::map<std::string, std::int64_t> pronouns_;
  std::map<std::string, double> subjectivity_;
  std::map<int, std::int64_t> academicLevels_;
  TokenMeasures measures_;
};

}  // namespace lemvara
