// Makes the first segments of a new store for a layer with an automatic segmentation
// (and no automatic coding) through the project's segmenter: one segment per paragraph,
// sentence, word, clause or nominal group. Clauses (for a language with a parser) and
// nominal groups come from the Mood trees that the project's annotators make; a text that
// cannot be parsed is refused with the reason and gets no store.
#pragma once

#include <optional>
#include <string>

#include "store/segment_producer.h"

namespace lemvara {

class ExtendedProject;

class SegmenterProducer : public SegmentProducer {
 public:
  // The project must outlive the producer; its segmenter is made on first use.
  explicit SegmenterProducer(ExtendedProject& project) : project_(project) {}

  std::optional<SegmentData> produceSegments(const ProducerRequest& request,
                                             std::string& error) override;

 private:
  ExtendedProject& project_;
};

}  // namespace lemvara
