/*
 * Keeps an abbreviation list as a map from an abbreviation's code points to its type word, fills
 * it from tab-separated file text, and finds and reads the file that serves a language under the
 * lexicon folder. sourceLanguage picks which language's list to use and read loads exactly that
 * language's file, so a caller asks the first and passes its answer to the second.
 */
#include "nlp/abbreviation_table.h"

#include "core/encoding.h"
#include "core/files.h"
#include "core/text.h"

namespace lemvara {

// The map is keyed by std::u32string, so each lookup first builds one from the view.
bool AbbreviationTable::contains(std::u32string_view abbreviation) const {
  return types_.find(std::u32string(abbreviation)) != types_.end();
}

const std::string* AbbreviationTable::type(std::u32string_view abbreviation) const {
  auto found = types_.find(std::u32string(abbreviation));
  return found == types_.end() ? nullptr : &found->second;
}

void AbbreviationTable::set(std::u32string abbreviation, std::string type) {
  types_[std::move(abbreviation)] = std::move(type);
}

AbbreviationTable parseAbbreviations(std::string_view content, std::string_view source) {
  AbbreviationTable table;
  // Lines are split only at line feeds; the line number in the error counts from 1, blank lines
  // included.
  std::vector<std::string> lines = split(content, "\n");
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (trim(line).empty()) continue;
    std::vector<std::string> fields = split(line, "\t");
    // A line with a second tab, such as "Dr.\tterm\tx", gives three fields and fails like a line
    // with no tab.
    if (fields.size() != 2) {
      throw LexiconError(
          "Abbreviation list " + std::string(source) + ", line " + std::to_string(n + 1) +
          ": expected an abbreviation and its type separated by one tab, found \"" + line + "\"");
    }
    // Only the type is trimmed, so a space before the tab stays part of the abbreviation and never
    // matches the text.
    table.set(toU32(fields[0]), trim(fields[1]));
  }
  return table;
}

AbbreviationFiles::AbbreviationFiles(const std::string& applicationFolder)
    : lexiconFolder_(applicationFolder + "/Resources/Lexicons/") {}

std::string AbbreviationFiles::pathOf(std::string_view lang) const {
  return lexiconFolder_ + std::string(lang) + "/abbreviations.txt";
}

std::string AbbreviationFiles::sourceLanguage(std::string_view lang) const {
  // "english" comes back without checking that its file exists; a missing English list surfaces
  // later as the LexiconError of read.
  if (lang == "english") return "english";
  if (!isSafeName(lang) || !isFile(pathOf(lang))) return "english";
  return std::string(lang);
}

AbbreviationTable AbbreviationFiles::read(std::string_view lang, const LogSink& log) const {
  std::string path = pathOf(lang);
  if (log) log("getAbbrevList: " + path);
  if (!isFile(path)) {
    throw LexiconError("The abbreviation list for " + std::string(lang) + " is missing: " + path);
  }
  // Qualified because inside this member the bare name read would find the member itself, not the
  // free function that reads a file.
  return parseAbbreviations(lemvara::read(path), path);
}

}  // namespace lemvara
