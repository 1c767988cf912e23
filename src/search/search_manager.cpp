#include "search/search_manager.h"

#include <algorithm>
#include <map>

#include "core/encoding.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/xml.h"
#include "store/project_manager.h"

namespace lemvara {

namespace {

// The characters of the hit text windows before and after a hit.
constexpr std::int64_t kContext = 50;
// The first cell of the table's header, over the subcorpus and file name cells.
constexpr std::string_view kFileHeading = "File";

std::string snippet(const std::u32string& text, std::int64_t start, std::int64_t end) {
  const std::int64_t size = static_cast<std::int64_t>(text.size());
  start = std::clamp<std::int64_t>(start, 0, size);
  end = std::clamp<std::int64_t>(end, start, size);
  return prepareText(toUtf8(std::u32string_view(text).substr(
      static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))));
}

// The position of each ".txt" text in the project's file list, keyed by
// "<subcorpus>/<file name>".
std::map<std::string, std::size_t> documentNumbers(const ProjectManager& project) {
  std::map<std::string, std::size_t> numbers;
  std::size_t number = 0;
  for (const std::string& path : project.getProjectFiles()) {
    const std::size_t file = path.rfind('/');
    const std::size_t subcorpus = file == std::string::npos ? file : path.rfind('/', file - 1);
    if (subcorpus != std::string::npos) numbers.emplace(path.substr(subcorpus + 1), number);
    ++number;
  }
  return numbers;
}

// "<n> document(s) could not be searched: <first reason>".
std::string skippedText(const std::vector<std::string>& skipped) {
  return std::to_string(skipped.size()) + (skipped.size() == 1 ? " document" : " documents") +
         " could not be searched: " + skipped.front();
}

// An entry "<subcorpus>/<file>: <reason>" on one line: tabs and line breaks become spaces.
std::string oneLine(std::string entry) {
  for (char& c : entry) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return entry;
}

// "<n> document(s) could not be searched and was (were) left out:", the heading of the
// note on skipped documents.
std::string skippedHeading(std::size_t count) {
  return std::to_string(count) +
         (count == 1 ? " document could not be searched and was left out:"
                     : " documents could not be searched and were left out:");
}

// The note after "No hits found" when documents were skipped, in the form of the note
// after a statistics table: an empty line, the heading, and one line per document.
std::string skippedNote(const std::vector<std::string>& skipped) {
  std::string note = "\n\n" + skippedHeading(skipped.size()) + "\n";
  for (const std::string& entry : skipped) note += oneLine(entry) + "\n";
  return note;
}

// The same note in one piece, for the first cell of a table's header.
std::string skippedCell(const std::vector<std::string>& skipped) {
  std::vector<std::string> entries;
  for (const std::string& entry : skipped) entries.push_back(oneLine(entry));
  return skippedHeading(skipped.size()) + " " + join(entries, "; ");
}

// The note that a table's header carries when the search was cut short: what was left
// out and the setting that bounds it.
std::string cutNote(const MatchCut& cut, const MatchLimits& limits) {
  std::vector<std::string> reasons;
  if (cut.hits) {
    reasons.push_back("only the first " + std::to_string(limits.maxHits) +
                      " hits are listed (LEMVARA_SEARCH_MAX_HITS)");
  }
  if (cut.units) {
    reasons.push_back("hits of more than " + std::to_string(limits.maxUnitsPerHit) +
                      " words or segments were not looked for (LEMVARA_SEARCH_MAX_HIT_UNITS)");
  }
  if (cut.steps) {
    reasons.push_back(
        "the repetitions of the query could be matched in too many ways, so "
        "some stretches of text were not searched");
  }
  return "search cut short: " + join(reasons, "; ");
}

}  // namespace

MatchLimits searchLimits() {
  MatchLimits limits;
  limits.maxHits = settings::searchMaxHits();
  limits.maxUnitsPerHit = settings::searchMaxHitUnits();
  return limits;
}

SearchManager::SearchManager(ProjectManager& project, SegmentProducerSource* producers,
                             DocumentTagger* tagger)
    : project_(project), producers_(producers), tagger_(tagger), queryParser_(project) {}

