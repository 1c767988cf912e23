/*
 * Answers statistics requests. getStatisticalResults checks the aspect, maps "compare" to
 * "describemultiple", runs getStats, renders the table for the aspect and appends the note of
 * skipped documents. getStats resets all state, and setupForSearch then chooses the relevant
 * systems (feature and inclusion only), prepares the limited unit matcher and collects the
 * documents grouped by language. One of countDescribe, countMultiple or countFiles then fills the
 * counters in sets_, passing each document through unitHits, loadTokens and giveAll or
 * giveContained. tokens_ holds the current document's token data from loadTokens until
 * documentCounts, tokenLists and giveContained have read it, so loadTokens must run first for each
 * document.
 */
#include "analysis/stats_manager.h"

#include <algorithm>
#include <cstdio>

#include "analysis/token_counter.h"
#include "core/settings.h"
#include "scheme/editable_network.h"
#include "scheme/feature.h"
#include "scheme/system.h"
#include "store/tag_reader.h"

namespace lemvara {

namespace {

// The width is 3, so values are never cut; for example 3.14159 gives "3.14" with 2 decimals and
// 0.5 gives "0.500" with 3.
std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, decimals == 2 ? "%3.2f" : "%3.3f", value);
  return buffer;
}

// An absent value prints as "-".
std::string fixedOrDash(const std::optional<double>& value, int decimals) {
  return value ? fixed(*value, decimals) : "-";
}

// The label of a compared set: its printed query after the first ":".
std::string setLabel(const Query& query) {
  // Everything after the first ":" of the printed query, or the whole text when there is no colon.
  const std::string text = query.toLemvaraString();
  const std::size_t colon = text.find(':');
  return colon == std::string::npos ? text : text.substr(colon + 1);
}

// A row: its name and one value per set, tab-separated, ended by a line feed.
template <class Value>
std::string row(const std::string& name, const std::vector<std::unique_ptr<BasicCounter>>& sets,
                Value value) {
  // For example, name "TOTN" with two sets giving 4 and 7 yields "TOTN\t4\t7\n".
  std::string line = name;
  for (const auto& set : sets) line += "\t" + value(*set);
  return line + "\n";
}

}  // namespace

StatsManager::StatsManager(ProjectManager& project, LexiconManager& lexicons,
                           SegmentProducerSource* producers)
    : project_(project), lexicons_(lexicons), producers_(producers) {}

// Always returns false, so that callers can write return fail(...).
bool StatsManager::fail(std::string message) {
  lastError_ = std::move(message);
  return false;
}

std::string StatsManager::getStatisticalResults(const std::string& task, const std::string& aspect,
                                                const std::string& counting,
                                                std::shared_ptr<Query> uoiQuery,
                                                const std::vector<std::shared_ptr<Query>>& sets) {
  // Cleared so that an earlier request's error or note cannot leak into this reply.
  lastError_.clear();
  skipped_.clear();
  if (aspect != "feature" && aspect != "general" && aspect != "wordings" && aspect != "inclusion")
    return "Error: Unknown Statistics aspect: " + aspect;
  // Any other task passes through unchanged; an unknown one fails inside getStats.
  const std::string stype = task == "compare" ? "describemultiple" : task;
  // The aspect goes first and the task second; getStats stores them in aspect_ and task_.
  if (!getStats(aspect, stype, std::move(uoiQuery), sets, counting)) {
    // A failure that left no message still answers with text.
    return "Error: " +
           (lastError_.empty() ? "Unknown error in performing Statistics." : lastError_);
  }
  std::string table;
  if (aspect == "feature") {
    table = getFeatureStatsString();
  } else if (aspect == "general") {
    table = getGeneralStatsString();
  } else if (aspect == "inclusion") {
    table = getInclusionStatsString();
  } else {
    table = getWordingStatsString();
  }
  // The note is "" when nothing was skipped, which leaves the table unchanged.
  return table + skipped_.note();
}

