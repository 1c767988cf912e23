// Reading, decoding, encoding and writing the store file.
#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_set>

#include "core/files.h"
#include "core/text.h"
#include "store/codings.h"

namespace lemvara {

namespace {

// The header holds W followed by the five block lengths, four bytes each.
constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kFixedRecordSize = 16;
// Flag bits of record byte 12, which follows the 2 + 2 + 4 + 4 bytes of identifier, parent, start
// and end.
constexpr std::uint8_t kFlagComment = 1;
constexpr std::uint8_t kFlagComplete = 2;
constexpr std::uint8_t kFlagActive = 4;
// The largest values the 16-bit identifier and 32-bit offset fields of a record can hold.
constexpr std::int64_t kMaxIdentifier = 65535;
constexpr std::int64_t kMaxOffset = 4294967295;

std::uint32_t load32(const char* p) {
  std::uint32_t value = 0;
  // Little-endian: the value is built from the last byte down, so bytes 01 00 00 00 give 1.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(p[i]);
  return value;
}

std::uint16_t load16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    (static_cast<unsigned char>(p[1]) << 8));
}

// Writes only the low four bytes of value, little-endian; higher bits are lost, so callers
// range-check first.
void append32(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void append16(std::string& out, std::uint64_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
}

// W = 2 gives 16 + 16 = 32 bytes per record.
std::size_t recordSize(std::uint32_t words) {
  return kFixedRecordSize + 8 * static_cast<std::size_t>(words);
}

// Calls fn(line) for every line of a block; lines are separated by line feeds.
template <typename Fn>
void forEachLine(std::string_view block, Fn fn) {
  std::size_t pos = 0;
  // The <= test yields one empty line for an empty block and a final empty line after a trailing
  // line feed; the decoders skip lines without a tab, so these produce nothing.
  while (pos <= block.size()) {
    std::size_t next = block.find('\n', pos);
    if (next == std::string_view::npos) next = block.size();
    fn(block.substr(pos, next - pos));
    pos = next + 1;
  }
}

// The whole text must be a number: "12" parses, while "12a" or "" gives nullopt.
std::optional<std::int64_t> parseIdentifier(std::string_view text) {
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

bool hasLineBreak(std::string_view text) {
  return text.find_first_of("\n\r") != std::string_view::npos;
}

// What makes a store file's header implausible, or nullopt when it fits the file: the
// five block lengths must add up to the file's size exactly, the bitmap word count W
// must be the one the feature-name block calls for (every name has a bit, and no more
// words than 64 names each need; a list of a multiple of 64 names may take either), and
// the segment block must be a whole number of records of that W.
std::optional<std::string> headerProblem(std::string_view bytes) {
  if (bytes.size() < kHeaderSize) {
    return "its " + std::to_string(bytes.size()) + " bytes are shorter than the " +
           std::to_string(kHeaderSize) + "-byte header";
  }
  std::uint64_t lengths[5] = {};
  std::uint64_t total = kHeaderSize;
  for (int i = 0; i < 5; ++i) {
    lengths[i] = load32(bytes.data() + 4 + 4 * i);
    total += lengths[i];
  }
  // Summing in 64 bits keeps five large 32-bit lengths from wrapping before the comparison.
  if (total != bytes.size()) {
    return "its header gives blocks of " + std::to_string(total - kHeaderSize) +
           " bytes, but the file holds " + std::to_string(bytes.size() - kHeaderSize) +
           " bytes after the header";
  }
  const std::uint64_t words = load32(bytes.data());
  const std::string_view names = bytes.substr(kHeaderSize, static_cast<std::size_t>(lengths[0]));
  // Names are counted by separators, so "a;b;c" is three names and an empty block is none.
  const std::uint64_t nameCount =
      names.empty() ? 0 : static_cast<std::uint64_t>(std::count(names.begin(), names.end(), ';')) + 1;
  // With 64 names W may be 1 or 2, with 65 names only 2, and with an empty name block only 1.
  if (words == 0 || words * 64 < nameCount || words > nameCount / 64 + 1) {
    return "its header gives " + std::to_string(words) + " bitmap words for " +
           std::to_string(nameCount) + " feature names";
  }
  const std::uint64_t size = kFixedRecordSize + 8 * words;
  // With W = 1 a record is 24 bytes, so a 72-byte segment block passes and a 70-byte one is
  // refused.
  if (lengths[1] % size != 0) {
    return "its segment block of " + std::to_string(lengths[1]) +
           " bytes is not a whole number of " + std::to_string(size) + "-byte records";
  }
  return std::nullopt;
}

}  // namespace

bool Codings::readCodings(bool expand) {
  // Everything decoded and every raw block is dropped first, so after a failed read the store
  // holds nothing and error() says why.
  clearDecoded();
  roledatChanged_ = fielddatChanged_ = commentsChanged_ = false;
  featBytes_.clear();
  codDat_.clear();
  fieldDat_.clear();
  roleDat_.clear();
  cDat_.clear();
  fileHasRoleData_ = false;

  std::string bytes;
  try {
    bytes = readBytes(idxPath_);
  } catch (const FileError& e) {
    error_ = "Cannot read the codings of " + document_.shortName() + " for layer " + layerName_ +
             ": " + e.what();
    return false;
  }
  // A header that does not describe this very file is refused rather than decoded as
  // garbage: saving such a store would replace the user's file with what it misread.
  if (std::optional<std::string> problem = headerProblem(bytes)) {
    error_ = "The codings file of " + document_.shortName() + " for layer " + layerName_ +
             " is damaged: " + *problem +
             "; it cannot be read, and it is left as it is (it is not saved over)";
    return false;
  }
  std::uint64_t lengths[5] = {};
  // The lengths are read again; headerProblem has shown they add up to the file size, so each
  // assign stays inside bytes.
  for (int i = 0; i < 5; ++i) lengths[i] = load32(bytes.data() + 4 + 4 * i);
  intsNeeded_ = load32(bytes.data());
  std::size_t pos = kHeaderSize;
  // Blocks follow the header in the same order as their lengths.
  std::string* blocks[5] = {&featBytes_, &codDat_, &fieldDat_, &roleDat_, &cDat_};
  for (int i = 0; i < 5; ++i) {
    blocks[i]->assign(bytes, pos, static_cast<std::size_t>(lengths[i]));
    pos += static_cast<std::size_t>(lengths[i]);
  }
  // A role block in the file means the parents were stored, not derived from containment.
  fileHasRoleData_ = !roleDat_.empty();
  if (expand) return expandCodings();
  return true;
}

void Codings::clearDecoded() {
  segments_.clear();
  segDat_.clear();
  features_.clear();
  featuresDecoded_ = false;
  completeness_.reset();
  completenessLine_.clear();
  stage_ = Stage::kRaw;
}

void Codings::decodeFeatureNames() {
  features_.clear();
  if (!featBytes_.empty()) features_ = split(featBytes_, ";");
  featuresDecoded_ = true;
}

void Codings::decodeRecords(bool activeOnly, bool keepBits) {
  const std::size_t size = recordSize(intsNeeded_);
  // headerProblem guaranteed a whole number of records: 96 bytes at W = 2 are 3 records.
  const std::size_t count = codDat_.size() / size;
  // The root name is needed only when bitmaps are turned into names.
  const std::string root = keepBits ? std::string() : scheme_->rootName();
  segments_.reserve(count);
  segDat_.reserve(count);
  std::unordered_set<std::int64_t> seen;
  seen.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char* record = codDat_.data() + i * size;
    std::int64_t sid = load16(record);
    // The identifier is marked seen before the active test, so with activeOnly an inactive first
    // record also hides a later active one with the same identifier.
    if (!seen.insert(sid).second) continue;  // a repeated identifier: the first one wins
    auto flags = static_cast<std::uint8_t>(record[12]);
    bool active = (flags & kFlagActive) != 0;
    if (activeOnly && !active) continue;
    Segment segment;
    segment.sid = sid;
    if (std::uint16_t parent = load16(record + 2); parent != 0) segment.parent = parent;
    segment.start = load32(record + 4);
    segment.end = load32(record + 8);
    segment.active = active;
    segment.hasComment = (flags & kFlagComment) != 0;
    segment.complete = (flags & kFlagComplete) != 0;
    FeatureBitmap bits = FeatureBitmap::fromFileWords(record + kFixedRecordSize, intsNeeded_);
    if (keepBits) {
      segment.featBits = std::move(bits);
    } else {
      bool hasRoot = false;
      // Bits become names through features_, which decodeFeatureNames must have filled first; a
      // bit beyond the list is skipped.
      for (std::size_t bit : bits.bits()) {
        if (bit >= features_.size()) continue;  // a bit without a name in the list
        segment.features.push_back(features_[bit]);
        if (features_[bit] == root) hasRoot = true;
      }
      // The root feature is put first whenever the bitmap lacks it, so every fully decoded segment
      // carries it.
      if (!hasRoot) segment.features.insert(segment.features.begin(), root);
    }
    segments_.push_back(sid);
    storeSegment(std::move(segment));
  }
}

