/*
 * Builds the keyword word lists. KeywordCounter turns tagged tokens into form-and-tag keys,
 * counting them in order of first occurrence. KeywordEngine feeds it one of three sources: one
 * document, the tokens overlapping a query's hits in each matched document, or every document of
 * the corpus taken language by language. tokensOf supplies token data and asks the tag reader to
 * tag a document that is not yet tagged. Documents that cannot be counted go into a
 * SkippedDocuments, whose note withNote appends after the list.
 */
#include "analysis/keyword_engine.h"

#include <optional>
#include <utility>

#include "core/encoding.h"
#include "core/settings.h"
#include "core/text.h"
#include "nlp/char_class.h"
#include "search/search_manager.h"
#include "store/project_manager.h"

namespace lemvara {

namespace {

// The first pair with that key wins. Null, rather than "", tells an absent argument apart from an
// empty one.
const std::string* argument(const FormArgs& args, const std::string& name) {
  for (const auto& [key, value] : args) {
    if (key == name) return &value;
  }
  return nullptr;
}

// The token data of a document, made by the tag reader's tagger when missing; nullptr,
// with the reason, when there is none.
const std::vector<TokenRecord>* tokensOf(Document& doc, TagReader& tagReader, std::string& reason) {
  // The tag reader is asked only for untagged documents; when it fails, its own error becomes the
  // reason.
  if (!doc.isTagged() && !tagReader.getDocumentTagPath(doc)) {
    reason = tagReader.error();
    return nullptr;
  }
  const std::vector<TokenRecord>* tokens = doc.getTagDat();
  // A document that reports no error of its own still gets a reason.
  if (tokens == nullptr) reason = doc.error().value_or("no token data");
  return tokens;
}

// The word list and, after it, the note on the documents left out; every "%" of the
// whole reply becomes "&#37;".
std::string withNote(const KeywordCounter& counter, const SkippedDocuments& skipped) {
  // The list is already escaped by toString; the note is escaped here so that the whole reply
  // follows the same rule.
  return counter.toString() + replaceAll(skipped.note(), "%", "&#37;");
}

}  // namespace

bool KeywordCounter::addDocument(Document& doc, TagReader& tagReader) {
  // Cleared first, so that error() and reason() describe only this call.
  error_.clear();
  reason_.clear();
  const std::vector<TokenRecord>* tokens = tokensOf(doc, tagReader, reason_);
  if (tokens == nullptr) {
    error_ = "could not tag document: " + doc.shortName();
    return false;
  }
  std::shared_ptr<const std::u32string> text = doc.getText32();
  if (text == nullptr) {
    error_ = "could not read document: " + doc.shortName();
    // When the text fails, the reason is the document's error, or empty when it gives none.
    reason_ = doc.error().value_or("");
    return false;
  }
  addTokens(*tokens, *text);
  return true;
}

void KeywordCounter::addTokens(const std::vector<TokenRecord>& tokens, const std::u32string& text) {
  for (const TokenRecord& token : tokens) {
    // Tokens with an empty or reversed range, or ending past the text, are ignored rather than cut
    // short.
    if (token.start >= token.end || token.end > text.size()) continue;
    const std::u32string_view span =
        std::u32string_view(text).substr(token.start, token.end - token.start);
    // A lone non-letter such as "," is skipped; the multi-character forms "--" and "..." are
    // caught by the next check.
    if (span.size() == 1 && !isLetter(span.front())) continue;
    if (span == U"--" || span == U"...") continue;
    std::string form = stripText(toUtf8(span));
    // For example, "The" tagged "dt" becomes the key "the\tdt", while "London" tagged "nnp" keeps
    // its case in "London\tnnp".
    if (token.tag != "nnp" && token.tag != "nnps") form = toLower(form);
    std::string key = form + "\t" + token.tag;
    // The index offered is the position the new entry will take. For a key already present, the
    // old index is returned and its first lemma is kept.
    auto [found, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted) entries_.push_back(Entry{std::move(key), token.lemma, 0});
    ++entries_[found->second].count;
  }
}

std::string KeywordCounter::toString() const {
  std::string text;
  for (const Entry& entry : entries_) {
    text += entry.key + "\t" + entry.lemma + "\t" + std::to_string(entry.count) + "\n";
  }
  return replaceAll(text, "%", "&#37;");
}

std::string KeywordEngine::getExploreResults(const FormArgs& args) {
  const std::string* typeArg = argument(args, "type");
  // A missing "type" is handled as "" and falls into the unknown-option error.
  const std::string type = typeArg ? *typeArg : "";
  if (type == "phrase" || type == "features") return "Error: not yet implemented";
  if (type != "frequencies" && type != "keywords") return "Error: unknown Explore option: " + type;

  // "subcorp" takes precedence over "query"; a missing "fname" reaches checkNames as "".
  if (const std::string* subcorpus = argument(args, "subcorp")) {
    const std::string* file = argument(args, "fname");
    return documentWords(*subcorpus, file ? *file : "");
  }
  if (const std::string* query = argument(args, "query")) return queryWords(*query);
  return corpusWords();
}

std::string KeywordEngine::documentWords(const std::string& subcorpus, const std::string& file) {
  if (!project_.checkNames(subcorpus, file)) return "Error: " + project_.lastError();
  Document doc(subcorpus, file, project_, producers_);
  TagReader tagReader(tagger_);
  KeywordCounter counter;
  if (!counter.addDocument(doc, tagReader)) {
    // For example "Error: could not tag document: sub/file: no token data"; the colon is added
    // only when there is a reason.
    return "Error: " + counter.error() + (counter.reason().empty() ? "" : ": " + counter.reason());
  }
  return counter.toString();
}

std::string KeywordEngine::queryWords(const std::string& queryText) {
  SearchManager search(project_, producers_, tagger_);
  // The query text is percent-decoded before parsing; a parse failure answers with the parser's
  // error.
  std::shared_ptr<Query> query = search.queryParser().parseString(percentDecode(queryText, true));
  if (query == nullptr) return "Error: " + search.queryParser().lastError();
  TagReader tagReader(tagger_);
  KeywordCounter counter;
  SkippedDocuments untagged;
  // Bounded as a statistics count is, so that a query matching every stretch of the
  // corpus cannot exhaust memory.
  MatchLimits limits;
  limits.maxHits = settings::statsMaxUnits();
  limits.maxUnitsPerHit = settings::searchMaxHitUnits();
  // Called once per document with hits; a document whose tokens or text are missing adds nothing
  // and is only noted.
  const bool started = search.forEachDocumentHits(query, [&](DocumentHits&& found) {
    Document& doc = *found.doc;
    std::string reason;
    const std::vector<TokenRecord>* tokens = tokensOf(doc, tagReader, reason);
    // The text is read only when token data exists.
    std::shared_ptr<const std::u32string> text = tokens ? doc.getText32() : nullptr;
    if (tokens == nullptr || text == nullptr) {
      // With tokens present, it was the text that failed, so the document's error is the reason;
      // otherwise it is the reason from tokensOf.
      untagged.leaveOut(doc.shortName(), tokens ? doc.error().value_or("") : reason);
      return;
    }
    std::vector<TokenRange> ranges;
    ranges.reserve(found.hits.size());
    // Any token overlapping a hit range counts, including one that lies only partly inside it.
    for (const Hit& hit : found.hits) ranges.emplace_back(hit.start, hit.end);
    counter.addTokens(TagReader::getTokensInOverlappingRanges(*tokens, ranges), *text);
  }, limits);
  // A search that could not start gives an error instead of an empty list.
  if (!started) return "Error: " + search.error();
  // The documents whose matching failed, those the search could not tag, then those
  // whose hits have no token data.
  SkippedDocuments skipped;
  skipped.leaveOut(search.failures());
  skipped.leaveOut(search.warnings());
  skipped.leaveOut(untagged.leftOut());
  // A cut search counts the whole corpus as counted in part, naming whichever limit was hit.
  if (search.cut().any()) {
    skipped.countInPart("the corpus", search.cut().hits
                                          ? "the query matched more than " +
                                                std::to_string(limits.maxHits) +
                                                " stretches (LEMVARA_STATS_MAX_UNITS)"
                                          : "the query matched stretches longer than " +
                                                std::to_string(limits.maxUnitsPerHit) +
                                                " words or segments (LEMVARA_SEARCH_MAX_HIT_UNITS)");
  }
  return withNote(counter, skipped);
}

std::string KeywordEngine::corpusWords() {
  TagReader tagReader(tagger_);
  KeywordCounter counter;
  SkippedDocuments skipped;
  for (auto& [language, documents] :
       SearchManager::sortDocumentsByLanguage(project_.getAllDocuments(producers_))) {
    for (Document& doc : documents) {
      // A document without token data is left out; its text and tokens go when done.
      Document visited(std::move(doc));
      if (!counter.addDocument(visited, tagReader)) {
        // Only the reason is recorded, so the note shows the tagger's or token files' message
        // without the "could not tag" prefix.
        skipped.leaveOut(visited.shortName(), counter.reason());
      }
    }
  }
  return withNote(counter, skipped);
}

}  // namespace lemvara
