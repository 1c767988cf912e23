// What the segmenter needs from the automatic annotator for "clause" and "np"
// segmentation: a document's parse trees after Mood analysis. The services hub supplies
// the real source once the annotators exist; until then NoMoodTrees stands in and
// behaves as a failed analysis does, so such layers get no segments.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lemvara {

struct SegmenterDocument;

// One node of a Mood-analysed constituency tree: its span in the document text, the
// features the Mood analysis gave it ("clause", "nominal-group", ...) and its children
// in text order.
struct MoodTreeNode {
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<std::string> features;
  std::vector<MoodTreeNode> children;
};

class MoodTreeSource {
 public:
  virtual ~MoodTreeSource() = default;
  // The document's trees (one top node per sentence) converted under the internal Mood
  // scheme; an empty list when there are none or the analysis failed.
  virtual std::vector<MoodTreeNode> getSFLMoodTrees(const SegmenterDocument& document) = 0;
};

// No Mood analysis available: every document has no trees.
class NoMoodTrees : public MoodTreeSource {
 public:
  std::vector<MoodTreeNode> getSFLMoodTrees(const SegmenterDocument&) override { return {}; }
};

}  // namespace lemvara
