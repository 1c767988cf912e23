// AutoAnnotator: the segments of a new store for every tree-based automatic layer. It
// reads the document's stored parse trees and, by the layer's autocode, codes them with
// the parse featuriser ("stanford", "udparse"), converts them with the Mood annotator
// under the layer's scheme ("sfl-mood", simple or extended alike), or converts them to
// internal Mood trees (under the internal scheme "SFL-Mood") for the agreement errors
// ("autoerror"), intensifiers ("intensifiers"), event semantics ("event-semantics") and
// authorial responsibility ("authresponsmarkers"), or converts those further into
// Transitivity trees ("sfl-transitivity") or Theme trees ("sfl-theme"/"halliday-theme",
// "berry-theme"). The converters are made once and prepared for each document.
//
// One annotator serves one project object (one ticket) and owns the project's Mood
// annotator; each getSegments call replaces the current document, layer and scheme.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "annotators/berry_theme_converter.h"
#include "annotators/intensifier_annotator.h"
#include "annotators/mood_annotator.h"
#include "annotators/theme_converter.h"
#include "annotators/transitivity_converter.h"
#include "store/segment_producer.h"
#include "store/tree.h"

namespace lemvara {

class Document;
class EditableNetwork;
class LayerSpec;
class Network;
class ProjectManager;

class AutoAnnotator {
 public:
  explicit AutoAnnotator(ProjectManager& project);
  ~AutoAnnotator();
  AutoAnnotator(const AutoAnnotator&) = delete;
  AutoAnnotator& operator=(const AutoAnnotator&) = delete;

  // The first segments of the layer's store for the document, in the form its autocode
  // produces (an empty list for a document without sentences, or for an English-only
  // autocode on a text in another language, with a log line). nullopt, with error(),
  // when the document has no parse or the autocode is unknown ("No such autocode option:
  // " and the autocode). `scheme` is the layer's scheme; the parse featuriser adds the
  // categories it lacks and saves it.
  std::optional<SegmentData> getSegments(Document& document, const LayerSpec& layer,
                                         EditableNetwork& scheme);
  const std::optional<std::string>& error() const { return error_; }

  // The document's parse trees converted by the Mood annotator under the internal
  // "SFL-Mood" scheme; nullopt when there is no parse (error() says why) or the internal
  // scheme cannot be read.
  std::optional<std::vector<std::unique_ptr<Tree>>> getSFLMoodTrees(Document& document);

  MoodAnnotator& getMoodAnnotator() { return mood_; }

  // The internal scheme Resources/Schemes/Internal/<name>.xml, read once per annotator;
  // nullptr (with error()) when it cannot be read.
  const Network* getInternalScheme(const std::string& name);

  // The largest id over the trees, never below 0.
  static std::int64_t largestId(const std::vector<std::unique_ptr<Tree>>& trees);

 private:
  std::optional<std::vector<std::unique_ptr<Tree>>> readTrees(Document& document);
  std::optional<SegmentData> parseFeatures(Document& document, EditableNetwork& scheme);
  std::optional<SegmentData> moodLayer(Document& document, EditableNetwork& scheme);
  std::optional<SegmentData> eventSemantics(Document& document);
  std::optional<SegmentData> agreementErrors(Document& document);
  std::optional<SegmentData> intensifiers(Document& document);
  std::optional<SegmentData> authResponsMarkers(Document& document);
  std::optional<SegmentData> transitivityLayer(Document& document);
  // The internal Mood trees converted tree by tree by a Theme-style converter under the
  // internal scheme of that name; English only.
  std::optional<SegmentData> themeLayer(Document& document, ThemeConverter& converter,
                                        const std::string& schemeName);
  std::optional<SegmentData> fail(std::string message);
  // True for English; otherwise logs "<what><language>" and the caller answers empty.
  bool englishOnly(const Document& document, const std::string& what);

  ProjectManager& project_;
  MoodAnnotator mood_;
  TransitivityConverter transitivity_;
  ThemeConverter theme_;
  BerryThemeConverter berryTheme_;
  IntensifierAnnotator intensifiers_;
  std::map<std::string, std::unique_ptr<Network>> internalSchemes_;
  std::optional<std::string> error_;
};

}  // namespace lemvara
