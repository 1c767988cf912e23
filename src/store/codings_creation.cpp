// Making a store that does not exist yet from the layer's segment data.
#include <algorithm>
#include <exception>
#include <typeinfo>

#include "core/log.h"
#include "store/codings.h"

namespace lemvara {

namespace {

// An optional counts as set only when it holds a non-empty string, so an empty autocode or
// segmentation name falls through to the next choice in forLayer.
bool isSet(const std::optional<std::string>& value) {
  return value && !value->empty();
}

bool hasLemma(SegmentData::Form form) {
  return form == SegmentData::Form::kSpansWithLemma || form == SegmentData::Form::kTreeWithLemma;
}

bool isTree(SegmentData::Form form) {
  return form == SegmentData::Form::kTree || form == SegmentData::Form::kTreeWithLemma;
}

}  // namespace

// Picks the source by precedence: a "document" segment type wins over any autocode, and an
// autocode wins over a segmentation; with neither set, the plan keeps its default source. The
// producer pointer is stored in every case, even when the chosen source does not use it.
CreationPlan CreationPlan::forLayer(const std::string& segType,
                                    const std::optional<std::string>& autocode,
                                    const std::optional<std::string>& segmentation,
                                    SegmentProducer* producer) {
  CreationPlan plan;
  plan.producer = producer;
  if (segType == "document") {
    plan.source = Source::kWholeDocument;
  } else if (isSet(autocode)) {
    plan.source = Source::kProducer;
    plan.autocode = autocode;
  } else if (isSet(segmentation)) {
    plan.source = Source::kProducer;
    plan.segmentation = segmentation;
  }
  return plan;
}

std::optional<SegmentData> Codings::obtainSegmentData(const CreationPlan& plan) {
  SegmentData data;
  switch (plan.source) {
    // An empty plan yields no items, so creation goes on to write a store with no segments.
    case CreationPlan::Source::kEmpty:
      return data;
    case CreationPlan::Source::kWholeDocument: {
      const std::u32string* all = text();
      if (all == nullptr) {
        error_ = "The text of " + document_.shortName() + " is not available to make layer " +
                 layerName_;
        return std::nullopt;
      }
      // A document layer gets one segment ending at the text's length in characters and carrying
      // only the scheme's root feature; a 1200-character text gives end 1200.
      SegmentItem whole;
      whole.end = static_cast<std::int64_t>(all->size());
      whole.features = {scheme_->rootName()};
      data.items.push_back(std::move(whole));
      return data;
    }
    case CreationPlan::Source::kProducer:
      break;
  }

  // The message names the autocode when there is one, otherwise the segmentation, matching the
  // precedence forLayer used.
  std::string what = plan.autocode ? "automatic coding \"" + *plan.autocode + "\""
                                   : "segmentation \"" + plan.segmentation.value_or("") + "\"";
  if (plan.producer == nullptr) {
    error_ = "No annotator is available yet for the " + what + " of layer " + layerName_ +
             "; its codings for " + document_.shortName() + " cannot be made";
    log(" - createAnnotationFile: " + *error_);
    return std::nullopt;
  }
  // Both optional names are passed as they are; forLayer sets at most one of them.
  ProducerRequest request{document_.subcorpus, document_.fileName, layerName_,
                          plan.autocode,       plan.segmentation,  scheme_.get()};
  // Exceptions from the producer become the store's error, so a failing annotator leaves error()
  // set instead of escaping from the constructor.
  try {
    std::string failure;
    std::optional<SegmentData> produced = plan.producer->produceSegments(request, failure);
    if (!produced) {
      error_ = failure.empty() ? "The " + what + " of layer " + layerName_ + " failed for " +
                                     document_.shortName()
                               : failure;
      log(" - createAnnotationFile: " + *error_);
    }
    return produced;
  } catch (const std::exception& e) {
    error_ = "Some problem auto-annotating file: " + document_.shortName() +
             " for layer: " + layerName_ + ": " + e.what();
    log("PROBLEM WITH auto-annotate: " + std::string(e.what()) + " (" + typeid(e).name() + ")");
    return std::nullopt;
  }
}

bool Codings::fillFromSegmentData(const SegmentData& data, bool documentLayer) {
  clearDecoded();
  // The lemma field must be declared in the scheme before any segment sets it; if declaring fails,
  // creation is refused before a single segment is stored.
  if (hasLemma(data.form)) {
    // The layer's scheme declares where lemmas live: on the root for token segments,
    // on the feature "word" for segment trees.
    std::string owner = isTree(data.form) ? "word" : scheme_->rootName();
    std::string failure;
    if (isTree(data.form) && !scheme_->hasFeature("word")) {
      failure = "the scheme has no feature \"word\" for the lemmas of its segments";
    }
    if (failure.empty() && !scheme_->ensureField(owner, "lemma", failure)) {
      if (failure.empty()) failure = "the lemma field could not be declared";
    }
    if (!failure.empty()) {
      error_ = "Cannot make the codings of " + document_.shortName() + " for layer " + layerName_ +
               ": " + failure;
      log(" - createAnnotationFile: " + *error_);
      return false;
    }
  }

  std::vector<Segment*> made;
  made.reserve(data.items.size());
  for (std::size_t i = 0; i < data.items.size(); ++i) {
    const SegmentItem& item = data.items[i];
    Segment segment;
    // Span forms number segments 1, 2, 3 and so on in item order; tree forms keep the producer's
    // identifiers, which must therefore be unique.
    segment.sid = isTree(data.form) ? item.sid : static_cast<std::int64_t>(i + 1);
    if (segDat_.count(segment.sid) != 0) {
      error_ = "Cannot make the codings of " + document_.shortName() + " for layer " + layerName_ +
               ": the segment identifier " + std::to_string(segment.sid) + " is given twice";
      log(" - createAnnotationFile: " + *error_);
      return false;
    }
    segment.start = item.start;
    segment.end = item.end;
    segment.features = item.features;
    segment.codings = this;
    if (isTree(data.form)) {
      // A producer parent of 0 means no parent and leaves the optional empty.
      if (item.parent != 0) segment.parent = item.parent;
      if (!item.role.empty()) segment.role = item.role;
    }
    // Span lemmas are set even when empty; tree lemmas only when the item has one.
    if (data.form == SegmentData::Form::kSpansWithLemma ||
        (data.form == SegmentData::Form::kTreeWithLemma && !item.lemma.empty())) {
      segment.setField("lemma", item.lemma);
    }
    // Trimming comes before sorting, so list order follows the trimmed spans.
    trimSegment(segment);
    made.push_back(&storeSegment(std::move(segment)));
  }
  // Adding one by one places each segment before the first it precedes; from an empty
  // list that is a stable sort by the same order.
  std::stable_sort(made.begin(), made.end(),
                   [](const Segment* a, const Segment* b) { return precedes(*a, *b); });
  for (Segment* s : made) segments_.push_back(s->sid);

  // The first segment in list order (earliest start, longest at that start) carries the document's
  // subcorpus and file name.
  if (documentLayer && !segments_.empty()) {
    Segment& whole = segDat_.at(segments_.front());
    whole.setField("subcorp", document_.subcorpus);
    whole.setField("filename", document_.fileName);
  }
  stage_ = Stage::kFull;
  // Every text block is marked for re-encoding, so the first save writes the fields and roles just
  // made instead of keeping the empty raw blocks.
  markChanged();
  return true;
}

bool Codings::createCodingsFile(const CreationPlan& plan) {
  std::optional<SegmentData> data = obtainSegmentData(plan);
  if (!data) return false;
  if (!fillFromSegmentData(*data, plan.source == CreationPlan::Source::kWholeDocument)) {
    return false;
  }
  // Saving reports through lastError(); copying it into error_ makes the failure visible to the
  // constructor's caller through error().
  if (!saveCodings()) {
    error_ = lastError_;
    return false;
  }
  return true;
}

}  // namespace lemvara
