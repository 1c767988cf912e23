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
// - Regular expressions are compiled once per query (PatternSet), in token and segment
//   tests alike, when the query is set up; an invalid one fails the setup with its
//   message, so that a mistyped pattern is never taken for "no hits".
// - Word tests (and the document text test of a document layer) ignore letter case: the
//   token's text is compared lower-cased, and the value matches in any case, so "The"
//   and "the" both find "The", "the" and "THE".
// - What one query may hold in one document is bounded (MatchLimits): the matchers stop
//   when they have the most hits allowed, and never extend a hit past the most units
//   allowed; cut() says which bound left hits out. A state of the sequence from which no
//   match can follow is remembered per document, and the matching steps per document
//   are bounded too, so the work stays in proportion to the text, the hits kept and the
//   units a hit may span, not to the number of ways repetitions can be split.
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

// Bounds on what matching one document may hold. The default bounds nothing.
struct MatchLimits {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // The most hits of the query (and of each restriction query) in one document; the
  // matcher stops looking when it has them.
  std::size_t maxHits = kNone;
  // The most units (tokens and whole segments) of one hit; longer hits are not looked for.
  std::size_t maxUnitsPerHit = kNone;
};

// Which bound of MatchLimits left hits out of the last document matched.
struct MatchCut {
  bool hits = false;   // there were more hits than maxHits
  bool units = false;  // a hit would have needed more units than maxUnitsPerHit
  // The query's repetitions could be matched in more ways than the matcher tries: with a
  // unit bound, a document gets at most about 2 x maxUnitsPerHit x elements matching
  // steps per token or segment, so that time stays in proportion to the text.
  bool steps = false;
  bool any() const { return hits || units || steps; }
};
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
  // restriction query cannot be set up or a regular expression of the query is invalid.
  // Call once before matching documents.
  bool setup();

  // Bounds for the documents matched from now on.
  void setLimits(const MatchLimits& limits) { limits_ = limits; }
  const MatchLimits& limits() const { return limits_; }

  // The hits of the SearchQuery in the document, in order of their start, at most
  // `maxHits` of them (and at most limits().maxHits); nullopt, with lastError(), when
  // matching fails (a store that cannot be opened, token data that cannot be read) or the
  // query is a QueryComplex.
  std::optional<std::vector<Hit>> getDocumentHits(const std::shared_ptr<Document>& doc,
                                                  std::size_t maxHits = MatchLimits::kNone);
  // What the limits left out of the last getDocumentHits or matchDocument.
  const MatchCut& cut() const { return cut_; }

  // Whether the document is selected by the query.
  bool matchDocument(const std::shared_ptr<Document>& doc);

  // The needs of the whole query, known after setup.
  bool tokenisationNeeded() const;
  bool requiresTagging() const;
  bool parsingNeeded() const;

  const std::string& lastError() const { return lastError_; }
  // One message per invalid regular expression in the query (known after setup).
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
  void preparePatterns(const QueryElement& element, bool documentTests);
  std::shared_ptr<CodingsScheme> schemeFor(const LayerSpec& layer);

  bool selectDocument(Query& query);
  std::optional<std::vector<Hit>> hitsOf(SearchQuery& query, std::size_t maxHits);
  bool fail(SearchQuery& query, std::string message);
  bool findSegmentHits(SegmentSpecification& element);
  void prepareBitmaps(QueryProperty& property, Codings& codings);
  bool matchProperty(QueryProperty& property, const Segment& segment);
  bool matchToken(QueryProperty& property, std::size_t token);
  bool matchDocumentTests(QueryProperty& property);
  const std::string& lowerWord(std::size_t token);
  const std::string& lowerText();
  void logOnce(const std::string& attribute);

  // The state of one run of a sequence matcher: its matches, the most it may keep, and
  // the states known to lead to no match.
  struct Run {
    std::vector<Units> out;
    std::size_t maxHits = MatchLimits::kNone;
    std::size_t steps = 0;
    std::size_t maxSteps = MatchLimits::kNone;
    // Every match found, those without units included (they are not kept).
    std::size_t completions = 0;
    // How often the unit bound stopped a hit from growing.
    std::size_t unitStops = 0;
    bool stopped = false;
    // Each element as a segment element; nullptr for a token element.
    std::vector<SegmentSpecification*> segments;
    // The fresh states (an element with its own counts at a place) that gave no match:
    // one bit per state while the states are few enough, else a set.
    std::uint64_t stateCount = 0;
    std::vector<bool> deadBits;
    std::unordered_set<std::uint64_t> deadSet;
    bool isDead(std::uint64_t state) const {
      return state < deadBits.size() ? deadBits[state] : deadSet.count(state) > 0;
    }
    void setDead(std::uint64_t state) {
      if (state < deadBits.size()) {
        deadBits[state] = true;
      } else {
        deadSet.insert(state);
      }
    }
  };

  SegmentIndex& indexOf(SegmentSpecification& element);
  std::vector<Units> findMatches(SearchQuery& query, std::size_t maxHits);
  void matchFresh(SearchQuery& query, std::size_t index, std::size_t position, Units& units,
                  Run& run);
  void matchElements(SearchQuery& query, std::size_t index, int minLeft, int maxLeft, bool fresh,
                     std::size_t position, Units& units, Run& run);
  std::vector<Units> findSegmentMatches(SearchQuery& query, std::size_t maxHits);
  void matchFreshSegments(SearchQuery& query, std::size_t index, std::int64_t offset, bool first,
                          Units& units, Run& run);
  void matchSegments(SearchQuery& query, std::size_t index, int minLeft, int maxLeft, bool fresh,
                     std::int64_t offset, bool first, Units& units, Run& run);
  // Adds a unit to the hit being built; false, counted in the run, when the hit has the
  // most units allowed.
  bool addUnit(Units& units, HitElement unit, Run& run) const;
  // Keeps a match; when the run already has the most it may keep, stops the run instead.
  void record(const Units& units, Run& run);
  // A run that keeps at most maxHits matches, over `places` tokens or segments, whose
  // fresh states are numbered below `states`.
  Run startRun(SearchQuery& query, std::size_t maxHits, std::size_t places,
               std::uint64_t states) const;
  // Counts one matching step; false, stopping the run, when it has taken too many.
  bool step(Run& run);
  // Takes over what the run left out into cut_.
  std::vector<Units> finish(Run& run);
  HitElement segmentUnit(SegmentSpecification& element, Segment* segment) const;

  static std::vector<Hit> filterOnContainers(std::vector<Hit> hits,
                                             const std::vector<Hit>& containers, bool within);
  static std::vector<Hit> filterOnContained(std::vector<Hit> hits, const std::vector<Hit>& inner,
                                            const std::string& relation);

  std::shared_ptr<Query> query_;
  std::string lastError_;
  MatchLimits limits_;
  MatchCut cut_;
  PatternSet patterns_;
  std::unordered_map<std::string, std::shared_ptr<CodingsScheme>> schemes_;
  std::unique_ptr<DocState> doc_;
  std::unordered_map<const QueryElement*, std::unique_ptr<SegmentIndex>> indexes_;
  std::set<std::string> logged_;
};

}  // namespace lemvara
