// StatsManager answers the statistics requests: it runs the unit query over every
// document of the project, distributes the unit hits over one counter per set (all
// units; one set per set query; or one set per document), lets each counter compute its
// measures and prints the tab-separated result table of the aspect.
//
// Tasks: "describe", "compare" (run as "describemultiple") and "comparefiles".
// Aspects: "feature", "general", "wordings" and "inclusion".
//
// Choices of this manager:
// - Without any set (no set queries, or no document with hits for a document-layer
//   unit in "comparefiles") the result has its row names and no values.
// - "Min. Segment Length" of a set without segments is 0.
// - "inclusion" in "describe" and "comparefiles" takes each document as one container
//   of its unit hits.
// - "feature" and "inclusion" need a segment as the unit's first element; a token
//   element is answered with a clear error.
//
// The manager lives as long as its project object and keeps the word lists of each
// language between requests; it is never shared between threads.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/basic_counter.h"
#include "analysis/feature_counter.h"
#include "analysis/wording_counter.h"
#include "nlp/lexicon_manager.h"
#include "search/query_objects.h"
#include "store/project_manager.h"

namespace lemvara {

class StatsManager {
 public:
  // `producers` is handed to the documents (may be null).
  StatsManager(ProjectManager& project, LexiconManager& lexicons,
               SegmentProducerSource* producers = nullptr);

  // The result text of the aspect, or an error text ("Unknown Statistics aspect: ...",
  // the last error, or "Unknown error in performing Statistics.").
  std::string getStatisticalResults(const std::string& task, const std::string& aspect,
                                    const std::string& counting, std::shared_ptr<Query> uoiQuery,
                                    const std::vector<std::shared_ptr<Query>>& sets);

  // Computes the sets of the request; false with lastError() on failure.
  bool getStats(const std::string& stype, const std::string& task, std::shared_ptr<Query> uoiQuery,
                const std::vector<std::shared_ptr<Query>>& filters, const std::string& counting);

  std::string getFeatureStatsString() const;
  std::string getGeneralStatsString() const;
  std::string getInclusionStatsString() const;
  std::string getWordingStatsString() const;

  const std::vector<std::unique_ptr<BasicCounter>>& sets() const { return sets_; }
  const std::string& lastError() const { return lastError_; }

 private:
  struct DocCounts {
    std::int64_t words = 0;
    std::int64_t tokens = 0;
  };

  bool setupForSearch();
  std::unique_ptr<BasicCounter> makeCounter() const;
  // The unit hits of a document; nullopt with lastError_ when matching fails.
  std::optional<std::vector<Hit>> unitHits(const std::shared_ptr<Document>& doc);
  std::vector<std::vector<TokenRecord>> tokenLists(const std::vector<Hit>& hits, Document& doc);
  void giveAll(BasicCounter& set, const std::vector<Hit>& hits, Document& doc);
  bool countDescribe();
  bool countMultiple(const std::vector<std::shared_ptr<Query>>& filters);
  bool countFiles();
  bool giveContained(BasicCounter& set, QueryMatcher& matcher, const std::vector<Hit>& hits,
                     const std::shared_ptr<Document>& doc);
  DocCounts documentCounts(Document& doc);
  const LanguageData* languageData(const std::string& language);
  bool fail(std::string message);

  ProjectManager& project_;
  LexiconManager& lexicons_;
  SegmentProducerSource* producers_;

  std::string aspect_;
  std::string task_;
  std::string counting_;
  std::shared_ptr<Query> uoiQuery_;
  std::unique_ptr<QueryMatcher> uoiMatcher_;
  std::vector<RelevantSystem> systems_;
  std::vector<std::shared_ptr<Document>> documents_;
  std::map<std::string, const LanguageData*> languages_;
  std::vector<std::unique_ptr<BasicCounter>> sets_;
  std::vector<WordingRow> wordingSummary_;
  std::string lastError_;
};

}  // namespace lemvara
