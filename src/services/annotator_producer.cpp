/*
 * Builds automatic codings for one layer of one document, and converts automatic mood trees into
 * MoodTreeNode values. produceSegments checks the request, the layer and the document in turn,
 * then picks a scheme. It sends the work to the part-of-speech annotator or to the general
 * automatic one, chosen by the autocode name. Each failure leaves its reason in error and returns
 * nullopt.
 */
#include "services/annotator_producer.h"

#include "annotators/auto_annotator.h"
#include "annotators/pos_annotator.h"
#include "nlp/segmenter.h"
#include "scheme/editable_network.h"
#include "services/extended_project.h"
#include "store/codings_scheme.h"
#include "store/layer_spec.h"
#include "store/tree.h"

namespace lemvara {

namespace {

MoodTreeNode toMoodTreeNode(const Tree& tree) {
  MoodTreeNode node;
  // Negative offsets are clamped to 0 before the unsigned cast; e.g. start -3 becomes 0, and start
  // 12 stays 12.
  node.start = static_cast<std::size_t>(std::max<std::int64_t>(tree.start, 0));
  node.end = static_cast<std::size_t>(std::max<std::int64_t>(tree.end, 0));
  node.features = tree.features;
  node.children.reserve(tree.children.size());
  for (const std::unique_ptr<Tree>& child : tree.children) {
    // Children are converted recursively and in order, so the node tree mirrors the Tree's shape.
    node.children.push_back(toMoodTreeNode(*child));
  }
  return node;
}

}  // namespace

bool AnnotatorProducer::isPOSAutocode(const std::string& autocode) {
  return autocode == "udtagger" || autocode == "stanford-tagger" || autocode == "treetagger" ||
         autocode == "modality";
}

std::optional<SegmentData> AnnotatorProducer::produceSegments(const ProducerRequest& request,
                                                              std::string& error) {
  if (!request.autocode) {
    error = "The automatic annotator cannot make layer " + request.layerName +
            " without an automatic coding";
    return std::nullopt;
  }
  std::optional<LayerSpec> layer = project_.getLayer(request.layerName);
  if (!layer) {
    error = "No layer of name: " + request.layerName;
    return std::nullopt;
  }
  std::optional<Document> document = project_.getDocument(request.subcorpus, request.fileName);
  if (!document) {
    error = project_.lastError();
    return std::nullopt;
  }

  // The store's own scheme when it is an editable network; else the layer's scheme file.
  EditableNetwork* scheme = nullptr;
  std::unique_ptr<EditableNetwork> loaded;
  // Either cast may fail; a null result from either falls back to the layer's scheme, loaded from
  // the project.
  if (auto* networkScheme = dynamic_cast<NetworkCodingsScheme*>(request.scheme)) {
    scheme = dynamic_cast<EditableNetwork*>(&networkScheme->network());
  }
  if (scheme == nullptr) {
    // loaded owns that network and lives past the annotator call below, which uses it through
    // scheme.
    loaded = project_.getExtendedNetwork(request.layerName, error);
    if (!loaded) return std::nullopt;
    scheme = loaded.get();
  }

  std::optional<SegmentData> data;
  if (isPOSAutocode(*request.autocode)) {
    POSAnnotator& annotator = project_.getPOSAnnotator();
    data = annotator.getSegments(*document, *layer, *scheme);
    if (!data) error = annotator.error();
  } else {
    AutoAnnotator& annotator = project_.getAutoAnnotator();
    data = annotator.getSegments(*document, *layer, *scheme);
    // A missing error text becomes an empty string.
    if (!data) error = annotator.error().value_or("");
  }
  return data;
}

std::vector<MoodTreeNode> AnnotatorProducer::getSFLMoodTrees(const SegmenterDocument& request) {
  std::vector<MoodTreeNode> out;
  std::optional<Document> document = project_.getDocument(request.subcorpus, request.fileName);
  // A missing document or a failed tree extraction yields an empty list, with no error reported.
  if (!document) return out;
  std::optional<std::vector<std::unique_ptr<Tree>>> trees =
      project_.getAutoAnnotator().getSFLMoodTrees(*document);
  if (!trees) return out;
  out.reserve(trees->size());
  for (const std::unique_ptr<Tree>& tree : *trees) out.push_back(toMoodTreeNode(*tree));
  return out;
}

}  // namespace lemvara
