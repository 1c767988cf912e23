/*
 * Loads per-language lexicon files from the application's Resources/Lexicons folder, parses them
 * into lookup tables and caches each result per language. Each LexiconManager getter checks its
 * map first, then builds the path with pathOf, reads the file as UTF-8, parses it and stores the
 * result. getLexiconData gathers the optional pronoun and closed-class lists for any language and,
 * for "english" only, the required subjectivity and academic-word tables.
 * LanguageData::getTokenSubjectivity looks a lemma up under its part of speech, then under
 * "anypos". Parse errors name the source and a one-based line.
 */
#include "nlp/lexicon_manager.h"

#include <utility>

#include "core/encoding.h"
#include "core/files.h"
#include "core/text.h"

namespace lemvara {

namespace {

// The order fixes the table index used by indexOf and tables_: adjective 0, noun 1, verb 2, adverb
// 3, anypos 4.
constexpr std::string_view kPartsOfSpeech[] = {"adjective", "noun", "verb", "adverb", "anypos"};

std::string lineRef(std::string_view source, std::size_t index) {
  return std::string(source) + ", line " + std::to_string(index + 1);
}

// The whole file as UTF-8 text; bytes that are not UTF-8 name the file in the error.
std::string readLexiconFile(const std::string& path) {
  try {
    return read(path);
  } catch (const EncodingError& e) {
    throw LexiconError("The lexicon file " + path + " is not UTF-8 text: " + e.what());
  }
}

}  // namespace

// ---- ClosedClassList

ClosedClassList::ClosedClassList(std::vector<std::string> entries)
    : entries_(std::move(entries)), members_(entries_.begin(), entries_.end()) {}

bool ClosedClassList::contains(std::string_view word) const {
  return members_.find(std::string(word)) != members_.end();
}

// ---- SubjectivityTable

bool SubjectivityTable::isPartOfSpeech(std::string_view pos) {
  // Only the five full names pass, so set rejects "adj" and "adv" even though find accepts them.
  for (std::string_view known : kPartsOfSpeech) {
    if (pos == known) return true;
  }
  return false;
}

int SubjectivityTable::indexOf(std::string_view pos) {
  // The short forms reach the same tables as "adjective" and "adverb", so find("adj", x) reads
  // what set("adjective", x) stored.
  if (pos == "adj") return 0;
  if (pos == "adv") return 3;
  for (int i = 0; i < 5; ++i) {
    if (pos == kPartsOfSpeech[i]) return i;
  }
  // Any other name gives -1, which find and size check before indexing.
  return -1;
}

bool SubjectivityTable::set(std::string_view pos, std::string lemma, Subjectivity value) {
  if (!isPartOfSpeech(pos)) return false;
  // set checks isPartOfSpeech first, so indexOf cannot return -1 here. A repeated lemma under the
  // same part of speech overwrites the earlier value, so the last line of the file wins.
  tables_[indexOf(pos)][std::move(lemma)] = std::move(value);
  return true;
}

const Subjectivity* SubjectivityTable::find(std::string_view pos, std::string_view lemma) const {
  int index = indexOf(pos);
  if (index < 0) return nullptr;
  const auto& table = tables_[index];
  auto found = table.find(std::string(lemma));
  return found == table.end() ? nullptr : &found->second;
}

std::size_t SubjectivityTable::size(std::string_view pos) const {
  int index = indexOf(pos);
  return index < 0 ? 0 : tables_[index].size();
}

// ---- LanguageData

std::optional<Subjectivity> LanguageData::getTokenSubjectivity(std::string_view lemma,
                                                               std::string_view pos,
                                                               bool ignoreCC) const {
  // The closed-class test uses the lowercased lemma, but the subjectivity lookups below use the
  // lemma as given.
  if (ignoreCC && ccDat && ccDat->contains(toLower(lemma))) return std::nullopt;
  if (!subjectivityDat) return std::nullopt;
  // The specific part of speech is tried first, so a lemma listed under both "noun" and "anypos"
  // gets the noun value.
  if (const Subjectivity* found = subjectivityDat->find(pos, lemma)) return *found;
  if (const Subjectivity* found = subjectivityDat->find("anypos", lemma)) return *found;
  return std::nullopt;
}

// ---- Parsers

ClosedClassList parseClosedClassList(std::string_view content) {
  std::vector<std::string> entries;
  // Unlike the other parsers, this one keeps blank lines as entries.
  for (const std::string& piece : split(content, "\n")) entries.push_back(trim(piece));
  return ClosedClassList(std::move(entries));
}

PronounTable parsePronouns(std::string_view content, std::string_view source) {
  PronounTable table;
  std::vector<std::string> lines = split(content, "\n");
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string line = trim(lines[n]);
    if (line.empty()) continue;
    std::vector<std::string> fields = split(line, "\t");
    // Exactly one tab is required; "I\t1\tx" splits into three fields and throws.
    if (fields.size() != 2) {
      throw LexiconError("Pronoun list " + lineRef(source, n) +
                         ": expected a word form and its person separated by one tab, found \"" +
                         line + "\"");
    }
    // A later line for the same form replaces the earlier person.
    table[trim(fields[0])] = trim(fields[1]);
  }
  return table;
}

