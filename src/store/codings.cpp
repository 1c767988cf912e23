/*
 * Holds one layer's codings for one document. The constructor resolves the scheme, creates the
 * store file from the plan when it is missing and then reads it. Segments live in segDat_ under
 * their id, while segments_ lists the ids in order; every id in segments_ must have an entry in
 * segDat_. Edits set the role, field or comment changed flags, and parents are worked out lazily
 * from the segment order when the file held no role data. The document text is loaded through the
 * document's loader on first need and kept.
 */
#include "store/codings.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "core/encoding.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text.h"

namespace lemvara {

namespace {

// Either a line feed or a carriage return counts.
bool hasLineBreak(const std::string& text) {
  return text.find_first_of("\n\r") != std::string::npos;
}

}  // namespace

Codings::Codings(CodingsDocument document, std::string layerName,
                 std::shared_ptr<CodingsScheme> scheme, const CreationPlan& plan)
    : document_(std::move(document)), layerName_(std::move(layerName)), scheme_(std::move(scheme)) {
  // The index path is set first, so it is known even for a refused name.
  idxPath_ = document_.annotationFolder + "/" + layerName_ + ".idx";
  // A refused name stops before any scheme or store file is touched.
  if (!isSafeName(layerName_)) {
    error_ = "Not a valid layer name: \"" + layerName_ + "\"";
    return;
  }
  // Without a given scheme, it is loaded from <scheme folder>/<layer>.xml.
  if (scheme_ == nullptr && !document_.schemeFolder.empty()) {
    std::string failure;
    scheme_ =
        NetworkCodingsScheme::load(document_.schemeFolder + "/" + layerName_ + ".xml", failure);
    if (scheme_ == nullptr) {
      error_ = "Cannot read the scheme of layer " + layerName_ + ": " + failure;
      return;
    }
  }
  if (scheme_ == nullptr) {
    error_ = "No scheme for layer: " + layerName_;
    return;
  }
  // The store file is created only when the index file is missing; if that fails, decoded data is
  // cleared and nothing is read.
  if (!isFile(idxPath_) && !createCodingsFile(plan)) {
    clearDecoded();
    return;
  }
  readCodings();
}

void Codings::log(const std::string& line) const {
  // Without a log folder nothing is logged.
  if (document_.logFolder.empty()) return;
  logTo(document_.logFolder, line);
}

const std::u32string* Codings::text() const {
  // Loaded once; a loader that returns null is asked again on the next call.
  if (text_ == nullptr && document_.loadText) text_ = document_.loadText();
  return text_.get();
}

std::string Codings::textBetween(std::int64_t start, std::int64_t end) const {
  const std::u32string* all = text();
  if (all == nullptr) return {};
  auto size = static_cast<std::int64_t>(all->size());
  // Offsets are clamped to the text: with size 10, [-5,3) reads [0,3), a start of 12 reads
  // nothing, and an end before the start reads nothing.
  start = std::clamp<std::int64_t>(start, 0, size);
  end = std::clamp<std::int64_t>(end, start, size);
  return toUtf8(std::u32string_view(*all).substr(static_cast<std::size_t>(start),
                                                 static_cast<std::size_t>(end - start)));
}

std::optional<std::int64_t> Codings::textLength() const {
  const std::u32string* all = text();
  // No text gives no length, unlike an empty text.
  if (all == nullptr) return std::nullopt;
  return static_cast<std::int64_t>(all->size());
}

std::vector<Segment*> Codings::getSegments() {
  std::vector<Segment*> out;
  out.reserve(segments_.size());
  // at() throws if segments_ lists an id that segDat_ lacks.
  for (std::int64_t sid : segments_) out.push_back(&segDat_.at(sid));
  return out;
}

Segment* Codings::getSegment(std::int64_t sid) {
  auto it = segDat_.find(sid);
  return it == segDat_.end() ? nullptr : &it->second;
}

// The mutators below use this to leave a message in lastError_ for an unknown id.
Segment* Codings::findOrFail(std::int64_t sid) {
  Segment* segment = getSegment(sid);
  if (segment == nullptr) {
    lastError_ = "No segment " + std::to_string(sid) + " in the codings of " +
                 document_.shortName() + " for layer " + layerName_;
  }
  return segment;
}

// Sets the back-pointer and replaces any segment of the same id; segments_ is not touched.
Segment& Codings::storeSegment(Segment segment) {
  segment.codings = this;
  std::int64_t sid = segment.sid;
  return segDat_.insert_or_assign(sid, std::move(segment)).first->second;
}

// Returns the smallest unused positive id: with ids 1 and 3, the next is 2.
std::int64_t Codings::genSegID() const {
  std::int64_t sid = 1;
  while (segDat_.count(sid) != 0) ++sid;
  return sid;
}

std::optional<std::int64_t> Codings::addSegment(std::optional<std::int64_t> sid, std::int64_t start,
                                                std::int64_t end, std::vector<std::string> features,
                                                bool active, bool trim) {
  // An explicit id already in use is refused; no id means a generated one.
  if (sid && segDat_.count(*sid) != 0) {
    lastError_ = "Segment " + std::to_string(*sid) + " already exists in the codings of " +
                 document_.shortName() + " for layer " + layerName_;
    return std::nullopt;
  }
  // Parents worked out from order are stale once a segment is added.
  containmentCalculated_ = false;
  Segment segment;
  segment.sid = sid ? *sid : genSegID();
  segment.start = start;
  segment.end = end;
  segment.features = std::move(features);
  segment.active = active;
  segment.codings = this;
  // Trimming comes before placement, so the trimmed span decides the position.
  if (trim) trimSegment(segment);

  // Before the first listed segment that the new one precedes, else at the end; equal
  // spans keep their order of arrival.
  auto place = std::find_if(segments_.begin(), segments_.end(), [&](std::int64_t other) {
    return precedes(segment, segDat_.at(other));
  });
  segments_.insert(place, segment.sid);
  return storeSegment(std::move(segment)).sid;
}

bool Codings::addFeature(std::int64_t sid, const std::string& name) {
  Segment* segment = findOrFail(sid);
  if (segment == nullptr) return false;
  // A feature already on the segment is not added twice.
  if (!segment->hasFeature(name)) segment->features.push_back(name);
  return true;
}

bool Codings::changeComment(std::int64_t sid, const std::string& text) {
  Segment* segment = findOrFail(sid);
  if (segment == nullptr) return false;
  // An empty comment removes the comment.
  if (text.empty()) {
    segment->comment.reset();
  } else {
    segment->comment = text;
  }
  commentsChanged_ = true;
  return true;
}

bool Codings::setField(std::int64_t sid, const std::string& field, const std::string& value) {
  Segment* segment = findOrFail(sid);
  if (segment == nullptr) return false;
  // A field name must be non-empty and free of tabs and line breaks; a value must be free of line
  // breaks.
  if (field.empty() || field.find('\t') != std::string::npos || hasLineBreak(field) ||
      hasLineBreak(value)) {
    lastError_ =
        "A field name must be non-empty without tabs or line breaks, and a field "
        "value without line breaks (segment " +
        std::to_string(sid) + ", field \"" + field + "\")";
    return false;
  }
  segment->setField(field, value);
  fielddatChanged_ = true;
  return true;
}

bool Codings::changeRole(std::int64_t sid, const std::string& role) {
  Segment* segment = findOrFail(sid);
  if (segment == nullptr) return false;
  if (hasLineBreak(role)) {
    lastError_ = "A role cannot hold a line break (segment " + std::to_string(sid) + ")";
    return false;
  }
  // An empty role removes the role.
  if (role.empty()) {
    segment->role.reset();
  } else {
    segment->role = role;
  }
  roledatChanged_ = true;
  return true;
}

bool Codings::changeParent(std::int64_t sid, std::optional<std::int64_t> parent,
                           const std::string& role) {
  Segment* segment = findOrFail(sid);
  if (segment == nullptr) return false;
  // The role is set first; if it is refused, the parent stays as it was. A parent of 0 means none.
  if (!changeRole(sid, role)) return false;
  if (parent && *parent == 0) parent.reset();
  segment->parent = parent;
  return true;
}

bool Codings::ignoreSegment(std::int64_t sid) {
  Segment* segment = findOrFail(sid);
  if (segment == nullptr) return false;
  // An ignored segment stays in the store, only inactive.
  segment->active = false;
  return true;
}

bool Codings::unignoreSegment(std::int64_t sid) {
  Segment* segment = findOrFail(sid);
  if (segment == nullptr) return false;
  segment->active = true;
  return true;
}

std::optional<std::int64_t> Codings::deleteSegment(std::int64_t sid) {
  auto at = std::find(segments_.begin(), segments_.end(), sid);
  // Id 0 is never a segment; the id is looked up in the ordered list.
  if (sid == 0 || at == segments_.end()) {
    log("ERROR: sid not in list: /" + std::to_string(sid) + "/");
    lastError_ = "No segment " + std::to_string(sid) + " in the codings of " +
                 document_.shortName() + " for layer " + layerName_;
    return std::nullopt;
  }
  // Deleting may change other segments' parents, so every kind of data is marked changed.
  roledatChanged_ = fielddatChanged_ = commentsChanged_ = true;
  containmentCalculated_ = false;
  // Children move up to the deleted segment's parent: if 3's parent is 2 and 2's is 1, deleting 2
  // makes 1 the parent of 3.
  std::optional<std::int64_t> grandparent = segDat_.at(sid).parent;
  for (auto& [id, segment] : segDat_) {
    if (segment.parent && *segment.parent == sid) segment.parent = grandparent;
  }
  auto position = static_cast<std::size_t>(at - segments_.begin());
  segments_.erase(at);
  segDat_.erase(sid);
  if (segments_.empty()) return std::nullopt;
  // Returns the segment now at the deleted one's position, or the new last: deleting 9 from
  // [4,7,9] returns 7.
  if (position >= segments_.size()) position = segments_.size() - 1;
  return segments_[position];
}

bool Codings::trimSegment(Segment& segment) {
  const std::u32string* all = text();
  if (all == nullptr) return false;
  auto size = static_cast<std::int64_t>(all->size());
  // The span is clamped to the text, then white space, as ICU's u_isUWhiteSpace sees it, is cut
  // from both ends: [0,5) over "  ab " becomes [2,4). True only when the span changed.
  std::int64_t start = std::clamp<std::int64_t>(segment.start, 0, size);
  std::int64_t end = std::clamp<std::int64_t>(segment.end, start, size);
  auto blank = [&](std::int64_t i) { return u_isUWhiteSpace((*all)[i]) != 0; };
  std::int64_t first = start;
  while (first < end && blank(first)) ++first;
  if (first == end) return false;  // empty or only white space: left as it is
  std::int64_t last = end;
  while (last > first && blank(last - 1)) --last;
  if (first == segment.start && last == segment.end) return false;
  segment.start = first;
  segment.end = last;
  return true;
}

void Codings::ensureContainmentCalculated() {
  // Parents read from the file's role data are kept, and a computed result is reused until an add
  // or delete resets it.
  if (fileHasRoleData_ || containmentCalculated_) return;
  // Walking from last to first, the segments still waiting for a container always have
  // ascending ends from the newest on, so those that S contains are the newest ones.
  std::vector<Segment*> waiting;  // newest at the back
  // Going backwards, each segment adopts the waiting segments whose end is at most its own, then
  // waits itself. For A[0,10), B[0,4), C[4,10) in that order: C waits, B waits, then A adopts B
  // and C.
  for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
    Segment& s = segDat_.at(*it);
    while (!waiting.empty() && waiting.back()->end <= s.end) {
      waiting.back()->parent = s.sid;
      waiting.pop_back();
    }
    waiting.push_back(&s);
  }
  // Segments still waiting are contained by none and get no parent.
  for (Segment* s : waiting) s->parent.reset();
  containmentCalculated_ = true;
}

void Codings::markChanged() {
  roledatChanged_ = fielddatChanged_ = commentsChanged_ = true;
}

std::size_t Codings::featureBit(const std::string& name) {
  // Feature names are decoded on first use; an unknown name is appended, and its index is its bit:
  // with [a,b], "c" gets 2.
  if (!featuresDecoded_) decodeFeatureNames();
  auto it = std::find(features_.begin(), features_.end(), name);
  if (it != features_.end()) return static_cast<std::size_t>(it - features_.begin());
  features_.push_back(name);
  return features_.size() - 1;
}

}  // namespace lemvara
