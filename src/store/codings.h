// Codings: the annotation store of one document for one layer, kept in the binary file
// Annotations/<subcorpus>/<file name>/<layer>.idx. The file carries its own feature-name
// list, so it stays readable whatever later happens to the scheme.
//
// A store is built for one command: construction creates a missing file from the
// layer's segment data and reads the raw blocks; expandCodings decodes everything for
// editing, partiallyExpandSegmentDat only what a search needs; the operations change
// segments in memory and saveCodings writes the file back whole through "<layer>.idxtmp.<pid>.<count>".
//
// File layout (little-endian, unsigned): a 24-byte header of six 32-bit values (W, then
// the lengths of the feature-name, segment, field, role and comment blocks) and the five
// blocks. A segment record is 16 + 8*W bytes: identifier (2), parent (2, 0 for none),
// start (4), end (4), flags (1: 1 = has comment, 4 = active), three zero bytes, and the
// feature bitmap as W 64-bit words, most significant word first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/codings_scheme.h"
#include "store/segment.h"
#include "store/segment_producer.h"

namespace lemvara {

// The document a store belongs to, as the store sees it.
struct CodingsDocument {
  std::string subcorpus;
  std::string fileName;
  // The document's annotation folder: <project>/Annotations/<subcorpus>/<file name>.
  std::string annotationFolder;
  // The folder whose LOG.txt receives the store's problems; "" for no log.
  std::string logFolder;
  // The project's Schemes folder, where <layer>.xml is read when no scheme is given.
  std::string schemeFolder;
  // The decoded document text, read when first needed (spans, trimming, document
  // layers). May be empty when the caller never needs the text.
  std::function<std::shared_ptr<const std::u32string>()> loadText;

  // subcorpus + "/" + file name.
  std::string shortName() const { return subcorpus + "/" + fileName; }
};

// What a search element tests, and so which parts partial decoding needs.
struct DecodeNeeds {
  bool features = false;  // feature tests: the feature-name list
  bool fields = false;    // field tests: the field block
  bool roles = false;     // role tests: the role block
  bool comments = false;  // comment tests: the comment block
};

class Codings {
 public:
  enum class Stage { kRaw, kPartial, kFull };

  // Opens the store of `layerName` for the document, creating its file from `plan` when
  // there is none, then reads the raw blocks. Without a scheme, the layer's scheme file
  // in the document's scheme folder is read (a missing file is a failure). On failure
  // error() is set and the store holds no segments; nothing is written.
  Codings(CodingsDocument document, std::string layerName, std::shared_ptr<CodingsScheme> scheme,
          const CreationPlan& plan = {});

  Codings(const Codings&) = delete;
  Codings& operator=(const Codings&) = delete;

  // Set when the store could not be opened or created; check it before anything else.
  const std::optional<std::string>& error() const { return error_; }
  // The reason the last failed operation or save gave.
  const std::string& lastError() const { return lastError_; }

  const std::string& idxPath() const { return idxPath_; }
  const std::string& layerName() const { return layerName_; }
  const CodingsDocument& document() const { return document_; }
  CodingsScheme* scheme() const { return scheme_.get(); }
  Stage stage() const { return stage_; }

  // Reads the header and the five raw blocks, dropping decoded segments and clearing
  // the change flags; with expand, decodes fully at once. False with error() set when
  // the file cannot be read or its blocks do not fit in it.
  bool readCodings(bool expand = false);
  // Decodes the segment records and the non-empty field, role and comment blocks. A
  // store that is already fully decoded is left as it is.
  bool expandCodings();
  // The search-time decoding: active segments only, with bitmaps in featBits and no
  // feature names; the feature-name list and the text blocks only where `needs` asks.
  bool partiallyExpandSegmentDat(const DecodeNeeds& needs = {});

  // Encodes the fully decoded store with the scheme's feature list and writes it. False
  // with lastError() set, and the file untouched, when the store is not fully decoded,
  // a segment does not fit its record or text block, or writing fails.
  [[nodiscard]] bool saveCodings();
  // Writes the current raw blocks as they are (after renameStoredFeature, say).
  [[nodiscard]] bool writeCodings();

  // The segments in list order; the pointers stay valid until the segment is deleted or
  // the store is read again.
  std::vector<Segment*> getSegments();
  Segment* getSegment(std::int64_t sid);
  const std::vector<std::int64_t>& segmentIds() const { return segments_; }