bool StatsManager::getStats(const std::string& stype, const std::string& task,
                            std::shared_ptr<Query> uoiQuery,
                            const std::vector<std::shared_ptr<Query>>& filters,
                            const std::string& counting) {
  // Every member is reset, so a reused manager starts from nothing.
  aspect_ = stype;
  task_ = task;
  counting_ = counting;
  uoiQuery_ = std::move(uoiQuery);
  sets_.clear();
  wordingSummary_.clear();
  systems_.clear();
  documents_.clear();
  skipped_.clear();
  tokens_ = nullptr;
  // Without a unit query there is nothing to match.
  if (!uoiQuery_) return fail("No unit of interest was given.");
  if (!setupForSearch()) return false;

  bool counted = false;
  if (task_ == "describe") {
    counted = countDescribe();
  } else if (task_ == "describemultiple") {
    counted = countMultiple(filters);
  } else if (task_ == "comparefiles") {
    counted = countFiles();
  } else {
    return fail("Unknown Statistics task: " + task_);
  }
  // A false result here comes only from fail(), so lastError_ is already set.
  if (!counted) return false;
  // Every set computes its results before the wording summary reads them.
  for (auto& set : sets_) set->calculateStats();
  if (aspect_ == "wordings") {
    std::vector<const BasicCounter*> counters;
    for (const auto& set : sets_) counters.push_back(set.get());
    wordingSummary_ = getWordingSummary(counters);
  }
  return true;
}

bool StatsManager::setupForSearch() {
  // Null when the unit is not a SearchQuery; only the feature and inclusion aspects require one.
  auto* unit = dynamic_cast<SearchQuery*>(uoiQuery_.get());
  if (aspect_ == "feature" || aspect_ == "inclusion") {
    // These aspects read feature bits, so the unit's first element must be a segment
    // specification.
    auto* element = unit && !unit->elements.empty()
                        ? dynamic_cast<SegmentSpecification*>(unit->elements[0].get())
                        : nullptr;
    if (!element) {
      return fail("The " + aspect_ +
                  " statistics need a unit whose first element is a segment of a layer.");
    }
    std::unique_ptr<EditableNetwork> scheme = project_.getEditableNetwork(element->layer.name);
    if (!scheme || !scheme->root()) {
      return fail("The scheme of the layer " + element->layer.name + " cannot be read.");
    }
    const std::string featureName = element->getFeature();
    // The feature named by the element's test, or the scheme root when there is none or the name
    // is not found.
    Feature* feature = featureName.empty() ? nullptr : scheme->getFeature(featureName);
    if (!feature) feature = scheme->root();
    std::vector<const System*> excluded;
    // Systems on the path to the chosen feature and systems incompatible with it are excluded;
    // each remaining system that is not ignored becomes relevant.
    for (Feature* onPath : feature->simplePath()) {
      if (onPath->system) excluded.push_back(onPath->system);
    }
    for (System* system : scheme->incompatibleSystems(*feature)) excluded.push_back(system);
    for (System* system : scheme->systems()) {
      if (std::find(excluded.begin(), excluded.end(), system) != excluded.end()) continue;
      if (system->isIgnoredSystem()) continue;
      systems_.push_back({system->name, ExtendedNetwork::namesOfFeatures(system->features)});
    }
    if (systems_.empty()) {
      return fail("There are no systems more delicate or parallel to: " + feature->name);
    }
    // The counters read the units' feature bits, which the store decodes only for
    // elements with feature tests.
    element->hasFeatureAttrib = true;
  }
  uoiMatcher_ = std::make_unique<QueryMatcher>(uoiQuery_);
  // The matcher's own error explains a failed setup.
  if (!uoiMatcher_->setup()) return fail(uoiMatcher_->lastError());
  // Counting reads every unit of every document, so the unit matcher is bounded like any count.
  uoiMatcher_->setLimits(countLimits());

  std::vector<std::string> languages;
  std::map<std::string, std::vector<std::shared_ptr<Document>>> groups;
  for (Document& doc : project_.getAllDocuments(producers_)) {
    // Shared, so that matchers and counters can hold the document beyond this loop.
    auto shared = std::make_shared<Document>(std::move(doc));
    const std::string& language = shared->language();
    // Languages are kept in first-seen order; documents_ ends up grouped by language, in
    // getAllDocuments order within each group.
    if (!groups.count(language)) languages.push_back(language);
    groups[language].push_back(std::move(shared));
  }
  for (const std::string& language : languages) {
    for (auto& doc : groups[language]) documents_.push_back(std::move(doc));
    // Lexicon data is loaded here for the general aspect because makeCounter's lookup only finds
    // languages already loaded.
    if (aspect_ == "general") languageData(language);
  }
  return true;
}

