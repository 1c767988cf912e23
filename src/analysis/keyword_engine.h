// The raw material of the front end's keyword explorer: one line per distinct word form
// and tag with its lemma and frequency, for one document, for the stretches of text that
// a search query finds, or for the whole corpus. The front end filters the lines and
// compares word lists itself; the back end only counts.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/skipped_documents.h"
#include "store/document.h"
#include "store/layer_manager.h"
#include "store/tag_reader.h"

namespace lemvara {

class ProjectManager;

// Counts word forms keyed by form, a tab and the tag string, in order of first
// occurrence, keeping the lemma of each key's first occurrence. Lives for one request.
class KeywordCounter {
 public:
  // Counts every token of the document. False, with error() ("could not tag document: "
  // and its name) and reason() (the tagger's or the token files' message), when the
  // document has no token data (the tag reader's tagger, if any, is asked to make it
  // first) or its text cannot be read.
  bool addDocument(Document& doc, TagReader& tagReader);
  // Counts the tokens over the text. Single characters that are not letters and the
  // forms "--" and "..." are skipped; white space runs become one blank and the form is
  // trimmed; forms are lower-cased unless the tag is "nnp" or "nnps". Tokens whose range
  // does not lie inside the text are skipped.
  void addTokens(const std::vector<TokenRecord>& tokens, const std::u32string& text);
  // One line per key in order of first occurrence: form, tab, tag, tab, lemma, tab,
  // count, line feed; every "%" of the whole text becomes "&#37;".
  std::string toString() const;

  const std::string& error() const { return error_; }
  const std::string& reason() const { return reason_; }

 private:
  struct Entry {
    std::string key;
    std::string lemma;
    std::size_t count = 0;
  };
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
  std::string error_;
  std::string reason_;
};

// Answers the "keywordDat" request of a project.
class KeywordEngine {
 public:
  // `producers` makes the first segments of stores that a query's matching creates;
  // `tagger` makes token data for documents without it. Both may be null; the project
  // and both must outlive the engine.
  explicit KeywordEngine(ProjectManager& project, SegmentProducerSource* producers = nullptr,
                         DocumentTagger* tagger = nullptr)
      : project_(project), producers_(producers), tagger_(tagger) {}

  // Dispatches on "type": "frequencies" and "keywords" give the word list of the
  // document named by "subcorp" and "fname", of the hits of "query" (form-decoded once
  // more and parsed), or, with neither, of the whole corpus; "phrase" and "features"
  // answer "Error: not yet implemented"; anything else "Error: unknown Explore option: "
  // and the value. A document that cannot be tagged answers "Error: could not tag
  // document: <subcorpus>/<file>: <reason>"; other failures answer a text beginning with
  // "Error: ". Documents without token data, or whose query hits cannot be found, are
  // left out of corpus and query counts and named in the note after the word list
  // (analysis/skipped_documents.h).
  std::string getExploreResults(const FormArgs& args);

 private:
  std::string documentWords(const std::string& subcorpus, const std::string& file);
  std::string queryWords(const std::string& queryText);
  std::string corpusWords();

  ProjectManager& project_;
  SegmentProducerSource* producers_;
  DocumentTagger* tagger_;
};

}  // namespace lemvara