void Codings::decodeFields() {
  // A field line is identifier, tab, name, tab, value; the value is everything after the second
  // tab, so it may itself hold tabs.
  forEachLine(fieldDat_, [this](std::string_view line) {
    std::size_t tab1 = line.find('\t');
    if (tab1 == std::string_view::npos) return;
    std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) return;
    std::string name = replaceAll(line.substr(tab1 + 1, tab2 - tab1 - 1), " ", "_");
    std::string value(line.substr(tab2 + 1));
    // The completeness line is kept whole, whatever its identifier column says, so
    // compressSegmentDat can write it back first.
    if (name == "doc_completeness") {
      completeness_ = value;
      completenessLine_ = std::string(line);
      return;
    }
    auto sid = parseIdentifier(line.substr(0, tab1));
    if (!sid) return;
    // Lines for identifiers not decoded, unknown ones or inactive segments during partial
    // decoding, are dropped.
    if (Segment* segment = getSegment(*sid)) segment->setField(name, value);
  });
}

void Codings::decodeRoles() {
  forEachLine(roleDat_, [this](std::string_view line) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    auto sid = parseIdentifier(line.substr(0, tab));
    if (!sid) return;
    if (Segment* segment = getSegment(*sid)) segment->role = std::string(line.substr(tab + 1));
  });
}

