/*
 * Makes the segments of a new layer store through the project's segmenter. It first refuses
 * requests it cannot serve, checks that the layer exists and, for parse-based kinds, that the
 * document has a parse, then gives the segmenter the document's text in UTF-32 with its language.
 */
#include "services/segmenter_producer.h"

#include "core/encoding.h"
#include "nlp/segmenter.h"
#include "services/extended_project.h"
#include "store/codings_scheme.h"

namespace lemvara {

std::optional<SegmentData> SegmenterProducer::produceSegments(const ProducerRequest& request,
                                                              std::string& error) {
  // `what` names the request in every error below.
  const std::string kind = request.segmentation.value_or("");
  const std::string what = "the " + kind + " segmentation of layer " + request.layerName + " for " +
                           request.subcorpus + "/" + request.fileName;
  // Refused when automatic coding is asked for, when no segmentation kind is given, or when there
  // is no scheme.
  if (request.autocode || kind.empty() || request.scheme == nullptr) {
    error = "The segmenter cannot make " + what;
    return std::nullopt;
  }
  std::optional<LayerSpec> layer = project_.getLayer(request.layerName);
  if (!layer) {
    error = "No layer of name: " + request.layerName;
    return std::nullopt;
  }
  const std::string language = project_.getDocumentLanguage(request.subcorpus, request.fileName);
  // "np" always needs a parse; "clause" needs one only when the language has a parser, and
  // otherwise skips this check.
  if (kind == "np" || (kind == "clause" && Segmenter::haveParser(language))) {
    // Clauses and groups come from the Mood trees of the document's parse. A text that
    // cannot be parsed gets the reason, not an empty layer that looks like a result.
    std::optional<Document> document = project_.getDocument(request.subcorpus, request.fileName);
    if (!document) {
      error = "Cannot make " + what + ": " + project_.lastError();
      return std::nullopt;
    }
    // A missing parse path is reported with the document's own error when it has one.
    if (!document->getParsePath()) {
      error = "Cannot make " + what + ": " + document->error().value_or("no parse is available");
      return std::nullopt;
    }
  }
  std::optional<std::string> text = project_.getDocumentText(request.subcorpus, request.fileName);
  if (!text) {
    error = "Cannot make " + what + ": " + project_.lastError();
    return std::nullopt;
  }
  // The text is converted with toU32 before it is handed over.
  const SegmenterDocument document{request.subcorpus, request.fileName, language, toU32(*text)};
  return project_.getSegmenter().getSegments(document, *layer, *request.scheme);
}

}  // namespace lemvara
