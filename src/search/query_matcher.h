// QueryMatcher matches a parsed query (query_objects.h) one document at a time.
//
// A SearchQuery's element sequence is matched over the document's tokens when any
// element concerns tokens or a token-segmented layer, else directly over the annotated
// segments of its layers; the hits are then filtered by the query's containment
// restriction. Segment elements are matched against the layer's codings store, decoded
// partially, with feature tests done as bit tests on the stored bitmaps. A QueryComplex
// selects documents (matchDocument) and has no hits of its own.
//
// Choices of this matcher:
// - An element whose minimum count is 0 may be left out: where it does not occur, the
//   rest of the sequence is matched from the same place ([tag="adj"]* [tag="noun"]
//   matches a noun alone). Where it occurs, the longer matches come first.
// - Regular expressions are compiled once per query (PatternSet); an invalid one makes
//   its tests fail and is reported once in patternErrors().
// - In tests of segment comments, roles, texts, fields and document names, "==" means
//   "=", and "!==", "!<=", "!>=" are the opposites of "==", "<=", ">=", as for tokens.
// - A missing attribute or lemma is logged once per matcher, not once per token.
//
// A matcher and its query serve one command on one thread; the query objects keep the
// state of the document being matched.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "search/query_matcher_patterns.h"
#include "search/query_objects.h"
#include "store/document.h"

namespace lemvara {

class CodingsScheme;

// One matched unit of a hit: a token, or a whole segment of a layer.
struct HitElement {
  std::int64_t start = 0;
  std::int64_t end = 0;
  // The index of the query element the unit matched.
  int order = 0;
  // The token's index in the document's token data; -1 for a segment.
  std::int64_t tokid = -1;
  // The matched segment; it keeps its codings store alive as long as the hit lives.
  std::shared_ptr<const Segment> segment;

  bool isSegment() const { return segment != nullptr; }
};

// One match of a query in a document: the matched units in text order.
struct Hit {
  std::shared_ptr<Document> doc;
  std::vector<HitElement> elements;
  std::int64_t start = 0;  // the first unit's start
  std::int64_t end = 0;    // the last unit's end
};

// True when the query is a single segment element of a document layer; for a
// QueryComplex, when all its components are.
bool isDocLayer(const Query& query);
// True when no element is a token element or a whole-segment element.
bool onlyEmptyElements(const SearchQuery& query);

class QueryMatcher {
 public:
  // `query` must not be null.
  explicit QueryMatcher(std::shared_ptr<Query> query);
  ~QueryMatcher();
  QueryMatcher(const QueryMatcher&) = delete;
  QueryMatcher& operator=(const QueryMatcher&) = delete;

  Query& query() const { return *query_; }

  // Prepares the query and its restriction queries (the SearchQuery fields of setup,
  // the regular expressions, the layers' schemes). False, with lastError(), when a
  // restriction query cannot be set up. Call once before matching documents.
  bool setup();

  // The hits of the SearchQuery in the document, in order of their start; nullopt,
  // with lastError(), when matching fails (a store that cannot be opened, token data
  // that cannot be read) or the query is a QueryComplex.
  std::optional<std::vector<Hit>> getDocumentHits(const std::shared_ptr<Document>& doc);

  // Whether the document is selected by the query.
  bool matchDocument(const std::shared_ptr<Document>& doc);

  // The needs of the whole query, known after setup.
  bool tokenisationNeeded() const;
  bool requiresTagging() const;
  bool parsingNeeded() const;

  const std::string& lastError() const { return lastError_; }
  // One message per invalid regular expression in the query.
  const std::vector<std::string>& patternErrors() const { return patterns_.errors(); }

 private:
  // What the matcher keeps of the document being matched; restriction queries are
  // matched on the same document and share it.
  struct DocState {
    std::shared_ptr<Document> doc;
    std::shared_ptr<const std::u32string> text;
    const std::vector<TokenRecord>* tokens = nullptr;
    std::vector<std::int64_t> tokenStarts;
    std::vector<std::string> lowerWords;
    std::vector<bool> lowerReady;
    std::optional<std::string> lowerText;
  };
  // The matching segments of one element, looked up by where they start and end.
  struct SegmentIndex {
    std::unordered_map<std::int64_t, std::vector<Segment*>> startingAt;
    std::unordered_set<std::int64_t> endings;
    std::unordered_set<std::int64_t> starts;
  };
  using Units = std::vector<HitElement>;

  bool setupQuery(Query& query);
  bool setupSearchQuery(SearchQuery& query);
  void preparePatterns(const QueryElement& element);
  void prepareSegmentPattern(const std::string& value);
  std::shared_ptr<CodingsScheme> schemeFor(const LayerSpec& layer);

  bool selectDocument(Query& query);
  std::optional<std::vector<Hit>> hitsOf(SearchQuery& query);
  bool fail(SearchQuery& query, std::string message);
  bool findSegmentHits(SegmentSpecification& element);
  void prepareBitmaps(QueryProperty& property, Codings& codings);
  bool matchProperty(QueryProperty& property, const Segment& segment);
  bool matchToken(QueryProperty& property, std::size_t token);
  bool matchDocumentTests(QueryProperty& property);
  const std::string& lowerWord(std::size_t token);
  const std::string& lowerText();
  void logOnce(const std::string& attribute);

  SegmentIndex& indexOf(SegmentSpecification& element);
  std::vector<Units> findMatches(SearchQuery& query);
  void matchElements(SearchQuery& query, std::size_t index, int minLeft, int maxLeft, bool fresh,
                     std::size_t position, Units& units, std::vector<Units>& out);
  std::vector<Units> findSegmentMatches(SearchQuery& query);
  void matchSegments(SearchQuery& query, std::size_t index, int minLeft, int maxLeft, bool fresh,
                     std::int64_t offset, bool first, Units& units, std::vector<Units>& out);
  HitElement segmentUnit(SegmentSpecification& element, Segment* segment) const;

  static std::vector<Hit> filterOnContainers(std::vector<Hit> hits,
                                             const std::vector<Hit>& containers, bool within);
  static std::vector<Hit> filterOnContained(std::vector<Hit> hits, const std::vector<Hit>& inner,
                                            const std::string& relation);

  std::shared_ptr<Query> query_;
  std::string lastError_;
  PatternSet patterns_;
  std::unordered_map<std::string, std::shared_ptr<CodingsScheme>> schemes_;
  std::unique_ptr<DocState> doc_;
  std::unordered_map<const QueryElement*, std::unique_ptr<SegmentIndex>> indexes_;
  std::set<std::string> logged_;
};

}  // namespace lemvara
