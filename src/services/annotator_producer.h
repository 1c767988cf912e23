// Makes the first segments of a new store for a layer with an automatic coding: the
// word-level layers (part of speech under "udtagger", "stanford-tagger", "treetagger";
// "modality") through the project's POS annotator, every other autocode through the
// automatic annotator. Also the source of Mood trees for the segmenter's "clause" and
// "np" segmentation.
#pragma once

#include <optional>
#include <string>

#include "nlp/mood_tree_source.h"
#include "store/segment_producer.h"

namespace lemvara {

class ExtendedProject;

class AnnotatorProducer : public SegmentProducer, public MoodTreeSource {
 public:
  // The project must outlive the producer; its annotators are made on first use.
  explicit AnnotatorProducer(ExtendedProject& project) : project_(project) {}

  // The annotators work under the store's own scheme object, so that features they add
  // to the scheme (the parse featuriser, extended POS layers) are known to the store
  // that encodes their segments.
  std::optional<SegmentData> produceSegments(const ProducerRequest& request,
                                             std::string& error) override;

  // The document's internal Mood trees as spans and features; none when the document
  // cannot be opened or parsed.
  std::vector<MoodTreeNode> getSFLMoodTrees(const SegmenterDocument& document) override;

  // Whether the POS annotator, rather than the automatic annotator, owns the autocode.
  static bool isPOSAutocode(const std::string& autocode);

 private:
  ExtendedProject& project_;
};

}  // namespace lemvara
