/*
 * QueryMatcher takes a parsed query and runs it against one document at a time. setup() walks the
 * query tree once: it derives per-query flags (document-layer, tokenisation, tagging and parsing
 * needs), picks the within and not-within containers, and compiles patterns. matchDocument and
 * getDocumentHits read those fields, so setup() must run first. Per-document data (text, tokens,
 * lowercased words) lives in doc_, which each call replaces. Schemes and logged attributes persist
 * across documents. hitsOf evaluates a query recursively, then narrows its hits by each
 * restriction query's hits with two forward-merging filters.
 */
#include "search/query_matcher.h"

#include <algorithm>

#include "core/encoding.h"
#include "core/text.h"
#include "store/codings_scheme.h"
#include "store/project_manager.h"

namespace lemvara {

namespace {

// False for tokens; for a segment, true when its coverage is anything but Coverage::kAll.
bool isStartOrEnd(const QueryElement& element) {
  if (!element.isSegment()) return false;
  return static_cast<const SegmentSpecification&>(element).coverage != Coverage::kAll;
}

// True only for a segment element whose layer has segType "document".
bool isDocumentLayerElement(const QueryElement& element) {
  return element.isSegment() &&
         static_cast<const SegmentSpecification&>(element).layer.segType == "document";
}

// Used where a tested value is absent: only a negated operator then passes. For example, role!=x
// passes on a segment without a role, and role=x fails.
bool startsWithBang(const std::string& op) {
  return !op.empty() && op[0] == '!';
}

}  // namespace

// A complex query is document-layer only if every component is, recursively; by all_of, an empty
// complex counts as true. A simple query qualifies only with exactly one element, and that element
// must be on a document-layer segment.
bool isDocLayer(const Query& query) {
  if (query.isComplex()) {
    const auto& complex = static_cast<const QueryComplex&>(query);
    return std::all_of(complex.components.begin(), complex.components.end(),
                       [](const auto& component) { return isDocLayer(*component); });
  }
  const auto& simple = static_cast<const SearchQuery&>(query);
  return simple.elements.size() == 1 && isDocumentLayerElement(*simple.elements.front());
}

// True when no element is a token and every segment's coverage is other than kAll; a query without
// elements also gives true.
bool onlyEmptyElements(const SearchQuery& query) {
  return std::none_of(query.elements.begin(), query.elements.end(), [](const auto& element) {
    return element->isToken() || !isStartOrEnd(*element);
  });
}

QueryMatcher::QueryMatcher(std::shared_ptr<Query> query) : query_(std::move(query)) {}

QueryMatcher::~QueryMatcher() = default;

// ---------------------------------------------------------------- setup

bool QueryMatcher::setup() {
  lastError_.clear();
  if (!setupQuery(*query_)) {
    // setupQuery has carried the failing sub-query's error up to the root, so the message names
    // the real cause.
    lastError_ = query_->lastError.value_or("the query could not be set up");
    return false;
  }
  // A test with an invalid pattern could only fail: the query is refused instead, so
  // that "no hits" never hides a mistyped pattern.
  if (!patterns_.errors().empty()) {
    lastError_ = join(patterns_.errors(), "; ");
    return false;
  }
  return true;
}

// Clears the old error first. It stops at the first failing component and copies that component's
// error to the parent, one level per recursion.
bool QueryMatcher::setupQuery(Query& query) {
  query.lastError.reset();
  if (!query.isComplex()) return setupSearchQuery(static_cast<SearchQuery&>(query));
  for (const auto& component : static_cast<QueryComplex&>(query).components) {
    if (!setupQuery(*component)) {
      query.lastError = component->lastError;
      return false;
    }
  }
  return true;
}

bool QueryMatcher::setupSearchQuery(SearchQuery& query) {
  query.docLayerQuery = isDocLayer(query);
  query.isSimpleDocQuery = false;
  // A simple document query is a lone document-layer element without restrictions whose tests name
  // only text, filename or subcorp. An element without tests also qualifies, since all_of over no
  // attributes is true. selectDocument then decides it by matchDocumentTests, without opening the
  // layer.
  if (query.docLayerQuery && query.restrictions.empty()) {
    const std::vector<std::string> attributes = query.elements.front()->getAllAttributes();
    query.isSimpleDocQuery = std::all_of(
        attributes.begin(), attributes.end(),
        [](const std::string& a) { return a == "text" || a == "filename" || a == "subcorp"; });
  }
  // Restrictions are set up before the flags below are computed, so the loop over restrictions at
  // the end reads finished values.
  for (const QueryRestriction& restriction : query.restrictions) {
    if (!setupQuery(*restriction.query)) {
      query.lastError = restriction.query->lastError;
      return false;
    }
  }
  // Reset first so that repeating setup leaves no stale container. With several "within"
  // restrictions, the last one listed is kept.
  query.container.reset();
  query.not_container.reset();
  for (const QueryRestriction& restriction : query.restrictions) {
    if (restriction.relation == "within") query.container = restriction.query;
    if (restriction.relation == "not_within") query.not_container = restriction.query;
  }

  // minQueryLen sums the minhits of token elements: tokens with minhits 1 and 2 give 3. Segment
  // elements add nothing.
  query.minQueryLen = 0;
  query.segSearch = false;
  query.tokenisationNeeded = query.taggingNeeded = query.parsingNeeded = false;
  for (const auto& element : query.elements) {
    if (element->isToken()) {
      query.minQueryLen += element->minhits;
      query.tokenisationNeeded = true;
      for (const std::string& attribute : element->getAllAttributes()) {
        if (attribute == "tag" || attribute == "lemma") query.taggingNeeded = true;
      }
    } else {
      const auto& segment = static_cast<const SegmentSpecification&>(*element);
      query.segSearch = true;
      query.tokenisationNeeded = query.tokenisationNeeded || segment.tokenisationNeeded;
      query.taggingNeeded = query.taggingNeeded || segment.taggingNeeded;
      query.parsingNeeded = query.parsingNeeded || segment.parsingNeeded;
      // Called for its effect only: the layer's scheme is loaded into schemes_ during setup rather
      // than at the first document.
      schemeFor(segment.layer);
    }
    // The flag lets the text, filename and subcorp tests of a simple document query also get
    // token-style patterns.
    preparePatterns(*element, query.isSimpleDocQuery);
  }
  // Without an element that needs them itself, the restriction queries decide.
  for (const QueryRestriction& restriction : query.restrictions) {
    const SearchQuery& inner = *restriction.query;
    if (!query.tokenisationNeeded) query.tokenisationNeeded = inner.tokenisationNeeded;
    query.taggingNeeded = query.taggingNeeded || inner.taggingNeeded;
    query.parsingNeeded = query.parsingNeeded || inner.parsingNeeded;
  }
  return true;
}

// Compiles the query's regular expressions now, so that each is compiled once and an
// invalid one is known before any document is matched.
void QueryMatcher::preparePatterns(const QueryElement& element, bool documentTests) {
  // Feature tests are skipped here; prepareBitmaps handles them as bits per store. The second
  // argument is true for "word" on tokens and "text" on documents. These are the values matchToken
  // and matchDocumentTests compare against lowercased text, passing true to compareStrings.
  for (const PropertySpecifier* test : element.getAllAVs()) {
    const std::string& op = test->op;
    // Token comparisons read the value as patterns for every operator with "="; segment
    // comparisons for "=" and "==" and their negations.
    const bool equality = op == "=" || op == "==" || op == "!=" || op == "!==";
    const bool tokenPattern = equality || op == "<=" || op == ">=" || op == "!<=" || op == "!>=";
    if (element.isToken()) {
      if (tokenPattern) patterns_.prepareAlternatives(test->val, test->attrib == "word");
    } else if (!test->isFeatureTest()) {
      if (equality) patterns_.prepareSegmentValue(test->val);
      // The document selection of a document layer compares as tokens do (matchDocumentTests).
      if (documentTests && tokenPattern) {
        patterns_.prepareAlternatives(test->val, test->attrib == "text");
      }
    }
  }
}

// The layer's scheme, read once per query for every store the search opens. When it
// cannot be read, the stores read it themselves and report why they cannot be opened.
std::shared_ptr<CodingsScheme> QueryMatcher::schemeFor(const LayerSpec& layer) {
  // Whatever load returns is stored under the layer name, so each layer is loaded at most once per
  // matcher. `error` is not read here.
  auto found = schemes_.find(layer.name);
  if (found != schemes_.end()) return found->second;
  std::string error;
  std::shared_ptr<CodingsScheme> scheme = NetworkCodingsScheme::load(layer.schemePath(), error);
  schemes_[layer.name] = scheme;
  return scheme;
}

// For a complex root, only its direct simple components count; a nested complex component
// contributes false.
bool QueryMatcher::tokenisationNeeded() const {
  if (!query_->isComplex()) return static_cast<SearchQuery&>(*query_).tokenisationNeeded;
  const auto& complex = static_cast<const QueryComplex&>(*query_);
  return std::any_of(complex.components.begin(), complex.components.end(), [](const auto& c) {
    return !c->isComplex() && static_cast<const SearchQuery&>(*c).tokenisationNeeded;
  });
}

// Same rule as tokenisationNeeded: nested complex components are not looked into.
bool QueryMatcher::requiresTagging() const {
  if (!query_->isComplex()) return static_cast<SearchQuery&>(*query_).taggingNeeded;
  const auto& complex = static_cast<const QueryComplex&>(*query_);
  return std::any_of(complex.components.begin(), complex.components.end(), [](const auto& c) {
    return !c->isComplex() && static_cast<const SearchQuery&>(*c).taggingNeeded;
  });
}

// Same rule again, for the parsing flag.
bool QueryMatcher::parsingNeeded() const {
  if (!query_->isComplex()) return static_cast<SearchQuery&>(*query_).parsingNeeded;
  const auto& complex = static_cast<const QueryComplex&>(*query_);
  return std::any_of(complex.components.begin(), complex.components.end(), [](const auto& c) {
    return !c->isComplex() && static_cast<const SearchQuery&>(*c).parsingNeeded;
  });
}

// ---------------------------------------------------------------- documents

std::optional<std::vector<Hit>> QueryMatcher::getDocumentHits(const std::shared_ptr<Document>& doc,
                                                              std::size_t maxHits) {
  lastError_.clear();
  // cut_ records whether this call cut results short (hitsOf sets cut_.hits when no hit may be
  // kept), so it starts clear on every document.
  cut_ = MatchCut();
  // Logical combinations only select documents through selectDocument; they yield no positions.
  if (query_->isComplex()) {
    lastError_ =
        "A query of queries joined by a logical operator selects documents and has no hits";
    return std::nullopt;
  }
  // A fresh DocState drops the previous document's text, tokens and lowercased words, which hitsOf
  // and lowerWord then fill lazily. indexes_ is cleared alongside.
  doc_ = std::make_unique<DocState>();
  doc_->doc = doc;
  indexes_.clear();
  auto& query = static_cast<SearchQuery&>(*query_);
  // The caller's limit can only lower limits_.maxHits, never raise it.
  std::optional<std::vector<Hit>> hits = hitsOf(query, std::min(maxHits, limits_.maxHits));
  if (!hits) lastError_ = query.lastError.value_or("the query failed");
  return hits;
}

bool QueryMatcher::matchDocument(const std::shared_ptr<Document>& doc) {
  lastError_.clear();
  cut_ = MatchCut();
  doc_ = std::make_unique<DocState>();
  doc_->doc = doc;
  indexes_.clear();
  return selectDocument(*query_);
}

// "&" needs every component and "|" any one. Any other operator means the first component matches
// and none of the rest does: for A,B,C, a document with A and C is rejected. An empty complex
// selects nothing.
bool QueryMatcher::selectDocument(Query& query) {
  if (query.isComplex()) {
    auto& complex = static_cast<QueryComplex&>(query);
    if (complex.components.empty()) return false;
    if (complex.op == "&") {
      for (const auto& c : complex.components) {
        if (!selectDocument(*c)) return false;
      }
      return true;
    }
    if (complex.op == "|") {
      for (const auto& c : complex.components) {
        if (selectDocument(*c)) return true;
      }
      return false;
    }
    if (!selectDocument(*complex.components.front())) return false;
    for (std::size_t i = 1; i < complex.components.size(); ++i) {
      if (selectDocument(*complex.components[i])) return false;
    }
    return true;
  }
  auto& simple = static_cast<SearchQuery&>(query);
  if (simple.isSimpleDocQuery) {
    const auto& attributes = simple.elements.front()->attributes;
    // Without attribute tests, every document qualifies.
    return attributes == nullptr || matchDocumentTests(*attributes);
  }
  // Otherwise a document qualifies on at least one hit. A failed query (nullopt) does not qualify,
  // and its error stays on the query.
  std::optional<std::vector<Hit>> hits = hitsOf(simple, limits_.maxHits);
  return hits && !hits->empty();
}

// Sets both fields: error is the one hitsOf also sets from a failing restriction, and lastError is
// what callers report.
bool QueryMatcher::fail(SearchQuery& query, std::string message) {
  query.error = message;
  query.lastError = std::move(message);
  return false;
}

// The query's hits in the current document, at most `maxHits` of them; its restriction
// queries may each have limits().maxHits.
std::optional<std::vector<Hit>> QueryMatcher::hitsOf(SearchQuery& query, std::size_t maxHits) {
  query.error.reset();
  query.lastError.reset();
  query.document = doc_->doc.get();
  // The text is read once per document and shared by every sub-query evaluated on it.
  if (doc_->text == nullptr) {
    doc_->text = doc_->doc->getText32();
    if (doc_->text == nullptr) {
      fail(query, doc_->doc->error().value_or("cannot read the text of " + doc_->doc->shortName()));
      return std::nullopt;
    }
  }

  // Within: a document-layer container only says whether the document qualifies.
  std::optional<std::vector<Hit>> containers;
  // An empty container result means no hit can lie within one, so the query ends with no hits.
  if (query.container) {
    containers = hitsOf(*query.container, limits_.maxHits);
    if (!containers) {
      fail(query, query.container->lastError.value_or("the containing query failed"));
      return std::nullopt;
    }
    if (containers->empty()) return std::vector<Hit>{};
    // A document-layer container was only a gate; dropping the list skips position filtering.
    if (query.container->docLayerQuery) containers.reset();
  }
  // Not within: a failing query does not filter.
  std::optional<std::vector<Hit>> excluded;
  if (query.not_container) {
    excluded = hitsOf(*query.not_container, limits_.maxHits);
    // For a document-layer exclusion, any hit rejects the whole document and no hit means no
    // filtering. A failed exclusion query leaves excluded empty and filters nothing.
    if (excluded && query.not_container->docLayerQuery) {
      if (!excluded->empty()) return std::vector<Hit>{};
      excluded.reset();
    }
  }

  // Every segment element is loaded before matching. One with no hits ends the query early, since
  // matches need each element.
  for (const auto& element : query.elements) {
    if (!element->isSegment()) continue;
    auto& segment = static_cast<SegmentSpecification&>(*element);
    if (!findSegmentHits(segment)) {
      fail(query, *segment.error);
      return std::nullopt;
    }
    if (segment.hits.empty()) return std::vector<Hit>{};
  }

  std::vector<Units> matches;
  // A document-layer query yields one hit: the first segment of its element. A limit of zero keeps
  // no hit and sets cut_.hits instead.
  if (query.docLayerQuery) {
    auto& element = static_cast<SegmentSpecification&>(*query.elements.front());
    if (maxHits > 0) {
      matches.push_back({segmentUnit(element, element.hits.front())});
    } else {
      cut_.hits = true;
    }
  } else if (query.tokenisationNeeded) {
    // Token data is loaded once per document. Token starts are copied out, and lowercased words
    // get empty slots that lowerWord fills on demand.
    if (doc_->tokens == nullptr) {
      doc_->tokens = doc_->doc->getTagDat();
      if (doc_->tokens == nullptr) {
        fail(query, doc_->doc->error().value_or("no token data for " + doc_->doc->shortName()));
        return std::nullopt;
      }
      doc_->tokenStarts.reserve(doc_->tokens->size());
      for (const TokenRecord& token : *doc_->tokens) {
        doc_->tokenStarts.push_back(static_cast<std::int64_t>(token.start));
      }
      doc_->lowerWords.resize(doc_->tokens->size());
      doc_->lowerReady.assign(doc_->tokens->size(), false);
    }
    matches = findMatches(query, maxHits);
  } else {
    matches = findSegmentMatches(query, maxHits);
  }

  std::vector<Hit> hits;
  hits.reserve(matches.size());
  for (Units& units : matches) {
    Hit hit;
    hit.doc = doc_->doc;
    // A hit spans from its first matched unit's start to its last unit's end.
    hit.start = units.front().start;
    hit.end = units.back().end;
    hit.elements = std::move(units);
    hits.push_back(std::move(hit));
  }
  if (hits.empty()) return hits;

  // Containment filters run before the other restrictions.
  if (containers) hits = filterOnContainers(std::move(hits), *containers, true);
  if (excluded && !hits.empty()) hits = filterOnContainers(std::move(hits), *excluded, false);

  // Each remaining restriction (containing, matching and their negations) runs its own query with
  // limits_.maxHits. Once no hit is left, the rest are skipped.
  for (const QueryRestriction& restriction : query.restrictions) {
    if (hits.empty()) break;
    if (restriction.relation == "within" || restriction.relation == "not_within") continue;
    std::optional<std::vector<Hit>> inner = hitsOf(*restriction.query, limits_.maxHits);
    if (!inner) {
      // The inner query's failure is this query's error; no hit passes.
      query.error = restriction.query->lastError;
      // A failed positive restriction removes every hit. A failed negative one leaves the hits
      // unfiltered but records the error in query.error.
      const bool negative = startsWith(restriction.relation, "not_");
      if (!negative) return std::vector<Hit>{};
      continue;
    }
    hits = filterOnContained(std::move(hits), *inner, restriction.relation);
  }
  return hits;
}

// ---------------------------------------------------------------- segments

bool QueryMatcher::findSegmentHits(SegmentSpecification& element) {
  // The store is opened again for each query evaluation. It is decoded only as far as the
  // element's tests need, via decodeNeeds.
  element.error.reset();
  element.hits.clear();
  element.codings.reset();
  Document& doc = *doc_->doc;
  std::unique_ptr<Codings> store = doc.getCodings(element.layer.name, schemeFor(element.layer));
  if (store == nullptr) {
    element.error = doc.error().value_or("cannot open the layer " + element.layer.name);
    return false;
  }
  if (store->error()) {
    element.error = *store->error();
    return false;
  }
  if (!store->partiallyExpandSegmentDat(element.decodeNeeds())) {
    element.error = store->lastError();
    return false;
  }
  element.codings = std::shared_ptr<Codings>(std::move(store));
  // Feature bits come from this store's featureBit, so bitmaps are rebuilt for every store opened.
  if (element.attributes && element.hasFeatureAttrib) {
    prepareBitmaps(*element.attributes, *element.codings);
  }
  for (Segment* segment : element.codings->getSegments()) {
    // Without attribute tests, every segment of the layer is a hit.
    if (!element.attributes || matchProperty(*element.attributes, *segment)) {
      element.hits.push_back(segment);
    }
  }
  // Stores list segments by start; one whose spans were edited in place may not.
  auto byStart = [](const Segment* a, const Segment* b) { return a->start < b->start; };
  // The containment filters walk hits forward by start, so unsorted segments are sorted here. A
  // stable sort keeps equal starts in store order.
  if (!std::is_sorted(element.hits.begin(), element.hits.end(), byStart)) {
    std::stable_sort(element.hits.begin(), element.hits.end(), byStart);
  }
  return true;
}

// A simple equality feature test gets its single bit. In a complex property, each test in
// featProps gets its bit and the complex bitmap becomes their union. otherProps are handled
// recursively.
void QueryMatcher::prepareBitmaps(QueryProperty& property, Codings& codings) {
  property.bitmap = FeatureBitmap();
  if (!property.isComplex()) {
    auto& test = static_cast<PropertySpecifier&>(property);
    if (test.isFeatureTest() &&
        (test.op == "=" || test.op == "==" || test.op == "!=" || test.op == "!==")) {
      test.bitmap.set(codings.featureBit(test.val));
    }
    return;
  }
  auto& complex = static_cast<ComplexProperty&>(property);
  for (const auto& test : complex.featProps) {
    test->bitmap = FeatureBitmap();
    test->bitmap.set(codings.featureBit(test->val));
    complex.bitmap |= test->bitmap;
  }
  for (const auto& other : complex.otherProps) prepareBitmaps(*other, codings);
}

// "or" passes on any shared feature bit or any other property. "and" needs all bits (containsAll)
// and every other property. The operators of the featProps tests are not consulted; only their
// bits count. Any other operator means the first component matches and no later one does.
bool QueryMatcher::matchProperty(QueryProperty& property, const Segment& segment) {
  if (property.isComplex()) {
    auto& complex = static_cast<ComplexProperty&>(property);
    if (complex.op == "or") {
      if (!complex.featProps.empty() && segment.featBits.intersects(complex.bitmap)) return true;
      for (const auto& other : complex.otherProps) {
        if (matchProperty(*other, segment)) return true;
      }
      return false;
    }
    if (complex.op == "and") {
      if (!segment.featBits.containsAll(complex.bitmap)) return false;
      for (const auto& other : complex.otherProps) {
        if (!matchProperty(*other, segment)) return false;
      }
      return true;
    }
    if (complex.components.empty() || !matchProperty(*complex.components.front(), segment)) {
      return false;
    }
    for (std::size_t i = 1; i < complex.components.size(); ++i) {
      if (matchProperty(*complex.components[i], segment)) return false;
    }
    return true;
  }

  const auto& test = static_cast<const PropertySpecifier&>(property);
  const std::string& attribute = test.attrib;
  // For feature tests, only equality forms compare bits; any other operator fails.
  if (test.isFeatureTest()) {
    if (test.op == "=" || test.op == "==") return segment.featBits.intersects(test.bitmap);
    if (test.op == "!=" || test.op == "!==") return !segment.featBits.intersects(test.bitmap);
    return false;
  }
  // A missing role or comment passes only under a negated operator, as with absent fields at the
  // end.
  if (attribute == "comment" || attribute == "role") {
    const std::optional<std::string>& value = attribute == "role" ? segment.role : segment.comment;
    if (!value) return startsWithBang(test.op);
    return patterns_.matchPatternString(test.op, test.val, *value);
  }
  if (attribute == "text")
    return patterns_.matchPatternString(test.op, test.val, segment.getText());
  // subcorp and filename belong to the document, so every segment of it gives the same answer.
  if (attribute == "subcorp") {
    return patterns_.matchPatternString(test.op, test.val, doc_->doc->subcorpus());
  }
  if (attribute == "filename") {
    return patterns_.matchPatternString(test.op, test.val, doc_->doc->fileName());
  }
  // Any other attribute is read as a named field of the segment.
  const std::string* field = segment.getField(attribute);
  if (field == nullptr) return startsWithBang(test.op);
  return patterns_.matchPatternString(test.op, test.val, *field);
}

// ---------------------------------------------------------------- tokens and documents

const std::string& QueryMatcher::lowerWord(std::size_t token) {
  // The token's span is clamped to the text. For record 3..8 in a text of 5 characters, start is 3
  // and end is 5. For record 7..2 in 10 characters, start and end are both 7, giving an empty
  // word.
  if (!doc_->lowerReady[token]) {
    const TokenRecord& record = (*doc_->tokens)[token];
    const std::u32string& text = *doc_->text;
    const std::size_t start = std::min(record.start, text.size());
    const std::size_t end = std::min(std::max(record.end, start), text.size());
    std::string& word = doc_->lowerWords[token];
    bool ascii = true;
    // Pure ASCII is lowercased in place by shifting A–Z by 32. Anything else goes through UTF-8
    // and toLower. Results are cached per token by lowerReady.
    for (std::size_t i = start; i < end && ascii; ++i) ascii = text[i] < 0x80;
    if (ascii) {
      word.reserve(end - start);
      for (std::size_t i = start; i < end; ++i) {
        const char32_t c = text[i];
        word.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
      }
    } else {
      word = toLower(toUtf8(std::u32string_view(text).substr(start, end - start)));
    }
    doc_->lowerReady[token] = true;
  }
  return doc_->lowerWords[token];
}

const std::string& QueryMatcher::lowerText() {
  if (!doc_->lowerText) {
    std::optional<std::string> text = doc_->doc->getText();
    // The whole text is lowercased once per document; an unreadable text gives an empty string.
    doc_->lowerText = text ? toLower(*text) : std::string();
  }
  return *doc_->lowerText;
}

void QueryMatcher::logOnce(const std::string& attribute) {
  // logged_ outlives documents, so each attribute is logged at most once per matcher. Nothing is
  // logged when no document is current.
  if (logged_.insert(attribute).second && doc_ != nullptr) {
    doc_->doc->project().log("UNKNOWN ATTRIBUTE in AV PAIR: " + attribute);
  }
}

// Token properties combine as segment ones do in matchProperty, but only through components,
// without bitmaps.
bool QueryMatcher::matchToken(QueryProperty& property, std::size_t token) {
  if (property.isComplex()) {
    auto& complex = static_cast<ComplexProperty&>(property);
    if (complex.op == "and") {
      for (const auto& c : complex.components) {
        if (!matchToken(*c, token)) return false;
      }
      return true;
    }
    if (complex.op == "or") {
      for (const auto& c : complex.components) {
        if (matchToken(*c, token)) return true;
      }
      return false;
    }
    if (complex.components.empty() || !matchToken(*complex.components.front(), token)) {
      return false;
    }
    for (std::size_t i = 1; i < complex.components.size(); ++i) {
      if (matchToken(*complex.components[i], token)) return false;
    }
    return true;
  }
  const auto& test = static_cast<const PropertySpecifier&>(property);
  const TokenRecord& record = (*doc_->tokens)[token];
  if (test.attrib == "tag") return patterns_.compareStrings(test.op, test.val, record.tag);
  if (test.attrib == "word") {
    // Words compare lowercased, with the same flag used when their patterns were prepared.
    return patterns_.compareStrings(test.op, test.val, lowerWord(token), true);
  }
  // A lemma that is empty or "-" counts as missing. Then even a negated lemma test fails, and
  // "lemma" is logged as an unknown attribute.
  if (test.attrib == "lemma" && !record.lemma.empty() && record.lemma != "-") {
    return patterns_.compareStrings(test.op, test.val, record.lemma);
  }
  logOnce(test.attrib);
  return false;
}

// Decides a simple document query from document data alone. It uses the same and/or/other
// combination rules as matchToken.
bool QueryMatcher::matchDocumentTests(QueryProperty& property) {
  if (property.isComplex()) {
    auto& complex = static_cast<ComplexProperty&>(property);
    if (complex.op == "and") {
      for (const auto& c : complex.components) {
        if (!matchDocumentTests(*c)) return false;
      }
      return true;
    }
    if (complex.op == "or") {
      for (const auto& c : complex.components) {
        if (matchDocumentTests(*c)) return true;
      }
      return false;
    }
    if (complex.components.empty() || !matchDocumentTests(*complex.components.front())) {
      return false;
    }
    for (std::size_t i = 1; i < complex.components.size(); ++i) {
      if (matchDocumentTests(*complex.components[i])) return false;
    }
    return true;
  }
  const auto& test = static_cast<const PropertySpecifier&>(property);
  if (test.attrib == "text") return patterns_.compareStrings(test.op, test.val, lowerText(), true);
  if (test.attrib == "subcorp") {
    return patterns_.compareStrings(test.op, test.val, doc_->doc->subcorpus());
  }
  if (test.attrib == "filename") {
    return patterns_.compareStrings(test.op, test.val, doc_->doc->fileName());
  }
  // Any other attribute counts as passing. isSimpleDocQuery already admits only text, subcorp and
  // filename.
  return true;
}

// ---------------------------------------------------------------- containment

std::vector<Hit> QueryMatcher::filterOnContainers(std::vector<Hit> hits,
                                                  const std::vector<Hit>& containers, bool within) {
  // Both lists must be ordered by start for this single forward pass. front only advances, past
  // containers ending at or before the current hit's start. For container [0,10): hit [2,5)
  // passes, since 2 ≥ 0 and 10 ≥ 5. Hit [12,14) finds no container left, which ends the loop.
  std::vector<Hit> kept;
  std::size_t front = 0;
  std::size_t h = 0;
  for (; h < hits.size(); ++h) {
    const Hit& hit = hits[h];
    while (front < containers.size() && containers[front].end <= hit.start) ++front;
    if (front == containers.size()) break;
    bool passes = false;
    if (hit.start >= containers[front].start) {
      // Scans every container starting at or before the hit for one ending at or after it, so
      // nested or overlapping containers are all tried.
      for (std::size_t c = front; c < containers.size() && containers[c].start <= hit.start; ++c) {
        if (containers[c].end >= hit.end) {
          passes = true;
          break;
        }
      }
    }
    if (passes == within) kept.push_back(std::move(hits[h]));
  }
  // Hits after the last container fail.
  if (!within) {
    for (; h < hits.size(); ++h) kept.push_back(std::move(hits[h]));
  }
  return kept;
}

// Both lists must be ordered by start. front skips inner hits starting before the hit. Containing
// needs an inner hit lying inside the outer one: hit [5,20) contains inner [7,12). Matching needs
// an inner hit with exactly the same span, [5,20).
std::vector<Hit> QueryMatcher::filterOnContained(std::vector<Hit> hits,
                                                 const std::vector<Hit>& inner,
                                                 const std::string& relation) {
  const bool matching = relation == "matching" || relation == "not_matching";
  const bool keepPassing = relation == "containing" || relation == "matching";
  std::vector<Hit> kept;
  std::size_t front = 0;
  std::size_t h = 0;
  for (; h < hits.size(); ++h) {
    const Hit& hit = hits[h];
    while (front < inner.size() && inner[front].start < hit.start) ++front;
    if (front == inner.size()) break;
    bool passes = false;
    if (!matching || inner[front].start == hit.start) {
      for (std::size_t i = front; i < inner.size(); ++i) {
        // Inner hits starting after the hit's end cannot lie inside it, and neither can later
        // ones, so the scan stops there.
        if (inner[i].start > hit.end) break;
        if (inner[i].end > hit.end) continue;
        if (matching && inner[i].end < hit.end) continue;
        passes = true;
        break;
      }
    }
    if (passes == keepPassing) kept.push_back(std::move(hits[h]));
  }
  // Hits after the last inner hit contain nothing, so negative relations keep them and positive
  // ones have already dropped them by breaking.
  if (!keepPassing) {
    for (; h < hits.size(); ++h) kept.push_back(std::move(hits[h]));
  }
  return kept;
}

}  // namespace lemvara