void Codings::decodeComments() {
  forEachLine(cDat_, [this](std::string_view line) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    auto sid = parseIdentifier(line.substr(0, tab));
    if (!sid) return;
    if (Segment* segment = getSegment(*sid)) {
      // "%NL" turns back into a line break, the inverse of the encoding compressSegmentDat
      // applies.
      segment->comment = replaceAll(line.substr(tab + 1), "%NL", "\n");
    }
  });
}

bool Codings::expandCodings() {
  if (error_) {
    lastError_ = *error_;
    return false;
  }
  // A fully decoded store is not decoded again, so its unsaved edits are kept.
  if (stage_ == Stage::kFull) return true;
  // A partial decoding is thrown away and everything is decoded again from the raw blocks.
  clearDecoded();
  decodeFeatureNames();
  decodeRecords(/*activeOnly=*/false, /*keepBits=*/false);
  if (!fieldDat_.empty()) decodeFields();
  if (!roleDat_.empty()) decodeRoles();
  if (!cDat_.empty()) decodeComments();
  stage_ = Stage::kFull;
  return true;
}

bool Codings::partiallyExpandSegmentDat(const DecodeNeeds& needs) {
  if (error_) {
    lastError_ = *error_;
    return false;
  }
  // Always rebuilt from the raw blocks, even over a full decoding, whose unsaved changes are then
  // lost.
  clearDecoded();
  if (needs.features) decodeFeatureNames();
  decodeRecords(/*activeOnly=*/true, /*keepBits=*/true);
  if (needs.fields && !fieldDat_.empty()) decodeFields();
  if (needs.roles && !roleDat_.empty()) decodeRoles();
  if (needs.comments && !cDat_.empty()) decodeComments();
  stage_ = Stage::kPartial;
  return true;
}