const LanguageData* StatsManager::languageData(const std::string& language) {
  auto it = languages_.find(language);
  if (it != languages_.end()) return it->second;
  // The cached pointer points into lexicons_, which must outlive this manager's use of it.
  const LanguageData* data = &lexicons_.getLexiconData(language);
  languages_[language] = data;
  return data;
}

std::unique_ptr<BasicCounter> StatsManager::makeCounter() const {
  // Each counter gets its own copy of the relevant systems.
  if (aspect_ == "feature") return std::make_unique<FeatureCounter>(systems_);
  if (aspect_ == "inclusion") return std::make_unique<InclusionCounter>(systems_);
  if (aspect_ == "general") {
    return std::make_unique<TokenCounter>(
        [this](const std::string& language) -> const LanguageData* {
          auto it = languages_.find(language);
          return it == languages_.end() ? nullptr : it->second;
        });
  }
  // "yes" counts wordings by lemma; any other value counts them as worded.
  if (counting_ == "yes") return std::make_unique<LemmatisedCounter>();
  return std::make_unique<WordingCounter>();
}

void StatsManager::leaveOut(const Document& doc, const std::string& reason) {
  skipped_.leaveOut(doc.shortName(), reason);
  // Logs the entry just added, taken from the back of the list.
  project_.log("STATISTICS: skipped " + skipped_.leftOut().back());
}

MatchLimits StatsManager::countLimits() {
  // A unit query such as []* matches every stretch of a text; without bounds one request
  // could hold more hits than the machine has memory for.
  MatchLimits limits;
  limits.maxHits = settings::statsMaxUnits();
  limits.maxUnitsPerHit = settings::searchMaxHitUnits();
  return limits;
}

std::optional<std::vector<Hit>> StatsManager::documentHits(QueryMatcher& matcher,
                                                           const std::shared_ptr<Document>& doc) {
  // No hits means matching failed and the document is left out. A cut still returns its hits, and
  // the document is noted as counted in part.
  std::optional<std::vector<Hit>> hits = matcher.getDocumentHits(doc);
  if (!hits) {
    leaveOut(*doc, matcher.lastError());
  } else if (matcher.cut().any()) {
    // cut().hits marks the cap on the number of units; otherwise the cap on a unit's length was
    // reached.
    skipped_.countInPart(doc->shortName(),
                         "the query " + std::string(matcher.cut().hits ? "matched more than " +
                                                        std::to_string(settings::statsMaxUnits()) +
                                                        " units (LEMVARA_STATS_MAX_UNITS)"
                                                  : "matched stretches longer than " +
                                                        std::to_string(settings::searchMaxHitUnits()) +
                                                        " words or segments "
                                                        "(LEMVARA_SEARCH_MAX_HIT_UNITS)"));
    project_.log("STATISTICS: counted in part " + skipped_.inPart().back());
  }
  return hits;
}

