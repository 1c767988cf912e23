#include "search/search_manager.h"

#include <algorithm>
#include <map>

#include "core/encoding.h"
#include "core/text.h"
#include "core/xml.h"
#include "store/project_manager.h"

namespace lemvara {

namespace {

// The characters of the hit text windows before and after a hit.
constexpr std::int64_t kContext = 50;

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

}  // namespace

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
                                        const std::function<void(DocumentHits&&)>& consume) {
  error_.clear();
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
    return false;
  }
  patternErrors_ = matcher.patternErrors();
  for (const std::string& message : patternErrors_) project_.log("SEARCH: " + message);

  const bool needsTokens = matcher.tokenisationNeeded() || matcher.requiresTagging();
  TagReader tagReader(tagger_);
  for (auto& [language, documents] :
       sortDocumentsByLanguage(project_.getAllDocuments(producers_))) {
    for (Document& listed : documents) {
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
      std::optional<std::vector<Hit>> hits = matcher.getDocumentHits(doc);
      if (!hits) {
        failures_.push_back(doc->shortName() + ": " + matcher.lastError());
        project_.log("SEARCH: skipped " + failures_.back());
        continue;
      }
      if (hits->empty()) continue;
      consume(DocumentHits{doc, std::move(*hits)});
    }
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

  std::string table = "File\tPretext";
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
  const bool started = forEachDocumentHits(query, [&](DocumentHits&& found) {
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
  });
  if (!started) return "Error: " + txt2xml(error_);
  if (rows > 0) return table;

  // No hits: a failure that may have hidden them is said rather than passed over.
  if (!patternErrors_.empty()) return "Error: " + join(patternErrors_, "; ");
  std::vector<std::string> skipped = failures_;
  skipped.insert(skipped.end(), warnings_.begin(), warnings_.end());
  if (!skipped.empty()) return "Error: No hits found; " + skippedText(skipped);
  return "No hits found";
}

}  // namespace lemvara
