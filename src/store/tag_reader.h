// TagReader: the token data of a document for every other part — its words with their
// character ranges, tag strings ("noun;sing") and lemmas — read from the stored token
// file "UDToken.tok" and its companions "UDToken.tok.tags" and "UDToken.tok.lemmas".
// When a document has no token file yet, the tag reader asks the project's tagger to
// make one, so callers never deal with tagging themselves.
//
// The range selectors pick the tokens lying wholly inside given character ranges; they
// serve the statistics and keyword data over a document's token list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <span>

#include "store/document.h"

namespace lemvara {

// The tagger's models, "<language>-<treebank>", in the order in which a language's model
// is chosen: the first name that begins with the language wins (english-ewt,
// portuguese-gsd, polish-pdb, ...).
std::span<const std::string_view> taggerModelNames();

// True for a language that the tagger has a model for ("english", "french", ...): the
// part of a model name before its first hyphen. The name is compared as given
// (document languages are lower case).
bool isTaggerLanguage(std::string_view language);

// A character range (start, end exclusive) that the selectors take tokens from.
using TokenRange = std::pair<std::int64_t, std::int64_t>;

class TagReader {
 public:
  // Without a tagger, a document of a supported language that has no token file yet
  // fails with a "not tagged" error instead of being tagged.
  explicit TagReader(DocumentTagger* tagger = nullptr) : tagger_(tagger) {}

  // The error text of the last call; empty when it succeeded.
  const std::string& error() const { return error_; }

  // The document's token list in token-file order; nullopt, with error(), when there is
  // no token file and none can be made. A damaged token file throws std::runtime_error.
  std::optional<std::vector<TokenRecord>> getInternalPOSSegments(Document& doc);

  // <annotation folder>/UDToken.tok, tagging the document first when the file does not
  // exist. An existing file is used whatever the document's language. nullopt, with
  // error(), for an unsupported language ("Language not supported for auto-tagging: "
  // and the language) or a failed tagging (the tagger's error).
  std::optional<std::string> getDocumentTagPath(Document& doc);

  // The token list of the token file at `path` with its ".tags" and ".lemmas"
  // companions. Throws std::runtime_error, naming the file, when a file is missing or
  // a record names a line its companion does not have.
  static std::vector<TokenRecord> readTagData(const std::string& path);

  // The lines of a companion file, split at line feeds and trimmed, keyed by line number
  // from 0. Throws FileError when the file cannot be read.
  static std::map<std::size_t, std::string> getPOSList(const std::string& path);

  // ---- Range selectors. A token lies inside a range when it starts at or after the
  // range's start and ends at or before its end; tokens that only overlap are not
  // taken. Ranges must come in ascending order of start; tokens in text order.

  // One list per range that took at least one token, in range order. Tokens taken by a
  // range stay available to later, overlapping ranges.
  static std::vector<std::vector<TokenRecord>> getTokensPerRange(
      const std::vector<TokenRecord>& tokens, const std::vector<TokenRange>& ranges);
  // The tokens of the per-range walk as one flat list in order of taking, each token
  // at most once.
  static std::vector<TokenRecord> getTokensInOverlappingRanges(
      const std::vector<TokenRecord>& tokens, const std::vector<TokenRange>& ranges);
  // One flat list in which every token is taken at most once: a taken token is used up
  // and cannot be taken by a later range.
  static std::vector<TokenRecord> getTokensInRanges(const std::vector<TokenRecord>& tokens,
                                                    const std::vector<TokenRange>& ranges);

 private:
  DocumentTagger* tagger_;
  std::string error_;
};

}  // namespace lemvara
