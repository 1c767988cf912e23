/*
 * Finds a document's token file, producing it with the tagger when it is absent, and picks tokens
 * out by character ranges. getInternalPOSSegments resolves the path through getDocumentTagPath,
 * which reports failures in error_ and returns no path, and then reads it with readTagData, which
 * throws when the file cannot be read. The three range selectors each walk the tokens with a
 * cursor that only moves forward, so they read tokens and ranges in order of start. They differ in
 * what an overlap of ranges does: per-range lists and the plain list may repeat tokens, while the
 * overlapping selector and getTokensInRanges take each token once.
 */
#include "nlp/tag_reader.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/files.h"
#include "core/text.h"

namespace lemvara {

namespace {

// The languages of the tagger's models: the language part of each model name.
constexpr std::array<std::string_view, 60> kTaggerLanguages = {"afrikaans",
                                                               "ancient_greek",
                                                               "arabic",
                                                               "armenian",
                                                               "basque",
                                                               "belarusian",
                                                               "bulgarian",
                                                               "catalan",
                                                               "chinese",
                                                               "classical_chinese",
                                                               "coptic",
                                                               "croatian",
                                                               "czech",
                                                               "danish",
                                                               "dutch",
                                                               "english",
                                                               "estonian",
                                                               "finnish",
                                                               "french",
                                                               "galician",
                                                               "german",
                                                               "gothic",
                                                               "greek",
                                                               "hebrew",
                                                               "hindi",
                                                               "hungarian",
                                                               "indonesian",
                                                               "irish",
                                                               "italian",
                                                               "japanese",
                                                               "korean",
                                                               "latin",
                                                               "latvian",
                                                               "lithuanian",
                                                               "maltese",
                                                               "marathi",
                                                               "north_sami",
                                                               "norwegian",
                                                               "old_church_slavonic",
                                                               "old_french",
                                                               "old_russian",
                                                               "persian",
                                                               "polish",
                                                               "portuguese",
                                                               "romanian",
                                                               "russian",
                                                               "scottish_gaelic",
                                                               "serbian",
                                                               "slovak",
                                                               "slovenian",
                                                               "spanish",
                                                               "swedish",
                                                               "tamil",
                                                               "telugu",
                                                               "turkish",
                                                               "ukrainian",
                                                               "urdu",
                                                               "uyghur",
                                                               "vietnamese",
                                                               "wolof"};

// Both ends are inclusive and compared as signed 64-bit values; a token must lie wholly in the
// range, so with range (10, 20) the token (18, 22) is not inside.
bool inside(const TokenRecord& token, const TokenRange& range) {
  return static_cast<std::int64_t>(token.start) >= range.first &&
         static_cast<std::int64_t>(token.end) <= range.second;
}

// The per-range walk shared by the two non-consuming selectors: calls take(i) for each
// token index taken by each range, and endRange() after each range.
template <typename Take, typename EndRange>
void walkRanges(const std::vector<TokenRecord>& tokens, const std::vector<TokenRange>& ranges,
                Take take, EndRange endRange) {
  // front carries over from one range to the next and is moved only by the skip loop, never by
  // taking, so a range that overlaps the previous one takes the shared tokens again: with ranges
  // (0, 20) and (10, 30), tokens starting at 10 to 20 are taken twice.
  std::size_t front = 0;
  for (const TokenRange& range : ranges) {
    while (front < tokens.size() && static_cast<std::int64_t>(tokens[front].start) < range.first) {
      ++front;
    }
    // The run stops at the first token not inside, so a token that crosses range.second ends the
    // range's tokens even when later ones would fit.
    for (std::size_t i = front; i < tokens.size() && inside(tokens[i], range); ++i) take(i);
    // endRange runs for every range, including ranges that took no tokens.
    endRange();
  }
}

}  // namespace

// An exact, case-sensitive match against the model languages.
bool isTaggerLanguage(std::string_view language) {
  return std::find(kTaggerLanguages.begin(), kTaggerLanguages.end(), language) !=
         kTaggerLanguages.end();
}

// A missing path gives nullopt with error_ set; an unreadable file throws instead.
std::optional<std::vector<TokenRecord>> TagReader::getInternalPOSSegments(Document& doc) {
  error_.clear();
  std::optional<std::string> path = getDocumentTagPath(doc);
  if (!path) return std::nullopt;
  return readTagData(*path);
}

std::optional<std::string> TagReader::getDocumentTagPath(Document& doc) {
  error_.clear();
  // An existing token file is used whatever the document's language, without tagging.
  std::string path = doc.annotationFolder() + "/UDToken.tok";
  if (isFile(path)) return path;
  if (!isTaggerLanguage(doc.language())) {
    error_ = "Language not supported for auto-tagging: " + doc.language();
    return std::nullopt;
  }
  // The language is supported but there is no tagger to run.
  if (tagger_ == nullptr) {
    error_ = "No token data for " + doc.shortName() +
             ": the text has not been tagged, and tagging is not available in this version";
    return std::nullopt;
  }
  // The tagger counts as failed when it returns false or leaves an error message; its own message
  // is preferred and a generic one is used when it gave none.
  if (!tagger_->storeTaggedData(doc, doc.annotationFolder()) || !tagger_->error().empty()) {
    error_ = tagger_->error().empty() ? "Tagging failed for " + doc.shortName() : tagger_->error();
    return std::nullopt;
  }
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
  // Keys are the lines' zero-based numbers; each line is trimmed of surrounding white space.
  for (const std::string& line : split(read(path), "\n")) lines.emplace(number++, trim(line));
  return lines;
}

std::vector<std::vector<TokenRecord>> TagReader::getTokensPerRange(
    const std::vector<TokenRecord>& tokens, const std::vector<TokenRange>& ranges) {
  std::vector<std::vector<TokenRecord>> result;
  std::vector<TokenRecord> current;
  // Tokens of one range go into current until endRange hands them over.
  walkRanges(
      tokens, ranges, [&](std::size_t i) { current.push_back(tokens[i]); },
      [&] {
        // A range without tokens adds no entry, so result positions need not match range
        // positions. current is cleared because a moved-from vector is valid but its contents are
        // unspecified.
        if (!current.empty()) result.push_back(std::move(current));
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
        // Ranges (0, 20) and (10, 30): the first takes indices 0 to 3, the second restarts at
        // index 2, so 2 and 3 are skipped and 4 onward added; each token appears once, in order.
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
  // Unlike walkRanges, front moves past each token taken, so overlapping ranges never take a token
  // twice: a token already taken by one range is not taken by the next.
  std::size_t front = 0;
  for (const TokenRange& range : ranges) {
    // Once every token has been passed, later ranges can take nothing.
    if (front >= tokens.size()) break;
    while (front < tokens.size() && static_cast<std::int64_t>(tokens[front].start) < range.first) {
      ++front;
    }
    while (front < tokens.size() && inside(tokens[front], range)) result.push_back(tokens[front++]);
  }
  return result;
}

}  // namespace lemvara
