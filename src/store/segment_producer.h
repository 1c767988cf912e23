// How a codings store that does not exist yet gets its first segments. Whole-document
// layers are made by the store itself; layers with an automatic coding or an automatic
// segmentation ask a SegmentProducer, which the services hub supplies (segmenter,
// part-of-speech annotator, automatic annotator).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lemvara {

class CodingsScheme;

// One produced segment. Which members count depends on the form of the whole result.
struct SegmentItem {
  std::int64_t sid = 0;    // tree forms: the segment's identifier
  std::int64_t start = 0;  // character offsets into the document text, end exclusive
  std::int64_t end = 0;
  std::int64_t parent = 0;  // tree forms: the parent's identifier, 0 for none
  std::string role;         // tree forms: "" for none
  std::vector<std::string> features;
  std::string lemma;  // lemma forms
};

// The segments of a new store, all of one form.
struct SegmentData {
  enum class Form {
    kSpans,           // start, end, features: numbered 1, 2, 3 ... in item order
    kSpansWithLemma,  // as kSpans, plus the field "lemma" on every segment
    kTree,            // identifier, start, end, parent, role, features
    kTreeWithLemma,   // as kTree, plus the field "lemma" where the lemma is not empty
  };
  Form form = Form::kSpans;
  std::vector<SegmentItem> items;
};

// What a producer is asked to make.
struct ProducerRequest {
  std::string subcorpus;
  std::string fileName;
  std::string layerName;
  std::optional<std::string> autocode;      // the layer's automatic coding, if any
  std::optional<std::string> segmentation;  // else its automatic segmentation
  CodingsScheme* scheme = nullptr;          // the scheme the new store is encoded with
};

class SegmentProducer {
 public:
  virtual ~SegmentProducer() = default;
  // The new store's segments, or nullopt with the reason in `error`. May throw; the
  // store reports an exception as a problem auto-annotating the file.
  virtual std::optional<SegmentData> produceSegments(const ProducerRequest& request,
                                                     std::string& error) = 0;
};

// Where a new store's segments come from, decided by the layer's definition.
struct CreationPlan {
  enum class Source {
    kEmpty,          // a manual layer: an empty store
    kWholeDocument,  // one segment over the whole text with the root feature
    kProducer,       // asked of `producer`
  };
  Source source = Source::kEmpty;
  std::optional<std::string> autocode;
  std::optional<std::string> segmentation;
  SegmentProducer* producer = nullptr;  // not owned; null until the hub provides one

  // The plan for a layer: segment type "document" covers the whole text; else an
  // automatic coding, else an automatic segmentation, asks the producer; else empty.
  static CreationPlan forLayer(const std::string& segType,
                               const std::optional<std::string>& autocode,
                               const std::optional<std::string>& segmentation,
                               SegmentProducer* producer);
};

}  // namespace lemvara
