// The intensifier annotator of the "intensifiers" layer: adverbs that pre-modify the
// head of an adjectival or adverbial group in internal Mood trees ("very big", "too
// quickly") and are listed in the language's intensifier dictionary.
//
// The dictionary of a language is Resources/Lexicons/<language>/Intensifiers.txt below
// the application folder. The file is UTF-8, unless it starts with a byte order mark,
// which names its encoding: FF FE is UTF-16LE (EF BB BF UTF-8, FE FF UTF-16BE, and the
// UTF-32 marks likewise). Each line,
// right-trimmed, is a word, a tab and a tab-separated list of tags, the first of which
// is the intensifier's type: complete, high, medium, partial (scaled), above-expectation,
// at-expectation, below-expectation (relative), or increasing, decreasing (comparative).
// Blank lines and lines without a type are skipped; words are kept in lower case, and a
// word listed twice keeps its last line. A missing file gives an empty dictionary.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nlp/abbreviation_table.h"
#include "store/segment_producer.h"
#include "store/tree.h"

namespace lemvara {

// Word -> its tags, the type first.
using IntensifierDictionary = std::unordered_map<std::string, std::vector<std::string>>;

class IntensifierAnnotator {
 public:
  // Dictionaries are read from <applicationFolder>/Resources/Lexicons/<language>/.
  // `log` receives the project log's lines ("UNKNOWN PREMOD <word>") and may be empty.
  explicit IntensifierAnnotator(std::string applicationFolder, LogSink log = {});

  // The dictionary of the language (lower-cased for the folder name), read on its first
  // use and kept for the life of the annotator. Throws FileError when the file exists but
  // cannot be read.
  const IntensifierDictionary& dictionary(std::string_view language);

  // The records of the trees' words in text order, tree by tree: a word gives one when
  // its pos is an adverb label (word class "adv", as in "adv" or "adv:sup"), its role is
  // "PreMod", its parent has the feature "adverbial-group" or "adjectival-group", the
  // parent has a "Head" constituent that is not the word, and the word's lower-cased
  // text is in the dictionary; a word that passes every test but the last is logged as
  // "UNKNOWN PREMOD <word>". The record spans the word with the features "intensifiers",
  // groupOf(type) and the type.
  std::vector<SegmentItem> annotate(const std::vector<std::unique_ptr<Tree>>& trees,
                                    std::u32string_view text, std::string_view language);

  // "scaled" for complete, high, medium, partial; "relative" for above-expectation,
  // at-expectation, below-expectation; "comparative" for every other type.
  static std::string groupOf(std::string_view type);

  // Reads a dictionary file's bytes as described above.
  static IntensifierDictionary parseDictionary(std::string_view bytes);

 private:
  void visit(const Tree& node, std::u32string_view text, const IntensifierDictionary& dictionary,
             std::vector<SegmentItem>& out) const;

  std::string lexiconFolder_;
  LogSink log_;
  std::unordered_map<std::string, IntensifierDictionary> dictionaries_;
};

}  // namespace lemvara
