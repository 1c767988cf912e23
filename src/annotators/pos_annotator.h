// POSAnnotator fills the word-level automatic layers from a document's stored token data:
// the part-of-speech layers (autocodes "udtagger", "stanford-tagger" and "treetagger", which
// all give the same UD-based word classes, the older names kept so that old projects open)
// and the modality layer (autocode "modality", English only). A part-of-speech layer whose
// special value is "extended" also gets word-openness and subjectivity features, and its
// scheme is extended once to hold them. One annotator serves one project object.
//
// Part-of-speech records (SegmentData::Form::kSpansWithLemma), one per token: a token whose
// tag string holds "punct" has the tag string's items as its features, followed by the
// name of its punctuation mark ("comma", "period", ...) when its lemma is one; every other
// token has "word" followed by the items ("word", "aux", "fin"). Names the layer's scheme
// lacks stay in the records (the codings store drops them) and are reported once per
// document in the project log as "UDFEAT NOT DEFINED: <name>".
//
// Modality records (SegmentData::Form::kSpans): one per modal marker found through the
// language's dictionary Resources/Lexicons/<language>/modals.txt, whose lines are
// "word<TAB>category<TAB>type" with the categories "modal-aux", "adverb", "adjective",
// "lexical-modal" and "semi-modal" and, optionally, a semantic type that the layer's
// scheme defines. A record holds "modal-marker", the realisation features of its category,
// and the type preceded by the feature its system depends on ("dynamic", "ability").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/segment_producer.h"

namespace lemvara {

class Document;
class EditableNetwork;
class LayerSpec;
class LexiconManager;
class ProjectManager;

// The modality dictionary of a language: a lemma, or a contracted form such as "can't",
// mapped to its tags; the first tag is the category, the next, when present, the type.
using ModalDictionary = std::unordered_map<std::string, std::vector<std::string>>;

// Reads a modality dictionary's text: lines trimmed at the end, blank lines skipped, each
// split at tabs into the word and its tags (a later line for the same word replaces an
// earlier one).
ModalDictionary parseModalDictionary(std::string_view content);

class POSAnnotator {
 public:
  // The names the modality rules put into records besides the semantic types, in the
  // order they can appear: the marker, the realisations of the verbal group (modal
  // auxiliary, lexical verb, semi-modal) and outside it (adverb, adjective).
  static const std::vector<std::string>& modalityFeatureNames();

  // The project gives the application folder and the log; the lexicons give the
  // stop words, the subjectivity table and the lexicon folder. Both must outlive the
  // annotator.
  POSAnnotator(ProjectManager& project, LexiconManager& lexicons);

  // The records of a new codings store of `layer` for `document`. `scheme` is the layer's
  // scheme: its features decide what is reported as undefined and which semantic types
  // get their super feature; an "extended" layer's scheme is extended and saved when it
  // lacks "open-class". Returns the records (an empty list for a modality layer of a
  // language other than English, which is logged as "NO Modality Annotator for language:
  // <language>"), or nullopt with error() set when the document's token data or text is
  // unavailable (the document's error), the autocode is not one of this annotator's, or
  // an extended scheme cannot be saved. A damaged lexicon or dictionary file throws.
  std::optional<SegmentData> getSegments(Document& document, const LayerSpec& layer,
                                         EditableNetwork& scheme);

  // The reason of the last failed getSegments; empty after a success.
  const std::string& error() const { return error_; }

 private:
  std::optional<SegmentData> posSegments(Document& document, const LayerSpec& layer,
                                         EditableNetwork& scheme);
  std::optional<SegmentData> modalitySegments(Document& document, EditableNetwork& scheme);

  // Adds the OPENNESS, SUBJECTIVITY, POSITIVITY and SUBJ-STRENGTH systems to a scheme that
  // has no "open-class" and saves it once. False, with error_, when the save fails; a
  // scheme that cannot take the systems (no "word", or a name already used) is logged and
  // left as it is.
  bool extendScheme(EditableNetwork& scheme);
  // Appends the openness and subjectivity features to the records of words.
  void addExtendedFeatures(const std::string& language, std::vector<SegmentItem>& items);

  bool fail(std::string message);

  ProjectManager& project_;
  LexiconManager& lexicons_;
  std::string error_;
};

}  // namespace lemvara