bool StatsManager::loadTokens(Document& doc) {
  // Reset first, so that tokens from the previous document are never read for this one.
  tokens_ = nullptr;
  // "general" measures the units' tokens and "wordings" by lemma reads their lemmas:
  // without token data such a document has nothing to give. "feature" shows the words
  // and tokens of the documents beside the units.
  const bool unitsNeedTokens =
      aspect_ == "general" || (aspect_ == "wordings" && counting_ == "yes");
  // Lemma-free wordings and inclusion need no tokens; they continue with tokens_ null and so get
  // zero words and tokens.
  if (!unitsNeedTokens && aspect_ != "feature") return true;
  tokens_ = doc.getTagDat();
  if (tokens_ != nullptr) return true;
  const std::string reason = doc.error().value_or("no token data");
  // General and lemma-based wordings drop the document. The feature aspect keeps its units but
  // counts no words or tokens for it.
  if (unitsNeedTokens) {
    leaveOut(doc, reason);
    return false;
  }
  skipped_.countWithoutTokens(doc.shortName(), reason);
  project_.log("STATISTICS: counted without tokens " + skipped_.withoutTokens().back());
  return true;
}

std::vector<std::vector<TokenRecord>> StatsManager::tokenLists(const std::vector<Hit>& hits) {
  // Empty when the document has no token data or no hits.
  if (!tokens_ || hits.empty()) return {};
  std::vector<TokenRange> ranges;
  for (const Hit& hit : hits) ranges.emplace_back(hit.start, hit.end);
  // One token list per hit, in hit order.
  return TagReader::getTokensPerRange(*tokens_, ranges);
}

StatsManager::DocCounts StatsManager::documentCounts() const {
  DocCounts counts;
  if (tokens_ != nullptr) {
    // Tokens count every record; words count only those for which ispunct is false.
    counts.tokens = static_cast<std::int64_t>(tokens_->size());
    for (const TokenRecord& token : *tokens_) {
      if (!ispunct(token)) ++counts.words;
    }
  }
  return counts;
}

// Gives the set all unit hits of a document, in the form its aspect takes.
void StatsManager::giveAll(BasicCounter& set, const std::vector<Hit>& hits, Document& doc) {
  // General gets one token list per unit, inclusion gets the whole document as a single container,
  // and the other aspects get the hits.
  if (aspect_ == "general") {
    set.addSegments(tokenLists(hits), doc);
  } else if (aspect_ == "inclusion") {
    set.addHitSets({hits}, doc);
  } else {
    set.addHits(hits, doc);
  }
}

bool StatsManager::countDescribe() {
  sets_.push_back(makeCounter());
  BasicCounter& set = *sets_.back();
  for (const auto& doc : documents_) {
    std::optional<std::vector<Hit>> hits = unitHits(doc);
    // Tokens are loaded only for documents that have units, so a document without units never
    // loads its token data.
    if (!hits || hits->empty() || !loadTokens(*doc)) continue;
    giveAll(set, *hits, *doc);
    const DocCounts counts = documentCounts();
    // The words and tokens accumulate over all documents of the single set.
    set.inWords += counts.words;
    set.inTokens += counts.tokens;
  }
  return true;
}

bool StatsManager::countFiles() {
  // With a document-layer unit, a document with no hits gets no column. With other units, a
  // document still gets a column with zero counts.
  const bool docUnit = isDocLayer(*uoiQuery_);
  for (const auto& doc : documents_) {
    std::optional<std::vector<Hit>> hits = unitHits(doc);
    if (!hits || (docUnit && hits->empty()) || !loadTokens(*doc)) continue;
    sets_.push_back(makeCounter());
    BasicCounter& set = *sets_.back();
    set.label = doc->subcorpus() + "/" + doc->fileName();
    if (!hits->empty()) giveAll(set, *hits, *doc);
    const DocCounts counts = documentCounts();
    set.inWords = counts.words;
    set.inTokens = counts.tokens;
  }
  return true;
}

