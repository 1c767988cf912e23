#include "nlp/tokeniser.h"

#include <algorithm>

#include "nlp/char_class.h"

namespace lemvara {

namespace {

std::u32string_view textOf(std::u32string_view text, const Bound& bound) {
  return text.substr(bound.start, bound.end - bound.start);
}

bool isSingle(std::u32string_view token, char32_t c) {
  return token.size() == 1 && token[0] == c;
}

// The token is the character c, with or without combining marks on it.
bool isMarked(std::u32string_view token, char32_t c) {
  return !token.empty() && token[0] == c &&
         std::all_of(token.begin() + 1, token.end(), isCombiningMark);
}

// French words whose apostrophe is not an elision: "aujourd'hui", "presqu'île",
// "prud'homme".
bool keepsApostrophe(std::u32string_view stem) {
  return stem == U"aujourd" || stem == U"presqu" || stem == U"prud";
}

// The endings that an English contraction joins to its apostrophe: "'s", "'d", "'m",
// "'ve", "'re".
bool isContractionEnding(std::u32string_view token) {
  return token == U"s" || token == U"d" || token == U"m" || token == U"ve" || token == U"re";
}

}  // namespace

Tokeniser::Tokeniser(const std::string& applicationFolder, LogSink log)
    : files_(applicationFolder), log_(std::move(log)) {}

void Tokeniser::setLanguage(const std::string& lang) {
  if (language_ && *language_ == lang) return;
  const AbbreviationTable& table = getAbbrevList(lang);  // may throw: state stays as it was
  language_ = lang;
  table_ = &table;
}

const AbbreviationTable& Tokeniser::getAbbrevList(const std::string& lang) {
  auto cached = cache_.find(lang);
  if (cached != cache_.end()) return cached->second;
  if (files_.sourceLanguage(lang) != lang) return getAbbrevList("english");
  AbbreviationTable table = files_.read(lang, log_);
  return cache_.emplace(lang, std::move(table)).first->second;
}

std::vector<Bound> Tokeniser::getTokenBounds(std::u32string_view text, const std::string& lang,
                                             bool preservePunct) {
  if (!lang.empty()) setLanguage(lang);
  std::vector<Bound> bounds = scanTokens(text, preservePunct);
  if (bounds.empty()) return bounds;
  if (language_ && *language_ == "english") bounds = joinContractions(text, bounds);
  if (table_ != nullptr && !table_->empty()) bounds = joinAbbreviations(text, bounds);
  return bounds;
}

std::vector<Bound> Tokeniser::scanTokens(std::u32string_view text, bool preservePunct) const {
  const bool french = language_ && *language_ == "french";
  const std::size_t n = text.size();
  std::vector<Bound> bounds;
  std::size_t s = 0;  // start of the current token
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = text[i];
    const CharType type = charType(c);
    if (type == CharType::kAlnum) continue;
    const bool last = i + 1 == n;
    // A period inside a word or number: "3.5", "e.g", "U.S.A", ".5".
    if (c == U'.' && !last && !isWhite(text[i + 1])) continue;
    if (french && isApostrophe(c) && i > s && !last && isLetter(text[i + 1])) {
      if (keepsApostrophe(text.substr(s, i - s))) continue;
      bounds.push_back({s, i + 1});  // the elided word keeps its apostrophe: "l'", "qu'"
      s = i + 1;
      continue;
    }
    if (c == U'\'' && i == s + 1 && text[s] == U'O') continue;  // "O'Brien"
    if (i > s) bounds.push_back({s, i});
    // Combining marks after a punctuation character are part of it.
    std::size_t e = i + 1;
    if (type == CharType::kPunct) {
      while (e < n && isCombiningMark(text[e])) ++e;
    }
    if (type == CharType::kPunct && preservePunct) bounds.push_back({i, e});
    s = e;
    i = e - 1;
  }
  if (s < n) bounds.push_back({s, n});
  return bounds;
}

std::vector<Bound> Tokeniser::joinContractions(std::u32string_view text,
                                               const std::vector<Bound>& bounds) {
  std::vector<Bound> out{bounds.front()};
  for (std::size_t k = 1; k < bounds.size(); ++k) {
    const Bound& bound = bounds[k];
    const std::u32string_view token = textOf(text, bound);
    if (k + 1 < bounds.size() && token.size() == 1 && isApostrophe(token[0])) {
      const Bound& next = bounds[k + 1];
      const std::u32string_view nextToken = textOf(text, next);
      Bound& previous = out.back();
      if (previous.end > previous.start && text[previous.end - 1] == U'n' && nextToken == U"t") {
        // "don't" -> "do" "n't". The bounds need not touch: white space between them
        // ends up inside the joined token.
        previous.end -= 1;
        Bound joined{previous.end, next.end};
        // A bare "n't" leaves no empty token behind.
        if (previous.start == previous.end) out.pop_back();
        out.push_back(joined);
        ++k;
        continue;
      }
      if (isContractionEnding(nextToken)) {
        out.push_back({bound.start, next.end});  // "John's" -> "John" "'s"
        ++k;
        continue;
      }
    }
    out.push_back(bound);
  }
  return out;
}

std::vector<Bound> Tokeniser::joinAbbreviations(std::u32string_view text,
                                                const std::vector<Bound>& bounds) const {
  std::vector<Bound> out{bounds.front()};
  for (std::size_t k = 1; k < bounds.size(); ++k) {
    const Bound& bound = bounds[k];
    // A period that is the last token of the text is never joined.
    if (k + 1 < bounds.size() && isSingle(textOf(text, bound), U'.')) {
      Bound& previous = out.back();
      const std::u32string_view before = textOf(text, previous);
      const bool initial = before.size() == 1 && isUpper(before[0]);
      if (initial || table_->contains(std::u32string(before) + U".")) {
        previous.end = bound.end;
        continue;
      }
    }
    out.push_back(bound);
  }
  return out;
}

std::vector<std::vector<Bound>> Tokeniser::getTokenisedSentences(std::u32string_view text,
                                                                 const std::string& lang) {
  const std::vector<Bound> tokens = getTokenBounds(text, lang, true);
  std::vector<std::vector<Bound>> sentences;
  std::vector<Bound> current;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const Bound& token = tokens[k];
    current.push_back(token);
    bool ends = k + 1 == tokens.size();
    if (!ends) {
      const std::u32string_view word = textOf(text, token);
      const std::u32string_view gap =
          text.substr(token.end, tokens[k + 1].start - std::min(token.end, tokens[k + 1].start));
      ends = isMarked(word, U'.') || isMarked(word, U'?') || isMarked(word, U'!') ||
             std::count(gap.begin(), gap.end(), U'\n') >= 2;
    }
    if (ends) {
      sentences.push_back(std::move(current));
      current.clear();
    }
  }
  return sentences;
}

std::vector<Bound> Tokeniser::getSentenceBounds(std::u32string_view text, const std::string& lang) {
  std::vector<Bound> bounds;
  for (const std::vector<Bound>& sentence : getTokenisedSentences(text, lang)) {
    bounds.push_back({sentence.front().start, sentence.back().end});
  }
  return bounds;
}

}  // namespace lemvara