std::vector<std::pair<std::string, std::vector<Document>>> SearchManager::sortDocumentsByLanguage(
    std::vector<Document> documents) {
  std::vector<std::pair<std::string, std::vector<Document>>> groups;
  for (Document& doc : documents) {
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first == doc.language(); });
    if (group == groups.end()) {
      groups.emplace_back(doc.language(), std::vector<Document>{});
      group = std::prev(groups.end());
    }
    group->second.push_back(std::move(doc));
  }
  return groups;
}

bool SearchManager::forEachDocumentHits(const std::shared_ptr<Query>& query,
                                        const std::function<void(DocumentHits&&)>& consume,
                                        const MatchLimits& limits) {
  error_.clear();
  cut_ = MatchCut();
  warnings_.clear();
  failures_.clear();
  patternErrors_.clear();
  if (query == nullptr) {
    error_ = "no query to search with";
    return false;
  }
  if (query->isComplex()) {
    error_ = "queries joined by a logical operator select documents and cannot be listed as hits";
    return false;
  }
  QueryMatcher matcher(query);
  if (!matcher.setup()) {
    error_ = matcher.lastError();
    patternErrors_ = matcher.patternErrors();
    for (const std::string& message : patternErrors_) project_.log("SEARCH: " + message);
    return false;
  }
  matcher.setLimits(limits);
  // The hits the search may still keep.
  std::size_t left = limits.maxHits;

  const bool needsTokens = matcher.tokenisationNeeded() || matcher.requiresTagging();
  TagReader tagReader(tagger_);
  for (auto& [language, documents] :
       sortDocumentsByLanguage(project_.getAllDocuments(producers_))) {
    for (Document& listed : documents) {
      if (left == 0) {
        // The documents not visited may have hits.
        cut_.hits = true;
        break;
      }
      // Taken out of the list, so that its text and token data go when it is done with.
      auto doc = std::make_shared<Document>(std::move(listed));
      if (needsTokens) {
        if (!tagReader.getDocumentTagPath(*doc)) {
          warnings_.push_back(doc->shortName() + ": " + tagReader.error());
          continue;
        }
        if (doc->getTagDat() == nullptr) {
          warnings_.push_back(doc->shortName() + ": " + doc->error().value_or("no token data"));
          continue;
        }
      }
      std::optional<std::vector<Hit>> hits = matcher.getDocumentHits(doc, left);
      cut_.hits = cut_.hits || matcher.cut().hits;
      cut_.units = cut_.units || matcher.cut().units;
      cut_.steps = cut_.steps || matcher.cut().steps;
      if (!hits) {
        failures_.push_back(doc->shortName() + ": " + matcher.lastError());
        project_.log("SEARCH: skipped " + failures_.back());
        continue;
      }
      if (hits->empty()) continue;
      if (left != MatchLimits::kNone) left -= std::min(left, hits->size());
      consume(DocumentHits{doc, std::move(*hits)});
    }
  }
  if (cut_.any()) {
    project_.log("SEARCH: cut short: " + cutNote(cut_, limits) + ": " + query->toCQLString());
  }
  return true;
}

std::optional<std::vector<Hit>> SearchManager::search(const std::shared_ptr<Query>& query) {
  std::vector<Hit> all;
  const bool started = forEachDocumentHits(query, [&](DocumentHits&& found) {
    all.insert(all.end(), std::make_move_iterator(found.hits.begin()),
               std::make_move_iterator(found.hits.end()));
  });
  if (!started) return std::nullopt;
  return all;
}

std::optional<std::vector<DocumentHits>> SearchManager::searchByFile(
    const std::shared_ptr<Query>& query) {
  std::vector<DocumentHits> all;
  const bool started =
      forEachDocumentHits(query, [&](DocumentHits&& found) { all.push_back(std::move(found)); });
  if (!started) return std::nullopt;
  return all;
}

// The table: a header line "File", "Pretext", the printed form of each element (starts
// and ends of segments left out), "Posttext"; then one line per hit: subcorpus, file
// name, the 50 characters before the hit, per matched element the text from its first
// to its last unit (for a segment element followed by "&&" document number "&&" layer
// "&&" identifier of its first segment), and the 50 characters after. Texts are
// prepared with prepareText; fields are tab-separated and lines end in a line feed.
std::string SearchManager::getSearchTable(std::string_view queryText) {
  return getSearchTable(queryText, searchLimits());
}

