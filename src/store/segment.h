// One annotated span of a document in a codings store: its identifier, optional parent,
// character offsets, the features chosen for it, and its role, comment and named fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/feature_bitmap.h"

namespace lemvara {

class Codings;

class Segment {
 public:
  // Identifier, 1 to 65535 in a saved store, unique within it.
  std::int64_t sid = 0;
  // The parent segment's identifier; absent for none (0 in the file).
  std::optional<std::int64_t> parent;
  // Character offsets into the decoded document text; end is exclusive.
  std::int64_t start = 0;
  std::int64_t end = 0;
  // The features chosen for the segment; after full decoding the root is among them.
  std::vector<std::string> features;
  // False when the segment is ignored.
  bool active = true;
  // Flag bits 0 and 1 as read from the file; nothing relies on them.
  bool hasComment = false;
  bool complete = false;
  std::optional<std::string> role;
  std::optional<std::string> comment;
  // The position of the query element that matched the segment (search only).
  int order = 0;
  // The stored bitmap over the store's feature list; filled by partial decoding only.
  FeatureBitmap featBits;
  // The owning store.
  Codings* codings = nullptr;

  // Named text fields in insertion order ("lemma", or "subcorp" and "filename" on
  // document layers). setField replaces a value in place.
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
  const std::string* getField(const std::string& name) const;
  void setField(const std::string& name, const std::string& value);

  bool hasFeature(const std::string& name) const;

  // The document text between start and end, as UTF-8 (clamped to the text).
  std::string getText() const;
  // Reorders the features by the scheme's order; features the scheme lacks go last.
  void sortFeatures();

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace lemvara