SubjectivityTable parseSubjectivity(std::string_view content, std::string_view source) {
  SubjectivityTable table;
  std::vector<std::string> lines = split(content, "\n");
  for (std::size_t n = 0; n < lines.size(); ++n) {
    // Only trailing white space is removed, and the fields are not trimmed, so leading spaces stay
    // part of the lemma.
    std::string line = trimEnd(lines[n]);
    if (line.empty()) continue;
    std::vector<std::string> fields = split(line, "\t");
    if (fields.size() != 4) {
      throw LexiconError("Subjectivity lexicon " + lineRef(source, n) +
                         ": expected four tab-separated fields (lemma, part of speech, "
                         "strength, polarity), found \"" +
                         line + "\"");
    }
    // fields[1] is the part of speech and fields[0] the lemma; strength and polarity go into the
    // Subjectivity in file order.
    if (!table.set(fields[1], fields[0], Subjectivity{fields[2], fields[3]})) {
      throw LexiconError("Subjectivity lexicon " + lineRef(source, n) +
                         ": unknown part of speech \"" + fields[1] +
                         "\" (expected adjective, noun, verb, adverb or anypos)");
    }
  }
  return table;
}

AcademicList parseAcademicWords(std::string_view content) {
  AcademicList list;
  int level = 0;
  for (const std::string& piece : split(content, "\n")) {
    std::string line = trimEnd(piece);
    if (line.empty()) continue;
    // Only non-blank lines count, so the third non-blank line is level 3. A word repeated on a
    // later line takes the later level.
    ++level;
    // stripText leaves single blanks between the words, whatever white space stood there.
    for (const std::string& word : split(stripText(line), " ")) {
      if (!word.empty()) list[word] = level;
    }
  }
  return list;
}

// ---- LexiconManager

LexiconManager::LexiconManager(const std::string& applicationFolder)
    : lexiconFolder_(applicationFolder + "/Resources/Lexicons/") {}

std::string LexiconManager::pathOf(std::string_view lang, std::string_view file) const {
  // An unsafe language name yields an empty path, which the getters treat as a missing file and
  // answer with nullptr.
  if (!isSafeName(lang)) return {};
  return lexiconFolder_ + std::string(lang) + "/" + std::string(file);
}

const ClosedClassList* LexiconManager::getCCList(const std::string& lang) {
  auto kept = ccLists_.find(lang);
  if (kept != ccLists_.end()) return &kept->second;
  std::string path = pathOf(lang, "stopwords.txt");
  if (path.empty() || !isFile(path)) return nullptr;
  // A missing file is not cached, so later calls check the disk again. A read or parse error
  // throws before anything is stored.
  auto made = ccLists_.emplace(lang, parseClosedClassList(readLexiconFile(path)));
  return &made.first->second;
}

const PronounTable* LexiconManager::getPronounList(const std::string& lang) {
  auto kept = pronounTables_.find(lang);
  if (kept != pronounTables_.end()) return &kept->second;
  std::string path = pathOf(lang, "pronouns.txt");
  if (path.empty() || !isFile(path)) return nullptr;
  auto made = pronounTables_.emplace(lang, parsePronouns(readLexiconFile(path), path));
  return &made.first->second;
}

const LanguageData& LexiconManager::getLexiconData(const std::string& lang) {
  auto kept = records_.find(lang);
  if (kept != records_.end()) return kept->second;

  LanguageData data;
  data.language = lang;
  // Both lists are copied into the record and stay unset when their files are absent.
  if (const PronounTable* pronouns = getPronounList(lang)) data.pronounDat = *pronouns;
  if (const ClosedClassList* cc = getCCList(lang)) data.ccDat = *cc;
  // For English both files are required; a missing one throws, and nothing is cached for
  // "english".
  if (lang == "english") {
    std::string subjectivityPath = pathOf(lang, "Subjectivity2.txt");
    if (!isFile(subjectivityPath)) {
      throw LexiconError("The English subjectivity lexicon is missing: " + subjectivityPath);
    }
    data.subjectivityDat = parseSubjectivity(readLexiconFile(subjectivityPath), subjectivityPath);
    std::string academicPath = pathOf(lang, "AcademicWords.txt");
    if (!isFile(academicPath)) {
      throw LexiconError("The English academic word list is missing: " + academicPath);
    }
    data.academicDat = parseAcademicWords(readLexiconFile(academicPath));
  }
  return records_.emplace(lang, std::move(data)).first->second;
}

const SubjectivityTable& LexiconManager::getSubjectivityDat() {
  // subjectivityDat is set whenever getLexiconData returns for "english", because that call throws
  // otherwise.
  return *getLexiconData("english").subjectivityDat;
}

const AcademicList& LexiconManager::getAcademicDat() {
  return *getLexiconData("english").academicDat;
}

}  // namespace lemvara
