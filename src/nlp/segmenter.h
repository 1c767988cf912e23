// The segmenter: the first segments of a layer whose definition asks for an automatic
// segmentation but no automatic coding. It knows five kinds:
//   "paragraph"  paragraphs of the text (see findParagraphBounds);
//   "sentence"   sentences found with character rules and the abbreviation list of the
//                document's language (see findSentenceBreaks);
//   "word"       the tokeniser's tokens in the document's language, punctuation dropped;
//   "clause"     sentences for a language without a parser (see haveParser), otherwise
//                every node of the Mood trees with the feature "clause";
//   "np"         every node of the Mood trees with the feature "nominal-group".
// Mood tree nodes are taken in pre-order, so nested nodes each give their own bound; with
// no trees (a failed analysis) the layer gets no segments. Any other kind gives none.
//
// One segmenter serves one project object. It reads the abbreviation list of each
// language it switches to anew. A missing English list or a malformed list line throws
// LexiconError; nothing else fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nlp/abbreviation_table.h"
#include "nlp/bound.h"
#include "nlp/mood_tree_source.h"
#include "store/segment_producer.h"

namespace lemvara {

class CodingsScheme;
class LayerSpec;
class Tokeniser;

// A document as the segmenter needs it: its name (for the Mood trees), the language of
// its metadata and its decoded text.
struct SegmenterDocument {
  std::string subcorpus;
  std::string fileName;
  std::string language;
  std::u32string text;
};

class Segmenter {
 public:
  // Lists are read from <applicationFolder>/Resources/Lexicons/<language>/. `tokeniser`
  // is the project's tokeniser, used for "word" and kept by reference. `log` receives
  // the project log's lines and may be empty. Mood trees come from NoMoodTrees until
  // setMoodTreeSource gives a real source.
  Segmenter(const std::string& applicationFolder, Tokeniser& tokeniser, LogSink log = {});

  // The source of Mood trees for "clause" and "np"; not owned. nullptr restores the
  // default, which has no trees.
  void setMoodTreeSource(MoodTreeSource* source);

  // The segments of a new store of `layer` for the document: one span per bound of the
  // layer's segmentation, coded with the scheme's root feature only.
  SegmentData getSegments(const SegmenterDocument& document, const LayerSpec& layer,
                          const CodingsScheme& scheme);

  // The bounds of one segmentation kind for the document, after making its language
  // current.
  std::vector<Bound> getSegmentBounds(const SegmenterDocument& document, std::string_view segtype);

  // These work on a bare text with the current language's abbreviation list (an empty
  // list while no language has been set).
  std::vector<Bound> getParagraphBounds(std::u32string_view text) const;
  std::vector<Bound> getSentenceBounds(std::u32string_view text) const;
  std::vector<std::size_t> getSentenceBreaks(std::u32string_view text) const;

  // Makes `lang` current and reads its abbreviation list anew when it differs from the
  // current language. A language without its own list gets the English one.
  void setLanguage(const std::string& lang);
  const std::optional<std::string>& language() const { return language_; }
  const AbbreviationTable& abbreviations() const { return table_; }

  // True for the languages that have a parser for Mood analysis: english, german,
  // french, chinese and portuguese.
  static bool haveParser(std::string_view lang);

 private:
  std::vector<Bound> moodTreeBounds(const SegmenterDocument& document, const std::string& feature);

  AbbreviationFiles files_;
  Tokeniser& tokeniser_;
  LogSink log_;
  NoMoodTrees noMoodTrees_;
  MoodTreeSource* moodTrees_;
  std::optional<std::string> language_;
  AbbreviationTable table_;
};

}  // namespace lemvara
