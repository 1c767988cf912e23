/*
 * Reads a document's token data and selects tokens by character range. getDocumentTagPath finds
 * the token file, asking the tagger to make it when it is missing, and readTagData loads it;
 * getInternalPOSSegments runs the two in turn. The three selectors share one forward-only cursor
 * over the tokens that moves ahead from range to range. They differ in whether a taken token can
 * be taken again and in how the results are grouped.
 */
#include "store/tag_reader.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/files.h"
#include "core/text.h"

namespace lemvara {

namespace {

// The tagger's models in the order of choice (not alphabetical: portuguese-gsd before
// portuguese-bosque, polish-pdb before polish-lfg).
constexpr std::array<std::string_view, 93> kModelNames = {
    "afrikaans-afribooms",
    "ancient_greek-perseus",
    "ancient_greek-proiel",
    "arabic-padt",
    "armenian-armtdp",
    "basque-bdt",
    "belarusian-hse",
    "bulgarian-btb",
    "catalan-ancora",
    "chinese-gsd",
    "chinese-gsdsimp",
    "classical_chinese-kyoto",
    "coptic-scriptorium",
    "croatian-set",
    "czech-cac",
    "czech-cltt",
    "czech-fictree",
    "czech-pdt",
    "danish-ddt",
    "dutch-alpino",
    "dutch-lassysmall",
    "english-ewt",
    "english-gum",
    "english-partut",
    "estonian-edt",
    "estonian-ewt",
    "finnish-ftb",
    "finnish-tdt",
    "french-gsd",
    "french-partut",
    "french-sequoia",
    "french-spoken",
    "galician-ctg",
    "galician-treegal",
    "german-gsd",
    "german-hdt",
    "gothic-proiel",
    "greek-gdt",
    "hebrew-htb",
    "hindi-hdtb",
    "hungarian-szeged",
    "indonesian-gsd",
    "irish-idt",
    "italian-isdt",
    "italian-partut",
    "italian-postwita",
    "italian-twittiro",
    "italian-vit",
    "japanese-gsd",
    "korean-gsd",
    "korean-kaist",
    "latin-ittb",
    "latin-perseus",
    "latin-proiel",
    "latvian-lvtb",
    "lithuanian-alksnis",
    "lithuanian-hse",
    "maltese-mudt",
    "marathi-ufal",
    "north_sami-giella",
    "norwegian-bokmaal",
    "norwegian-nynorsk",
    "norwegian-nynorsklia",
    "old_church_slavonic-proiel",
    "old_french-srcmf",
    "old_russian-torot",
    "persian-seraji",
    "polish-pdb",
    "polish-lfg",
    "portuguese-gsd",
    "portuguese-bosque",
    "romanian-nonstandard",
    "romanian-rrt",
    "russian-gsd",
    "russian-syntagrus",
    "russian-taiga",
    "scottish_gaelic-arcosg",
    "serbian-set",
    "slovak-snk",
    "slovenian-ssj",
    "slovenian-sst",
    "spanish-gsd",
    "spanish-ancora",
    "swedish-lines",
    "swedish-talbanken",
    "tamil-ttb",
    "telugu-mtg",
    "turkish-imst",
    "ukrainian-iu",
    "urdu-udtb",
    "uyghur-udt",
    "vietnamese-vtb",
    "wolof-wtb",
};

// Both bounds include the token's own ends: a token [4,7) is inside range (4,7) but not inside
// (5,7).
bool inside(const TokenRecord& token, const TokenRange& range) {
  return static_cast<std::int64_t>(token.start) >= range.first &&
         static_cast<std::int64_t>(token.end) <= range.second;
}

// The per-range walk shared by the two non-consuming selectors: calls take(i) for each
// token index taken by each range, and endRange() after each range.
template <typename Take, typename EndRange>
void walkRanges(const std::vector<TokenRecord>& tokens, const std::vector<TokenRange>& ranges,
                Take take, EndRange endRange) {
  // front never moves back, so a later range cannot see tokens that start before an earlier
  // range's start. The take loop does not advance it, so overlapping ranges can take the same
  // tokens again.
  std::size_t front = 0;
  for (const TokenRange& range : ranges) {
    while (front < tokens.size() && static_cast<std::int64_t>(tokens[front].start) < range.first) {
      ++front;
    }
    // Taking stops at the first token that is not wholly inside, so a token running past the
    // range's end ends that range's taking even if shorter tokens follow it.
    for (std::size_t i = front; i < tokens.size() && inside(tokens[i], range); ++i) take(i);
    endRange();
  }
}

}  // namespace

std::span<const std::string_view> taggerModelNames() { return kModelNames; }

bool isTaggerLanguage(std::string_view language) {
  return std::any_of(kModelNames.begin(), kModelNames.end(), [&](std::string_view model) {
    // The part before the first hyphen: "english-ewt" gives "english". For a name with no hyphen,
    // find gives npos and the whole name is compared.
    return model.substr(0, model.find('-')) == language;
  });
}

std::optional<std::vector<TokenRecord>> TagReader::getInternalPOSSegments(Document& doc) {
  error_.clear();
  std::optional<std::string> path = getDocumentTagPath(doc);
  if (!path) return std::nullopt;
  return readTagData(*path);
}

std::optional<std::string> TagReader::getDocumentTagPath(Document& doc) {
  error_.clear();
  std::string path = doc.annotationFolder() + "/UDToken.tok";
  if (isFile(path)) return path;
  if (!isTaggerLanguage(doc.language())) {
    error_ = "Language not supported for auto-tagging: " + doc.language();
    return std::nullopt;
  }
  if (tagger_ == nullptr) {
    error_ = "No token data for " + doc.shortName() +
             ": the text has not been tagged and no tagger is available";
    return std::nullopt;
  }
  // Failure is either a false return or an error left on the tagger. The tagger's own message is
  // preferred, with a generic one when it gave none.
  if (!tagger_->storeTaggedData(doc, doc.annotationFolder()) || !tagger_->error().empty()) {
    error_ = tagger_->error().empty() ? "Tagging failed for " + doc.shortName() : tagger_->error();
    return std::nullopt;
  }
  // The path is returned without checking that tagging created the file; a missing file shows up
  // later, when readTagData throws.
  return path;
}

std::vector<TokenRecord> TagReader::readTagData(const std::string& path) {
  std::string failure;
  std::optional<std::vector<TokenRecord>> tokens = readTokenFile(path, failure);
  // The reader's failure text becomes the exception message.
  if (!tokens) throw std::runtime_error(failure);
  return std::move(*tokens);
}

std::map<std::size_t, std::string> TagReader::getPOSList(const std::string& path) {
  std::map<std::size_t, std::string> lines;
  std::size_t number = 0;
  // Keys count from 0 in file order, so the map's order is the line order.
  for (const std::string& line : split(read(path), "\n")) lines.emplace(number++, trim(line));
  return lines;
}

std::vector<std::vector<TokenRecord>> TagReader::getTokensPerRange(
    const std::vector<TokenRecord>& tokens, const std::vector<TokenRange>& ranges) {
  // Example: tokens [0,3), [4,7), [8,11) and ranges (0,7), (4,11) give [[t0,t1],[t1,t2]].
  std::vector<std::vector<TokenRecord>> result;
  std::vector<TokenRecord> current;
  walkRanges(
      tokens, ranges, [&](std::size_t i) { current.push_back(tokens[i]); },
      [&] {
        if (!current.empty()) result.push_back(std::move(current));
        // The clear is needed because a moved-from vector is valid but in an unspecified state.
        current.clear();
      });
  return result;
}

std::vector<TokenRecord> TagReader::getTokensInOverlappingRanges(
    const std::vector<TokenRecord>& tokens, const std::vector<TokenRange>& ranges) {
  std::vector<TokenRecord> result;
  // The walk never goes back, so a token taken again by a later range is one at or
  // before the last one taken.
  std::optional<std::size_t> last;
  walkRanges(
      tokens, ranges,
      [&](std::size_t i) {
        if (last && i <= *last) return;
        result.push_back(tokens[i]);
        last = i;
      },
      [] {});
  return result;
}

std::vector<TokenRecord> TagReader::getTokensInRanges(const std::vector<TokenRecord>& tokens,
                                                      const std::vector<TokenRange>& ranges) {
  std::vector<TokenRecord> result;
  // Unlike walkRanges, front moves past every taken token, so each token is taken at most once.
  // Overlapping ranges only get tokens beyond those already used.
  std::size_t front = 0;
  for (const TokenRange& range : ranges) {
    // Once all tokens are used, no later range can take any.
    if (front >= tokens.size()) break;
    while (front < tokens.size() && static_cast<std::int64_t>(tokens[front].start) < range.first) {
      ++front;
    }
    while (front < tokens.size() && inside(tokens[front], range)) result.push_back(tokens[front++]);
  }
  return result;
}

}  // namespace lemvara