std::string SearchManager::getSearchTable(std::string_view queryText, const MatchLimits& limits) {
  const std::string text = replaceAll(queryText, "%26", "&");
  std::shared_ptr<Query> query = queryParser_.parseString(text);
  if (query == nullptr) return "Error: " + queryParser_.lastError();
  if (query->isComplex()) {
    return "Error: this query joins queries with a logical operator; such queries select "
           "documents (for statistics) and cannot be listed as hits. Search with one of its "
           "parts at a time.";
  }
  const auto& simple = static_cast<const SearchQuery&>(*query);
  if (onlyEmptyElements(simple)) {
    return "Error: the search query should contain at least one unit of substance, not just "
           "starts and ends of segments.";
  }

  std::string table = std::string(kFileHeading) + "\tPretext";
  bool hasSegments = false;
  for (const auto& element : simple.elements) {
    if (element->isSegment()) {
      hasSegments = true;
      if (static_cast<const SegmentSpecification&>(*element).coverage != Coverage::kAll) continue;
    }
    table += "\t" + element->toCQLString();
  }
  table += "\tPosttext\n";
  std::map<std::string, std::size_t> numbers;
  if (hasSegments) numbers = documentNumbers(project_);

  std::size_t rows = 0;
  auto addRows = [&](DocumentHits&& found) {
    Document& doc = *found.doc;
    std::shared_ptr<const std::u32string> docText = doc.getText32();
    if (docText == nullptr) return;
    const auto number = numbers.find(doc.shortName());
    const std::string docNumber =
        number == numbers.end() ? std::string("-1") : std::to_string(number->second);
    for (const Hit& hit : found.hits) {
      table += doc.subcorpus() + "\t" + doc.fileName() + "\t" +
               snippet(*docText, hit.start - kContext, hit.start);
      // The hit's units grouped by element, in order of first occurrence.
      std::vector<int> orders;
      for (const HitElement& unit : hit.elements) {
        if (std::find(orders.begin(), orders.end(), unit.order) == orders.end()) {
          orders.push_back(unit.order);
        }
      }
      for (int order : orders) {
        const HitElement* first = nullptr;
        const HitElement* last = nullptr;
        for (const HitElement& unit : hit.elements) {
          if (unit.order != order) continue;
          if (first == nullptr) first = &unit;
          last = &unit;
        }
        table += "\t" + snippet(*docText, first->start, last->end);
        const QueryElement& element = *simple.elements[static_cast<std::size_t>(order)];
        if (!element.isToken()) {
          const auto& segment = static_cast<const SegmentSpecification&>(element);
          table += "&&" + docNumber + "&&" + segment.layer.name + "&&" +
                   std::to_string(first->segment ? first->segment->sid : 0);
        }
      }
      table += "\t" + snippet(*docText, hit.end, hit.end + kContext) + "\n";
      ++rows;
    }
  };
  if (!forEachDocumentHits(query, addRows, limits)) return "Error: " + txt2xml(error_);
  std::vector<std::string> skipped = failures_;
  skipped.insert(skipped.end(), warnings_.begin(), warnings_.end());
  if (rows > 0) {
    // Notes go in the header's first cell, "File (search cut short: ...)": every line
    // after the header stays a hit with the usual cells, and the header keeps its number
    // of cells and the headings of the text and element columns.
    std::vector<std::string> notes;
    if (!skipped.empty()) notes.push_back(skippedCell(skipped));
    if (cut_.any()) notes.push_back(cutNote(cut_, limits));
    if (!notes.empty()) table.insert(kFileHeading.size(), " (" + join(notes, "; ") + ")");
    return table;
  }

  // No hits in a search cut short: the hits may lie beyond the bounds, so the answer is
  // not "No hits found" but says what was left out.
  if (cut_.any()) {
    std::vector<std::string> reasons;
    if (!skipped.empty()) reasons.push_back(skippedText(skipped));
    reasons.push_back(cutNote(cut_, limits));
    return "Error: No hits found; " + join(reasons, "; ");
  }
  // Documents that could not be searched (a language without a model, say) do not fail
  // the search: the others were searched, and the documents left out are named after
  // the answer, as after a statistics table.
  if (!skipped.empty()) return "No hits found" + skippedNote(skipped);
  return "No hits found";
}

}  // namespace lemvara
