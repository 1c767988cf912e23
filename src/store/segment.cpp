/*
 * Implements a segment's named-field lookup and update, and its text and feature-order requests;
 * the last two go through the owning store when one is set and otherwise return empty or do
 * nothing.
 */
#include "store/segment.h"

#include <algorithm>

#include "store/codings.h"

namespace lemvara {

const std::string* Segment::getField(const std::string& name) const {
  for (const auto& [key, value] : fields_) {
    // The pointer aims into fields_, so a later setField that appends a new name may move the
    // value it points to.
    if (key == name) return &value;
  }
  return nullptr;
}

void Segment::setField(const std::string& name, const std::string& value) {
  for (auto& [key, old] : fields_) {
    if (key == name) {
      old = value;
      return;
    }
  }
  fields_.emplace_back(name, value);
}

bool Segment::hasFeature(const std::string& name) const {
  return std::find(features.begin(), features.end(), name) != features.end();
}

std::string Segment::getText() const {
  if (codings == nullptr) return {};
  return codings->textBetween(start, end);
}

void Segment::sortFeatures() {
  if (codings != nullptr && codings->scheme() != nullptr) {
    codings->scheme()->sortFeatureNames(features);
  }
}

}  // namespace lemvara