std::vector<std::string> Codings::storedFeatureNames() const {
  if (featBytes_.empty()) return {};
  return split(featBytes_, ";");
}

// Only names change: each bit keeps its position, so the segment records stay valid; every
// matching entry is renamed, and features_ as well so decoded names agree. writeCodings makes the
// change lasting.
bool Codings::renameStoredFeature(const std::string& oldName, const std::string& newName) {
  if (featBytes_.empty()) return false;
  std::vector<std::string> names = split(featBytes_, ";");
  bool renamed = false;
  for (auto& name : names) {
    if (name == oldName) {
      name = newName;
      renamed = true;
    }
  }
  if (!renamed) return false;
  featBytes_ = join(names, ";");
  for (auto& name : features_) {
    if (name == oldName) name = newName;
  }
  return true;
}

// Encodes the decoded segments into the raw blocks. Every segment is checked first, so
// that a store holding a value its file cannot carry is refused whole and the raw
// blocks (and the file) stay as they were.
bool Codings::compressSegmentDat() {
  auto reject = [this](const Segment& s, std::uint8_t flags, const std::string& reason) {
    log("Error in save codings: " + document_.shortName() + ": [" + std::to_string(s.sid) + ", " +
        std::to_string(s.parent.value_or(0)) + ", " + std::to_string(s.start) + ", " +
        std::to_string(s.end) + ", " + std::to_string(flags) + "]");
    log("Error: " + reason);
    lastError_ = "Cannot save the codings of " + document_.shortName() + " for layer " +
                 layerName_ + ": segment " + std::to_string(s.sid) + " " + reason +
                 "; the stored codings are unchanged";
    return false;
  };

  // Bits follow the scheme's current order, not the file's; each record is re-encoded from its
  // names, so the old numbering no longer matters.
  std::vector<std::string> names = scheme_->featureNames();
  // The feature-name block joins the names with ";": a name holding one would be read
  // back as two, and every later bit as the wrong feature.
  for (const std::string& name : names) {
    if (name.find(';') != std::string::npos) {
      lastError_ = "Cannot save the codings of " + document_.shortName() + " for layer " +
                   layerName_ + ": the scheme's feature name \"" + name +
                   "\" holds \";\", which a codings file cannot store; rename that feature "
                   "in the scheme first. The stored codings are unchanged";
      return false;
    }
  }
  std::unordered_map<std::string, std::size_t> bitOf;
  bitOf.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) bitOf.emplace(names[i], i);
  const auto words = static_cast<std::uint32_t>(FeatureBitmap::wordsFor(names.size()));

  // Encoding goes into locals, and the members are replaced only after every segment has passed
  // its checks, so a rejection leaves the raw blocks as they were.
  std::string records;
  records.reserve(segments_.size() * recordSize(words));
  std::string fields, roles, comments;
  // An unchanged field block is kept as read and already holds the completeness line; only a
  // rebuilt one needs it put back as its first line.
  if (fielddatChanged_ && !completenessLine_.empty()) fields = completenessLine_;
  auto addLine = [](std::string& block, const std::string& line) {
    if (!block.empty()) block.push_back('\n');
    block += line;
  };

  for (std::int64_t sid : segments_) {
    const Segment& s = segDat_.at(sid);
    // A comment counts only when non-empty, and the comment flag and comment line follow that
    // test.
    bool commented = s.comment && !s.comment->empty();
    std::uint8_t flags = (commented ? kFlagComment : 0) | (s.active ? kFlagActive : 0);
    // A missing parent is written as 0, the file's value for none.
    std::int64_t parent = s.parent.value_or(0);
    if (s.sid < 1 || s.sid > kMaxIdentifier) {
      return reject(s, flags, "has an identifier outside 1 to 65535");
    }
    if (parent < 0 || parent > kMaxIdentifier) {
      return reject(s, flags, "has a parent identifier outside 1 to 65535");
    }
    if (s.start < 0 || s.start > kMaxOffset || s.end < 0 || s.end > kMaxOffset) {
      return reject(s, flags, "has an offset outside 0 to 4294967295");
    }
    if (s.role && hasLineBreak(*s.role)) return reject(s, flags, "has a role with a line break");
    for (const auto& [name, value] : s.fields()) {
      if (name.empty() || name.find('\t') != std::string::npos || hasLineBreak(name) ||
          hasLineBreak(value)) {
        return reject(s, flags, "has a field that cannot be stored: \"" + name + "\"");
      }
    }

    // Segment 5 begins with the bytes 05 00; the range checks above make each cast exact.
    append16(records, static_cast<std::uint64_t>(s.sid));
    append16(records, static_cast<std::uint64_t>(parent));
    append32(records, static_cast<std::uint64_t>(s.start));
    append32(records, static_cast<std::uint64_t>(s.end));
    records.push_back(static_cast<char>(flags));
    // Pads the fixed part to 16 bytes before the W bitmap words.
    records.append(3, '\0');
    FeatureBitmap bits;
    for (const auto& feature : s.features) {
      auto it = bitOf.find(feature);
      if (it != bitOf.end()) bits.set(it->second);  // names the scheme lacks are dropped
    }
    bits.appendFileWords(records, words);

    std::string id = std::to_string(s.sid);
    // Field names were checked above for tabs and line breaks, so each field stays one three-part
    // line.
    for (const auto& [name, value] : s.fields()) addLine(fields, id + "\t" + name + "\t" + value);
    if (s.role && !s.role->empty()) addLine(roles, id + "\t" + *s.role);
    if (commented) addLine(comments, id + "\t" + replaceAll(*s.comment, "\n", "%NL"));
  }

  // From here the new encoding becomes the store's state: names, W and records always; the text
  // blocks only where their change flag is set.
  features_ = std::move(names);
  featuresDecoded_ = true;
  intsNeeded_ = words;
  featBytes_ = join(features_, ";");
  codDat_ = std::move(records);
  containmentCalculated_ = true;
  if (fielddatChanged_) fieldDat_ = std::move(fields);
  if (roledatChanged_) roleDat_ = std::move(roles);
  if (commentsChanged_) cDat_ = std::move(comments);
  return true;
}

