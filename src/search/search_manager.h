// SearchManager runs a parsed query over every document of a project and collects the
// hits, visiting documents grouped by language (the order of every corpus-wide pass).
// It owns the project's query parser, and builds the search result table that the
// "getSearch" command answers.
//
// Memory: documents are visited one at a time and, unless their hits are kept, dropped
// with their text, token data and stores before the next; forEachDocumentHits and the
// result table therefore hold one document's data at a time. What a search may hold is
// bounded by the limits it is given (searchLimits() for the result table): it stops at
// the most hits allowed and does not look for hits longer than allowed, and cut() says
// what was left out.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/tag_reader.h"
#include "search/cql_parser.h"
#include "search/query_matcher.h"
#include "store/document.h"

namespace lemvara {

class ProjectManager;

// The limits of a search of the result table, from the settings LEMVARA_SEARCH_MAX_HITS
// (hits of the whole search) and LEMVARA_SEARCH_MAX_HIT_UNITS (units of one hit).
MatchLimits searchLimits();

// A document with its hits, in the order of their start.
struct DocumentHits {
  std::shared_ptr<Document> doc;
  std::vector<Hit> hits;
};

class SearchManager {
 public:
  // `producers` makes the first segments of stores created during a search; `tagger`
  // tags documents that have no token data when a query needs it. Both may be null; the
  // project and both must outlive the manager.
  explicit SearchManager(ProjectManager& project, SegmentProducerSource* producers = nullptr,
                         DocumentTagger* tagger = nullptr);

  CQLParser& queryParser() { return queryParser_; }

  // Calls `consume` for each document with hits, grouped by language, in the order of
  // sortDocumentsByLanguage. False, with error(), when the query cannot be set up (no
  // document is visited then) or is a QueryComplex. `limits.maxHits` bounds the hits of
  // the whole search: once they are found, no further document is visited.
  bool forEachDocumentHits(const std::shared_ptr<Query>& query,
                           const std::function<void(DocumentHits&&)>& consume,
                           const MatchLimits& limits = {});
  // All hits: in document order, and within a document in order of their start.
  std::optional<std::vector<Hit>> search(const std::shared_ptr<Query>& query);
  // The documents with hits and their hits.
  std::optional<std::vector<DocumentHits>> searchByFile(const std::shared_ptr<Query>& query);

  // The search result table for a query text (see the .cpp for its lines), "No hits
  // found", or a text beginning with "Error: ". The search is bounded by searchLimits().
  // Documents that could not be searched are named, never failing the search: with hits
  // in the first cell of the table's header, "File (1 document could not be searched
  // and was left out: S/f.txt: <reason>)"; without hits after "No hits found", an empty
  // line, that heading and one line per document.
  std::string getSearchTable(std::string_view queryText);
  // The same, bounded by the given limits.
  std::string getSearchTable(std::string_view queryText, const MatchLimits& limits);

  // Groups documents by language: languages in order of first occurrence, each with its
  // documents in their given order.
  static std::vector<std::pair<std::string, std::vector<Document>>> sortDocumentsByLanguage(
      std::vector<Document> documents);

  // Why the last search could not start; empty when it could.
  const std::string& error() const { return error_; }
  // The documents of the last search skipped because their token data could not be
  // loaded: their short name, ": " and the reason.
  const std::vector<std::string>& warnings() const { return warnings_; }
  // The documents of the last search whose matching failed (a layer store that could
  // not be opened or created), in the same form.
  const std::vector<std::string>& failures() const { return failures_; }
  // One message per invalid regular expression in the last query.
  const std::vector<std::string>& patternErrors() const { return patternErrors_; }
  // What the limits left out of the last search: hits beyond the most allowed (the
  // documents after the last one visited included), or hits longer than allowed.
  const MatchCut& cut() const { return cut_; }

 private:
  ProjectManager& project_;
  SegmentProducerSource* producers_;
  DocumentTagger* tagger_;
  CQLParser queryParser_;
  std::string error_;
  std::vector<std::string> warnings_;
  std::vector<std::string> failures_;
  std::vector<std::string> patternErrors_;
  MatchCut cut_;
};

}  // namespace lemvara