  // The smallest positive identifier not in use.
  std::int64_t genSegID() const;
  // Adds an active (or ignored) segment with no parent, placed in list order (see
  // precedes); the span is trimmed of white space unless trim is false. Returns its
  // identifier (a new one when sid is absent); nullopt with lastError() when the given
  // identifier is already in use. Sets no change flag.
  std::optional<std::int64_t> addSegment(std::optional<std::int64_t> sid, std::int64_t start,
                                         std::int64_t end, std::vector<std::string> features,
                                         bool active = true, bool trim = true);
  // The segment operations below return false, with lastError(), for an unknown
  // identifier or a value that a store file cannot hold (a tab in a field name, a line
  // break in a field name, field value or role).
  bool addFeature(std::int64_t sid, const std::string& name);
  bool changeComment(std::int64_t sid, const std::string& text);  // "" removes it
  bool setField(std::int64_t sid, const std::string& field, const std::string& value);
  bool changeRole(std::int64_t sid, const std::string& role);  // "" removes it
  // Sets parent (absent or 0 for none) and role together.
  bool changeParent(std::int64_t sid, std::optional<std::int64_t> parent, const std::string& role);
  bool ignoreSegment(std::int64_t sid);
  bool unignoreSegment(std::int64_t sid);
  // Deletes a segment, giving its children its own parent. Returns the identifier to
  // select next: the one now at its place in the list, or the one before when it was
  // last; nullopt when the list is empty or the identifier is unknown (logged).
  std::optional<std::int64_t> deleteSegment(std::int64_t sid);
  // Moves the start past leading and the end before trailing white space, unless the
  // covered text is empty or all white space. True when the span changed.
  bool trimSegment(Segment& segment);
  // Gives every segment the nearest preceding segment containing it as parent, unless
  // the file has role data or containment is already known.
  void ensureContainmentCalculated();
  // Marks every text block for re-encoding on the next save.
  void markChanged();

  // True when A comes before B in a store's list: it starts earlier, or at the same
  // offset and ends later (containers before what they contain).
  static bool precedes(const Segment& a, const Segment& b) {
    return a.start < b.start || (a.start == b.start && a.end > b.end);
  }

  // The store's feature-name list (bit order). Filled by full decoding, by partial
  // decoding for feature tests, and by saving (the scheme's list).
  const std::vector<std::string>& features() const { return features_; }
  // The bit of a feature name, appending the name to the list when it is missing (so
  // that no stored segment has it).
  std::size_t featureBit(const std::string& name);
  // The names of the feature-name block as read (or last written), in bit order,
  // without decoding anything else.
  std::vector<std::string> storedFeatureNames() const;
  // Renames a name in the stored feature-name block, leaving the segment records as
  // they are. False when the block does not hold `oldName`.
  bool renameStoredFeature(const std::string& oldName, const std::string& newName);

  // The value of a "doc_completeness" field line, when the file has one.
  const std::optional<std::string>& completeness() const { return completeness_; }
  bool roledatChanged() const { return roledatChanged_; }
  bool fielddatChanged() const { return fielddatChanged_; }
  bool commentsChanged() const { return commentsChanged_; }
  bool containmentCalculated() const { return containmentCalculated_; }
  // True when the file as last read or written has a role block (the segments' parents
  // then come from the file, not from containment).
  bool hasRoleData() const { return fileHasRoleData_; }

  // Header values as read.
  std::uint32_t intsNeeded() const { return intsNeeded_; }
  std::size_t segmentBlockSize() const { return codDat_.size(); }

  // The document text between two offsets as UTF-8, clamped to the text.
  std::string textBetween(std::int64_t start, std::int64_t end) const;
  // The length of the document text in characters; nullopt when it cannot be read.
  std::optional<std::int64_t> textLength() const;

 private:
  bool createCodingsFile(const CreationPlan& plan);
  std::optional<SegmentData> obtainSegmentData(const CreationPlan& plan);
  bool fillFromSegmentData(const SegmentData& data, bool documentLayer);

  void clearDecoded();
  void decodeFeatureNames();
  void decodeRecords(bool activeOnly, bool keepBits);
  void decodeFields();
  void decodeRoles();
  void decodeComments();
  bool compressSegmentDat();

  Segment* findOrFail(std::int64_t sid);
  Segment& storeSegment(Segment segment);
  const std::u32string* text() const;
  // Appends a line to the project log (LOG.txt in the document's log folder).
  void log(const std::string& line) const;

  CodingsDocument document_;
  std::string layerName_;
  std::shared_ptr<CodingsScheme> scheme_;
  std::string idxPath_;
  std::optional<std::string> error_;
  std::string lastError_;
  Stage stage_ = Stage::kRaw;

  // Header values and raw blocks as read (or as last encoded).
  std::uint32_t intsNeeded_ = 1;
  std::string featBytes_, codDat_, fieldDat_, roleDat_, cDat_;
  bool fileHasRoleData_ = false;

  std::vector<std::string> features_;
  bool featuresDecoded_ = false;
  std::vector<std::int64_t> segments_;
  std::unordered_map<std::int64_t, Segment> segDat_;

  bool roledatChanged_ = false;
  bool fielddatChanged_ = false;
  bool commentsChanged_ = false;
  bool containmentCalculated_ = false;
  std::optional<std::string> completeness_;
  std::string completenessLine_;  // the field line that carried it, kept through saves

  mutable std::shared_ptr<const std::u32string> text_;
};

}  // namespace lemvara