bool Codings::saveCodings() {
  if (error_) {
    lastError_ = *error_;
    return false;
  }
  if (stage_ != Stage::kFull) {
    lastError_ = "The codings of " + document_.shortName() + " for layer " + layerName_ +
                 " must be fully decoded before they are saved";
    return false;
  }
  // Encoding must succeed before anything is written, so a refused segment leaves the file
  // untouched.
  return compressSegmentDat() && writeCodings();
}

bool Codings::writeCodings() {
  // A store that could not be read holds none of the file's codings: writing it would
  // replace the file with an empty store.
  if (error_) {
    lastError_ = *error_;
    return false;
  }
  const std::string* blocks[5] = {&featBytes_, &codDat_, &fieldDat_, &roleDat_, &cDat_};
  std::string bytes;
  std::size_t total = kHeaderSize;
  for (const std::string* block : blocks) {
    // Each length is stored in 32 bits, so a larger block could not be described by the header.
    if (block->size() > std::numeric_limits<std::uint32_t>::max()) {
      lastError_ = "The codings of " + document_.shortName() + " for layer " + layerName_ +
                   " are too large for a store file";
      return false;
    }
    total += block->size();
  }
  bytes.reserve(total);
  // Header order matches what readCodings expects: W, then the five lengths, then the blocks in
  // the same order.
  append32(bytes, intsNeeded_);
  for (const std::string* block : blocks) append32(bytes, block->size());
  for (const std::string* block : blocks) bytes += *block;
  try {
    // The new bytes go through a path made by appending "tmp" to the store's path.
    replaceFile(idxPath_, bytes, idxPath_ + "tmp");
  } catch (const FileError& e) {
    lastError_ = "Cannot write the codings of " + document_.shortName() + " for layer " +
                 layerName_ + ": " + e.what();
    return false;
  }
  // After a write the raw blocks match the file, so the change flags are cleared and hasRoleData()
  // follows the role block just written.
  fileHasRoleData_ = !roleDat_.empty();
  roledatChanged_ = fielddatChanged_ = commentsChanged_ = false;
  return true;
}

}  // namespace lemvara
