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
// - A document that cannot be counted does not end the request. When its unit hits or
//   a set's containers cannot be found (a layer store that cannot be made, a token query
//   over a text that cannot be tagged), or when the aspect counts the tokens of the units
//   ("general", "wordings" by lemma) and the document has no token data (no model for
//   its language, a damaged token file), it is left out: no units, no words, no tokens,
//   and no column in "comparefiles". For "feature", whose "inwords" and "intokens" rows
//   are the only token numbers, a document without token data counts its units with no
//   words and tokens. "inclusion" and "wordings" by wording read no token data at all
//   (their sets' inWords and inTokens stay 0). The result names such documents in the
//   note after the table (analysis/skipped_documents.h), and the project log gets a
//   "STATISTICS: skipped" line for each.
// - Failures that end the request answer "Error: " and the message, so that the ticket
//   ends in error.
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
#include "analysis/skipped_documents.h"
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

  // The result text of the aspect, followed by the note on skipped documents when there
  // are any; or "Error: " and why the request failed ("Unknown Statistics aspect: ...",
  // the last error, or "Unknown error in performing Statistics.").
  std::string getStatisticalResults(const std::string& task, const std::string& aspect,
                                    const std::string& counting, std::shared_ptr<Query> uoiQuery,
                                    const std::vector<std::shared_ptr<Query>>& sets);

  // Computes the sets of the request, noting the documents it skips in skipped(); false
  // with lastError() on failure.
  bool getStats(const std::string& stype, const std::string& task, std::shared_ptr<Query> uoiQuery,
                const std::vector<std::shared_ptr<Query>>& filters, const std::string& counting);

  std::string getFeatureStatsString() const;
  std::string getGeneralStatsString() const;
  std::string getInclusionStatsString() const;
  std::string getWordingStatsString() const;

  const std::vector<std::unique_ptr<BasicCounter>>& sets() const { return sets_; }
  const std::string& lastError() const { return lastError_; }
  // The documents the last request left out or counted without tokens.
  const SkippedDocuments& skipped() const { return skipped_; }

 private:
  struct DocCounts {
    std::int64_t words = 0;
    std::int64_t tokens = 0;
  };

  bool setupForSearch();
  std::unique_ptr<BasicCounter> makeCounter() const;
  // The bounds of one count: settings::statsMaxUnits and settings::searchMaxHitUnits.
  static MatchLimits countLimits();
  // The hits of a query in a document; nullopt, with the document left out, when they
  // cannot be found. A document whose hits reached a bound is named in the note.
  std::optional<std::vector<Hit>> documentHits(QueryMatcher& matcher,
                                               const std::shared_ptr<Document>& doc);
  std::optional<std::vector<Hit>> unitHits(const std::shared_ptr<Document>& doc) {
    return documentHits(*uoiMatcher_, doc);
  }
  // Loads the document's token data into tokens_ when the aspect reads it. False when
  // the document is left out for lack of it; a "feature" document without token data is
  // counted with none.
  bool loadTokens(Document& doc);
  void leaveOut(const Document& doc, const std::string& reason);
  std::vector<std::vector<TokenRecord>> tokenLists(const std::vector<Hit>& hits);
  void giveAll(BasicCounter& set, const std::vector<Hit>& hits, Document& doc);
  bool countDescribe();
  bool countMultiple(const std::vector<std::shared_ptr<Query>>& filters);
  bool countFiles();
  void giveContained(BasicCounter& set, const std::vector<Hit>& containers,
                     const std::vector<Hit>& hits, Document& doc);
  // The words and tokens of the document's token data in tokens_; 0 without it.
  DocCounts documentCounts() const;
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
  // The token data of the document being counted; null when it has none or the aspect
  // does not read it.
  const std::vector<TokenRecord>* tokens_ = nullptr;
  SkippedDocuments skipped_;
  std::string lastError_;
};

}  // namespace lemvara
