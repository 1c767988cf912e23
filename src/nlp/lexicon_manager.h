// Word lists of a language, read from <application folder>/Resources/Lexicons/<language>/:
// the closed-class (stop-word) list, the pronoun table with grammatical person and, for
// English only, the subjectivity lexicon and the graded academic word list. The general
// statistics and the POS annotator's extended features use them.
//
// File formats (all read as UTF-8; "Subjectivity2.txt" and "AcademicWords.txt" are
// plain text in the platform's encoding, which is UTF-8 on the platforms we ship for):
//   stopwords.txt       one word form per line; every line, trimmed, is an entry, so a
//                       blank line (or a final line feed) gives an empty entry.
//   pronouns.txt        word form, tab, person ("1", "2" or "3"); blank lines skipped.
//   Subjectivity2.txt   lemma, tab, part of speech, tab, strength, tab, polarity; blank
//                       lines skipped; a later line replaces an earlier one.
//   AcademicWords.txt   one level per non-blank line, its words separated by blanks;
//                       the first such line is level 1, and a word listed twice gets the
//                       later line's level.
//
// Failures: a missing stop-word or pronoun file is not an error (the list is absent).
// A missing English subjectivity or academic file, a file that is not UTF-8, a pronoun
// line without exactly two fields, a subjectivity line without exactly four fields or
// with an unknown part of speech throws LexiconError, which ends the operation that
// asked for the language's data.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "nlp/abbreviation_table.h"  // LexiconError

namespace lemvara {

// The closed-class words of a language, in file order, with a membership test.
class ClosedClassList {
 public:
  ClosedClassList() = default;
  explicit ClosedClassList(std::vector<std::string> entries);

  const std::vector<std::string>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  // True when the word form is an entry, compared exactly (the lists are lower case,
  // so callers pass lower-cased words).
  bool contains(std::string_view word) const;

 private:
  std::vector<std::string> entries_;
  std::unordered_set<std::string> members_;
};

// Word form -> grammatical person ("1", "2" or "3" in well-formed files).
using PronounTable = std::unordered_map<std::string, std::string>;

// Word -> academic level (1 for the first level of the file).
using AcademicList = std::unordered_map<std::string, int>;

// The strength ("strong", or any other word for weak) and polarity ("positive",
// "negative", "neutral" or "both") of a subjective lemma.
struct Subjectivity {
  std::string strength;
  std::string polarity;
  bool operator==(const Subjectivity&) const = default;
};

// The subjectivity lexicon: one table of lemmas per part of speech. The parts of speech
// are "adjective", "noun", "verb", "adverb" and "anypos" (valid with any part of
// speech); "adj" and "adv" name the adjective and adverb tables too, so that the first
// field of a token's tag string finds them.
class SubjectivityTable {
 public:
  // True for the five parts of speech a lexicon file may name (not the short names).
  static bool isPartOfSpeech(std::string_view pos);

  // Adds or replaces the entry of a lemma; false, changing nothing, when `pos` is not
  // one of the five parts of speech.
  bool set(std::string_view pos, std::string lemma, Subjectivity value);
  // The entry of the lemma (as given, case kept) in the table of `pos`; nullptr when
  // the lemma is not there or `pos` names no table.
  const Subjectivity* find(std::string_view pos, std::string_view lemma) const;
  // The number of lemmas in the table of `pos` (0 for an unknown name).
  std::size_t size(std::string_view pos) const;

 private:
  // The table of a part of speech or short name; -1 for any other name.
  static int indexOf(std::string_view pos);
  std::array<std::unordered_map<std::string, Subjectivity>, 5> tables_;
};

// The word lists of one language. An absent optional is a list the language does not
// have: no stop-word or pronoun file, and no subjectivity or academic data outside
// English.
struct LanguageData {
  std::string language;
  std::optional<PronounTable> pronounDat;
  std::optional<ClosedClassList> ccDat;
  std::optional<SubjectivityTable> subjectivityDat;
  std::optional<AcademicList> academicDat;

  // The subjectivity of a lemma used as `pos`: none when `ignoreCC` is set and the
  // lower-cased lemma is a closed-class word; otherwise the entry under `pos`, else the
  // entry under "anypos", else none. The lemma is looked up as given (case kept).
  std::optional<Subjectivity> getTokenSubjectivity(std::string_view lemma, std::string_view pos,
                                                   bool ignoreCC = false) const;
};

// Parsers of the file contents; `source` names the file in error messages.
ClosedClassList parseClosedClassList(std::string_view content);
PronounTable parsePronouns(std::string_view content, std::string_view source);
SubjectivityTable parseSubjectivity(std::string_view content, std::string_view source);
AcademicList parseAcademicWords(std::string_view content);

// Hands out the LanguageData of each language, read once and kept for the life of the
// project object (one ticket). Not shared between threads.
class LexiconManager {
 public:
  // The lists are read from <applicationFolder>/Resources/Lexicons/.
  explicit LexiconManager(const std::string& applicationFolder);

  const std::string& lexiconFolder() const { return lexiconFolder_; }

  // The record of a language, made on first request with its pronoun table and
  // closed-class list, plus the subjectivity table and academic list for "english".
  // The record is kept; a request that throws LexiconError keeps none. A language name
  // that is not a plain folder name (empty, "..", holding "/" or "\\") has no files:
  // names come from document metadata and must not lead outside the lexicon folder.
  const LanguageData& getLexiconData(const std::string& lang);

  // The closed-class list and the pronoun table of a language; nullptr when its file is
  // missing, in which case the file is looked for again at the next call. A list that
  // was found is kept.
  const ClosedClassList* getCCList(const std::string& lang);
  const PronounTable* getPronounList(const std::string& lang);

  // The English subjectivity table and academic list (getLexiconData("english")).
  const SubjectivityTable& getSubjectivityDat();
  const AcademicList& getAcademicDat();

  // <lexicon folder><lang>/<file>; empty for a language name that is not a plain
  // folder name.
  std::string pathOf(std::string_view lang, std::string_view file) const;

 private:
  std::string lexiconFolder_;
  std::map<std::string, LanguageData> records_;
  std::map<std::string, ClosedClassList> ccLists_;
  std::map<std::string, PronounTable> pronounTables_;
};

}  // namespace lemvara
