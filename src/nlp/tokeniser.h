// The rule-based tokeniser: cuts a text into tokens and sentences with character rules
// and a per-language abbreviation list, with no language model. Every unit is a Bound
// into the text given. One tokeniser serves one project object; it caches the
// abbreviation lists it reads for its whole life.
//
// Tokens: runs of characters that are neither white space nor punctuation (see
// charType). A period followed by a character other than white space stays inside its
// token ("3.5", "e.g", "U.S.A", "end.Next"). Combining marks (Unicode Mn, Mc, Me) stay
// with the character before them: inside a word, and on a punctuation character. With
// punctuation kept, each punctuation character (with its marks) is a token of its own,
// English contractions are joined ("do" "n't", "John" "'s") and a period is joined to
// the token before it when that is a single capital ("J.") or a listed abbreviation
// ("Dr."), unless the period is the last token.
// French elided articles keep their apostrophe ("l'" "homme"); "O'" stays inside its
// name in every other language.
//
// Failures: a missing English list or a malformed list line throws LexiconError. Text is
// never rejected: an empty text has no tokens and no sentences.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nlp/abbreviation_table.h"
#include "nlp/bound.h"

namespace lemvara {

class Tokeniser {
 public:
  // Lists are read from <applicationFolder>/Resources/Lexicons/<language>/. `log`
  // receives the project log's lines and may be empty.
  explicit Tokeniser(const std::string& applicationFolder, LogSink log = {});

  // Makes `lang` current, with its abbreviation list; nothing happens when it already is.
  void setLanguage(const std::string& lang);
  // The current language; none until a call names one.
  const std::optional<std::string>& language() const { return language_; }

  // The abbreviation list of a language, read once and cached. A language without its
  // own file gets the English list, cached under "english" only, so its file is looked
  // for again on the next request.
  const AbbreviationTable& getAbbrevList(const std::string& lang);

  // The tokens of the text in text order. An empty `lang` keeps the current language.
  // Without `preservePunct`, punctuation is dropped and no joining pass changes anything.
  std::vector<Bound> getTokenBounds(std::u32string_view text, const std::string& lang = "",
                                    bool preservePunct = false);

  // The sentences as lists of tokens (punctuation kept). A token ends a sentence when it
  // is ".", "?" or "!", or when two or more line feeds stand between it and the next
  // token; the last token ends the last sentence.
  std::vector<std::vector<Bound>> getTokenisedSentences(std::u32string_view text,
                                                        const std::string& lang = "english");

  // Each sentence as (start of its first token, end of its last token).
  std::vector<Bound> getSentenceBounds(std::u32string_view text,
                                       const std::string& lang = "english");

 private:
  std::vector<Bound> scanTokens(std::u32string_view text, bool preservePunct) const;
  static std::vector<Bound> joinContractions(std::u32string_view text,
                                             const std::vector<Bound>& bounds);
  std::vector<Bound> joinAbbreviations(std::u32string_view text,
                                       const std::vector<Bound>& bounds) const;

  AbbreviationFiles files_;
  LogSink log_;
  std::optional<std::string> language_;
  const AbbreviationTable* table_ = nullptr;  // into cache_; null while there is no language
  std::map<std::string, AbbreviationTable> cache_;
};

}  // namespace lemvara
