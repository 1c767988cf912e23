// Abbreviation lists: Resources/Lexicons/<language>/abbreviations.txt under the
// application folder. Each non-blank line is an abbreviation written with its final
// period ("Dr.", "e.g."), one tab, and a type word. The tokeniser uses only membership;
// the segmenter reads the types: "term" ends a sentence like an ordinary word, "mixed"
// ends one only before a capitalised word, and every other type never ends one.
//
// A language without its own file uses the English list. A missing English file or a
// malformed line is a LexiconError, which ends the operation that needed the list.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lemvara {

// Receives lines for the project log.
using LogSink = std::function<void(const std::string& line)>;

class LexiconError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AbbreviationTable {
 public:
  bool empty() const { return types_.empty(); }
  std::size_t size() const { return types_.size(); }
  // True when the text, final period included, is a listed abbreviation (case-sensitive).
  bool contains(std::u32string_view abbreviation) const;
  // The type word of a listed abbreviation, or nullptr.
  const std::string* type(std::u32string_view abbreviation) const;
  // Adds or replaces an entry.
  void set(std::u32string abbreviation, std::string type);

 private:
  std::unordered_map<std::u32string, std::string> types_;
};

// Parses the content of an abbreviation file. Lines are split at line feeds; blank lines
// are skipped; every other line must hold exactly two tab-separated fields, the
// abbreviation (kept as it stands) and its type (trimmed). A later line replaces an
// earlier one of the same abbreviation. A malformed line throws LexiconError naming
// `source` and the line number.
AbbreviationTable parseAbbreviations(std::string_view content, std::string_view source);

// Where abbreviation lists live and which file serves a language.
class AbbreviationFiles {
 public:
  // The lists are read from <applicationFolder>/Resources/Lexicons/.
  explicit AbbreviationFiles(const std::string& applicationFolder);

  const std::string& lexiconFolder() const { return lexiconFolder_; }

  // <lexicon folder><lang>/abbreviations.txt.
  std::string pathOf(std::string_view lang) const;

  // The language whose file serves `lang`: "english" for "english"; otherwise `lang`
  // when its file exists, else "english". A language that is not a plain folder name
  // (empty, or holding "/", "\\" or "..") never names a file of its own and so gets the
  // English list: language names come from document metadata and must not lead the
  // read outside the lexicon folder.
  std::string sourceLanguage(std::string_view lang) const;

  // Reads and parses the file of exactly this language, after logging
  // "getAbbrevList: " and the path. A missing file or a malformed line throws
  // LexiconError.
  AbbreviationTable read(std::string_view lang, const LogSink& log) const;

 private:
  std::string lexiconFolder_;
};

}  // namespace lemvara