bool StatsManager::countMultiple(const std::vector<std::shared_ptr<Query>>& filters) {
  std::vector<std::unique_ptr<QueryMatcher>> matchers;
  bool allDocLayer = true;
  for (const auto& filter : filters) {
    // A null set query fails the request, leaving the sets built so far unused.
    if (!filter) return fail("A set query is missing.");
    sets_.push_back(makeCounter());
    sets_.back()->query = filter;
    sets_.back()->label = setLabel(*filter);
    matchers.push_back(std::make_unique<QueryMatcher>(filter));
    if (!matchers.back()->setup()) return fail(matchers.back()->lastError());
    matchers.back()->setLimits(countLimits());
    // When every set query is on the document layer, each document is assigned whole to the sets
    // it matches.
    if (!isDocLayer(*filter)) allDocLayer = false;
  }
  for (const auto& doc : documents_) {
    if (allDocLayer) {
      std::vector<std::size_t> matching;
      bool found = true;
      // The loop stops at the first set whose matching fails.
      for (std::size_t i = 0; found && i < matchers.size(); ++i) {
        bool matches = false;
        // Complex queries are answered by matchDocument alone, with no hits to report a failure.
        if (filters[i]->isComplex()) {
          matches = matchers[i]->matchDocument(doc);
        } else {
          std::optional<std::vector<Hit>> setHits = documentHits(*matchers[i], doc);
          // A simple query whose matching fails has already left the document out, and the whole
          // document is then skipped.
          found = setHits.has_value();
          matches = found && !setHits->empty();
        }
        if (matches) matching.push_back(i);
      }
      if (!found || matching.empty()) continue;
      std::optional<std::vector<Hit>> hits = unitHits(doc);
      if (!hits || hits->empty() || !loadTokens(*doc)) continue;
      const DocCounts counts = documentCounts();
      // A document matching sets 0 and 2 adds its units, words and tokens to both sets.
      for (std::size_t i : matching) {
        giveAll(*sets_[i], *hits, *doc);
        sets_[i]->inWords += counts.words;
        sets_[i]->inTokens += counts.tokens;
      }
      continue;
    }
    std::optional<std::vector<Hit>> hits = unitHits(doc);
    if (!hits || hits->empty()) continue;
    // Every set's containers are found before any set receives hits, so that a document
    // left out gives nothing to any set.
    std::vector<std::vector<Hit>> containers;
    for (const auto& matcher : matchers) {
      std::optional<std::vector<Hit>> found = documentHits(*matcher, doc);
      // After the first failure the remaining sets are not matched; the size check below drops the
      // document.
      if (!found) break;
      containers.push_back(std::move(*found));
    }
    if (containers.size() < matchers.size()) continue;
    const bool contained = std::any_of(containers.begin(), containers.end(),
                                       [](const std::vector<Hit>& c) { return !c.empty(); });
    // A document with no container in any set is skipped; a set with no containers receives
    // nothing in giveContained.
    if (!contained || !loadTokens(*doc)) continue;
    for (std::size_t i = 0; i < matchers.size(); ++i) {
      giveContained(*sets_[i], containers[i], *hits, *doc);
    }
  }
  return true;
}

