/*
 * Sends a layer's autocode to one of several producers, each of which reads the document's stored
 * parse trees and returns segments in the form that layer uses, or nullopt with error_ set by the
 * failing step. Most producers go through getSFLMoodTrees, which loads the internal SFL-Mood
 * scheme (cached for the annotator's lifetime) and runs the Mood annotator over a fresh read of
 * the parse. Theme and Transitivity then convert those trees further with converters kept as
 * members and re-prepared per document. English-only producers answer an empty result and log a
 * line rather than failing. getSegments clears error_ on entry, so it only describes the latest
 * call.
 */
#include "annotators/auto_annotator.h"

#include <algorithm>

#include "annotators/agreement_errors.h"
#include "annotators/auth_respons_annotator.h"
#include "annotators/event_semantics.h"
#include "annotators/parse_featuriser.h"
#include "scheme/editable_network.h"
#include "scheme/network.h"
#include "store/document.h"
#include "store/layer_spec.h"
#include "store/project_manager.h"

namespace lemvara {

namespace {

// Wraps records in the spans form used by the agreement, intensifier, event-free span layers and
// authorial-responsibility layers.
SegmentData spans(std::vector<SegmentItem> items) {
  return SegmentData{SegmentData::Form::kSpans, std::move(items)};
}

}  // namespace

// Members are built in declaration order, each from the same project. The intensifier log lambda
// captures the project by reference, so the project must outlive this annotator.
AutoAnnotator::AutoAnnotator(ProjectManager& project)
    : project_(project),
      mood_(project),
      transitivity_(project),
      theme_(project),
      berryTheme_(project),
      intensifiers_(project.applicationFolder(),
                    [&project](const std::string& line) { project.log(line); }) {}

// Defined here, where Network is a complete type, so the map's unique_ptr<Network> values can be
// destroyed.
AutoAnnotator::~AutoAnnotator() = default;

// Starting at 0 gives 0 for an empty list or for trees whose ids are all negative.
std::int64_t AutoAnnotator::largestId(const std::vector<std::unique_ptr<Tree>>& trees) {
  std::int64_t largest = 0;
  for (const std::unique_ptr<Tree>& tree : trees) largest = std::max(largest, tree->getMaxSegID());
  return largest;
}

// Returns nullopt so a producer can store the message and fail in one return statement.
std::optional<SegmentData> AutoAnnotator::fail(std::string message) {
  error_ = std::move(message);
  return std::nullopt;
}

// The log line is the prefix followed by the language, e.g. "NO Error tagger for language:
// german".
bool AutoAnnotator::englishOnly(const Document& document, const std::string& what) {
  if (document.language() == "english") return true;
  project_.log(what + document.language());
  return false;
}

// Only successful loads are cached, so a scheme that failed is tried again on the next call and
// sets error_ again. The name "SFL-Mood" maps to <application
// folder>/Resources/Schemes/Internal/SFL-Mood.xml.
const Network* AutoAnnotator::getInternalScheme(const std::string& name) {
  auto it = internalSchemes_.find(name);
  if (it != internalSchemes_.end()) return it->second.get();
  const std::string path =
      project_.applicationFolder() + "/Resources/Schemes/Internal/" + name + ".xml";
  std::string failure;
  std::unique_ptr<Network> network = Network::load(path, failure);
  if (!network) {
    error_ = "Cannot read the internal scheme " + name + ": " + failure;
    return nullptr;
  }
  // std::map never moves its nodes, so the returned pointer stays valid while the annotator lives.
  return internalSchemes_.emplace(name, std::move(network)).first->second.get();
}

std::optional<std::vector<std::unique_ptr<Tree>>> AutoAnnotator::readTrees(Document& document) {
  std::optional<std::vector<std::unique_ptr<Tree>>> trees = document.getParseDat();
  if (!trees) {
    // The document's own error is preferred; the generic message is used only when it has none.
    error_ = document.error().value_or("No parse of " + document.shortName() + " is available");
  }
  return trees;
}

std::optional<std::vector<std::unique_ptr<Tree>>> AutoAnnotator::getSFLMoodTrees(
    Document& document) {
  // The scheme is loaded before the parse is read, so a missing scheme fails without reading
  // trees. Each call reads the parse anew, so conversions never apply twice to the same trees.
  const Network* scheme = getInternalScheme("SFL-Mood");
  if (scheme == nullptr) return std::nullopt;
  std::optional<std::vector<std::unique_ptr<Tree>>> trees = readTrees(document);
  if (!trees) return std::nullopt;
  mood_.convertTrees(*trees, document, *scheme);
  return trees;
}

std::optional<SegmentData> AutoAnnotator::getSegments(Document& document, const LayerSpec& layer,
                                                      EditableNetwork& scheme) {
  error_.reset();
  // A layer without an autocode gives the empty string, which matches nothing and ends in the "No
  // such autocode option: " failure.
  const std::string autocode = layer.autocode.value_or("");
  if (autocode == "stanford" || autocode == "udparse") return parseFeatures(document, scheme);
  if (autocode == "sfl-mood") return moodLayer(document, scheme);
  if (autocode == "autoerror") return agreementErrors(document);
  if (autocode == "intensifiers") return intensifiers(document);
  if (autocode == "event-semantics") return eventSemantics(document);
  if (autocode == "authresponsmarkers") return authResponsMarkers(document);
  // Both names use the same converter and the same internal scheme.
  if (autocode == "sfl-theme" || autocode == "halliday-theme") {
    return themeLayer(document, theme_, "SFL-Theme");
  }
  if (autocode == "berry-theme") return themeLayer(document, berryTheme_, "Berry-Theme");
  if (autocode == "sfl-transitivity") return transitivityLayer(document);
  return fail("No such autocode option: " + autocode);
}

std::optional<SegmentData> AutoAnnotator::parseFeatures(Document& document,
                                                        EditableNetwork& scheme) {
  std::optional<std::vector<std::unique_ptr<Tree>>> trees = readTrees(document);
  if (!trees) return std::nullopt;
  std::shared_ptr<const std::u32string> text = document.getText32();
  // This producer fails without text, while the span producers below substitute an empty text.
  if (!text) return fail(document.error().value_or("The text of " + document.shortName() +
                                                   " cannot be read"));
  ParseFeaturiser featuriser([this](const std::string& line) { project_.log(line); });
  if (!featuriser.featurise(*trees, *text, document.language(), scheme)) {
    return fail(featuriser.error());
  }
  return SegmentData{SegmentData::Form::kTreeWithLemma, treesToSegments(*trees, true)};
}

std::optional<SegmentData> AutoAnnotator::moodLayer(Document& document, EditableNetwork& scheme) {
  std::optional<std::vector<std::unique_ptr<Tree>>> trees = readTrees(document);
  if (!trees) return std::nullopt;
  // Converts under the layer's own scheme, not the internal SFL-Mood scheme.
  mood_.convertTrees(*trees, document, scheme);
  return SegmentData{SegmentData::Form::kTreeWithLemma, treesToSegments(*trees, true)};
}

std::optional<SegmentData> AutoAnnotator::eventSemantics(Document& document) {
  if (!englishOnly(document, "NO Event Semantics Annotator for language: ")) return spans({});
  // Loaded here for its tense names; getSFLMoodTrees asks again and gets the cached network.
  const Network* scheme = getInternalScheme("SFL-Mood");
  if (scheme == nullptr) return std::nullopt;
  std::optional<std::vector<std::unique_ptr<Tree>>> trees = getSFLMoodTrees(document);
  if (!trees) return std::nullopt;
  EventSemantics annotator(eventTenseNames(*scheme));
  return SegmentData{SegmentData::Form::kTree, annotator.annotate(*trees)};
}

std::optional<SegmentData> AutoAnnotator::agreementErrors(Document& document) {
  if (!englishOnly(document, "NO Error tagger for language: ")) return spans({});
  std::optional<std::vector<std::unique_ptr<Tree>>> trees = getSFLMoodTrees(document);
  if (!trees) return std::nullopt;
  std::shared_ptr<const std::u32string> text = document.getText32();
  // A document whose text cannot be read is still checked, against an empty text.
  return spans(findAgreementErrors(*trees, text ? std::u32string_view(*text) : U""));
}

std::optional<SegmentData> AutoAnnotator::intensifiers(Document& document) {
  // This producer has no English-only gate; the language goes to the intensifier annotator.
  std::optional<std::vector<std::unique_ptr<Tree>>> trees = getSFLMoodTrees(document);
  if (!trees) return std::nullopt;
  std::shared_ptr<const std::u32string> text = document.getText32();
  return spans(intensifiers_.annotate(*trees, text ? std::u32string_view(*text) : U"",
                                      document.language()));
}

std::optional<SegmentData> AutoAnnotator::themeLayer(Document& document,
                                                     ThemeConverter& converter,
                                                     const std::string& schemeName) {
  if (!englishOnly(document, "NO SFL Theme Converter for language: ")) {
    return SegmentData{SegmentData::Form::kTree, {}};
  }
  const Network* scheme = getInternalScheme(schemeName);
  if (scheme == nullptr) return std::nullopt;
  std::optional<std::vector<std::unique_ptr<Tree>>> trees = getSFLMoodTrees(document);
  if (!trees) return std::nullopt;
  // Ids above those of the Mood trees, which the Mood conversion may have added to.
  converter.setup(document.language(), document.getText32(), largestId(*trees));
  converter.setScheme(*scheme);
  // The converter takes each tree and returns its result, which may be null.
  for (std::unique_ptr<Tree>& tree : *trees) tree = converter.convertTree(std::move(tree));
  // Null results are dropped so treesToSegments sees only real trees.
  std::erase(*trees, nullptr);
  return SegmentData{SegmentData::Form::kTree, treesToSegments(*trees, false)};
}

std::optional<SegmentData> AutoAnnotator::transitivityLayer(Document& document) {
  if (!englishOnly(document, "NO SFL Transitivity Converter for language: ")) {
    return SegmentData{SegmentData::Form::kTree, {}};
  }
  const Network* scheme = getInternalScheme("SFL-Transitivity");
  if (scheme == nullptr) return std::nullopt;
  std::optional<std::vector<std::unique_ptr<Tree>>> trees = getSFLMoodTrees(document);
  if (!trees) return std::nullopt;
  transitivity_.convertTrees(*trees, document.language(), document.getText32(), *scheme);
  // The Transitivity converter works in place and may leave null entries, removed here.
  std::erase(*trees, nullptr);
  return SegmentData{SegmentData::Form::kTree, treesToSegments(*trees, false)};
}

std::optional<SegmentData> AutoAnnotator::authResponsMarkers(Document& document) {
  std::optional<std::vector<std::unique_ptr<Tree>>> trees = getSFLMoodTrees(document);
  if (!trees) return std::nullopt;
  // A new annotator per call; annotate prepares it with the document's language and text.
  AuthResponsAnnotator annotator(project_);
  return spans(annotator.annotate(*trees, document));
}

}  // namespace lemvara