// Gives the set the unit hits that the set query's containers in the document hold.
void StatsManager::giveContained(BasicCounter& set, const std::vector<Hit>& containers,
                                 const std::vector<Hit>& hits, Document& doc) {
  if (containers.empty()) return;

  if (aspect_ == "inclusion") {
    std::vector<std::vector<Hit>> hitsets;
    for (const Hit& container : containers) {
      std::vector<Hit> included;
      for (const Hit& hit : hits) {
        // Hits are scanned in start order. With a container from 10 to 20, a hit from 12 to 18 is
        // included, one from 15 to 25 is not, one ending at 10 is skipped, and one starting at 20
        // ends the scan.
        if (hit.end <= container.start) continue;
        if (hit.start >= container.end) break;
        if (hit.end <= container.end) included.push_back(hit);
      }
      hitsets.push_back(std::move(included));
    }
    set.addHitSets(hitsets, doc);
    return;
  }

  // Merged container ranges: the words and tokens they cover count once.
  std::vector<TokenRange> merged;
  for (const Hit& container : containers) {
    // Containers in start order that overlap or touch merge: 0–10 and 5–15 become 0–15, while
    // 20–30 stays separate.
    if (!merged.empty() && container.start <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, container.end);
    } else {
      merged.emplace_back(container.start, container.end);
    }
  }
  if (tokens_ != nullptr) {
    // Reading the tokens over merged ranges counts a token covered by two containers only once.
    for (const TokenRecord& token : TagReader::getTokensInRanges(*tokens_, merged)) {
      ++set.inTokens;
      if (!ispunct(token)) ++set.inWords;
    }
  }

  // The walk over hits and containers, both in order of start.
  std::size_t first = 0;
  // first only moves forward, so units must arrive in start order. A unit counts when a single
  // container covers it fully: a container from 10 to 20 holds a unit from 12 to 20.
  auto contained = [&](std::int64_t start, std::int64_t end) {
    while (first < containers.size() && containers[first].end < start) ++first;
    for (std::size_t c = first; c < containers.size(); ++c) {
      if (containers[c].start > end) break;
      if (containers[c].start <= start && containers[c].end >= end) return true;
    }
    return false;
  };
  if (aspect_ == "general") {
    std::vector<std::vector<TokenRecord>> kept;
    for (std::vector<TokenRecord>& list : tokenLists(hits)) {
      // A unit's span runs from its first token's start to its last token's end.
      const auto start = static_cast<std::int64_t>(list.front().start);
      const auto end = static_cast<std::int64_t>(list.back().end);
      if (contained(start, end)) kept.push_back(std::move(list));
    }
    set.addSegments(kept, doc);
  } else {
    std::vector<Hit> kept;
    for (const Hit& hit : hits) {
      if (contained(hit.start, hit.end)) kept.push_back(hit);
    }
    set.addHits(kept, doc);
  }
}

std::string StatsManager::getFeatureStatsString() const {
  std::string out = row("SETNAME", sets_, [](const BasicCounter& s) { return s.label; });
  out += row("inwords", sets_, [](const BasicCounter& s) { return std::to_string(s.inWords); });
  out += row("intokens", sets_, [](const BasicCounter& s) { return std::to_string(s.inTokens); });
  out += row("TOTN", sets_, [](const BasicCounter& s) {
    // The cast holds because the feature aspect builds only FeatureCounters.
    return std::to_string(static_cast<const FeatureCounter&>(s).n());
  });
  for (const RelevantSystem& system : systems_) {
    for (const std::string& feature : system.features) {
      out += row(feature, sets_,
                 [&](const BasicCounter& s) { return std::to_string(s.getCount(feature)); });
    }
  }
  return out;
}

std::string StatsManager::getInclusionStatsString() const {
  std::string out = row("SETNAME", sets_, [](const BasicCounter& s) { return s.label; });
  // Inclusion tables have no word or token rows, since the containers' words are not counted for
  // them.
  out += row("TOTN", sets_, [](const BasicCounter& s) {
    return std::to_string(static_cast<const FeatureCounter&>(s).n());
  });
  for (const RelevantSystem& system : systems_) {
    for (const std::string& feature : system.features) {
      out += row(feature, sets_,
                 [&](const BasicCounter& s) { return std::to_string(s.getCount(feature)); });
    }
  }
  return out;
}

std::string StatsManager::getGeneralStatsString() const {
  using M = const TokenCounter&;
  // The general aspect builds only TokenCounters, which is what makes these casts hold.
  auto tc = [](const BasicCounter& s) -> M { return static_cast<M>(s); };
  std::string out = row("SETNAME", sets_, [](const BasicCounter& s) { return s.label; });
  out += row("Number of  segments", sets_,
             [&](const BasicCounter& s) { return std::to_string(tc(s).segments()); });
  out += row("Tokens in segments", sets_,
             [&](const BasicCounter& s) { return std::to_string(tc(s).tokens()); });
  out += row("Words in segments", sets_,
             [&](const BasicCounter& s) { return std::to_string(tc(s).words()); });
  out += row("Av. Word Length", sets_,
             [&](const BasicCounter& s) { return fixed(tc(s).measures().avWordLength, 2); });
  out += row("Av. Segment Length", sets_,
             [&](const BasicCounter& s) { return fixed(tc(s).measures().avSegmentLength, 2); });
  out += row("Min. Segment Length", sets_, [&](const BasicCounter& s) {
    // A set with no segments shows 0 as its minimum.
    return std::to_string(tc(s).segments() == 0 ? 0 : tc(s).minSegmentLength());
  });
  out += row("Max. Segment Length", sets_,
             [&](const BasicCounter& s) { return std::to_string(tc(s).maxSegmentLength()); });
  // Both subjectivity rows are "-" together whenever positivity is absent.
  out += row("Subjective Positivity", sets_,
             [&](const BasicCounter& s) { return fixedOrDash(tc(s).measures().positivity, 3); });
  out += row("Subjective Strength", sets_, [&](const BasicCounter& s) {
    const TokenMeasures& m = tc(s).measures();
    // Strength is shown only when positivity is present, so both rows are "-" together.
    return m.positivity ? fixedOrDash(m.strength, 3) : "-";
  });
  out += row("Lexemes per segment", sets_, [&](const BasicCounter& s) {
    const TokenMeasures& m = tc(s).measures();
    // The two lexeme rows are shown only when both measures are present.
    return m.lexemesPer100 ? fixedOrDash(m.lexemesPerSegment, 2) : "-";
  });
  out += row("Lexemes % of text", sets_, [&](const BasicCounter& s) {
    const TokenMeasures& m = tc(s).measures();
    return m.lexemesPerSegment ? fixedOrDash(m.lexemesPer100, 2) : "-";
  });
  out += row("Academic Word Use", sets_, [&](const BasicCounter& s) {
    const TokenMeasures& m = tc(s).measures();
    // Shown as a percentage and only when rareness is present too; for example, a share of 0.125
    // gives "12.50".
    return m.academicShare && m.academicRareness ? fixed(100.0 * *m.academicShare, 2) : "-";
  });
  out += row("Academic Rareness", sets_, [&](const BasicCounter& s) {
    const TokenMeasures& m = tc(s).measures();
    return m.academicShare ? fixedOrDash(m.academicRareness, 3) : "-";
  });
  // Member pointers let one loop print the three reference rows.
  const std::pair<const char*, std::optional<double> TokenMeasures::*> references[] = {
      {"1p Reference", &TokenMeasures::reference1p},
      {"2p Reference", &TokenMeasures::reference2p},
      {"3p Reference", &TokenMeasures::reference3p}};
  for (const auto& reference : references) {
    // A plain variable rather than a structured binding, which clang 14 (the fuzz build's
    // compiler) cannot capture in a lambda.
    const auto member = reference.second;
    out += row(reference.first, sets_, [&](const BasicCounter& s) {
      const TokenMeasures& m = tc(s).measures();
      // All three reference rows print values, or all three print "-".
      const bool all = m.reference1p && m.reference2p && m.reference3p;
      return all ? fixed(*(m.*member), 2) : std::string("-");
    });
  }
  // Standard deviation rows appear only when exactly two sets are compared.
  if (sets_.size() == 2) {
    out += row("Av. Word Length SD", sets_,
               [&](const BasicCounter& s) { return fixed(tc(s).measures().avWordLengthSD, 2); });
    out += row("Av. Segment Length SD", sets_,
               [&](const BasicCounter& s) { return fixed(tc(s).measures().avSegmentLengthSD, 2); });
  }
  return out;
}

std::string StatsManager::getWordingStatsString() const {
  std::string out = row("LABELS", sets_, [](const BasicCounter& s) { return s.label; });
  std::string totals = "TOTWORDS";
  for (std::size_t i = 0; i < sets_.size(); ++i) {
    std::int64_t total = 0;
    // A set's total is the sum of its column over every summary row.
    for (const WordingRow& wording : wordingSummary_) total += wording.counts[i];
    totals += "\t" + std::to_string(total);
  }
  out += totals + "\n";
  for (const WordingRow& wording : wordingSummary_) {
    out += wording.wording;
    for (std::int64_t count : wording.counts) out += "\t" + std::to_string(count);
    out += "\n";
  }
  return out;
}

}  // namespace lemvara
