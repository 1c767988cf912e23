/*
 * Packs a project folder into a zip archive, reads and writes the sentence file, finds a
 * document's sentence bounds and widens bounds around a layer store's segments. The sentence
 * file's 8-byte records are built by append32 and read back by load32, so the two must keep the
 * same byte order and record size. getSentenceBoundaries uses the first source it finds: a
 * sentence layer, then an existing sentence file, then the tokeniser, whose result it writes to
 * the file so that later calls read it. fixSegmentBounds walks a store's segments in order,
 * keeping the bounds not yet settled in a deque.
 */
#include "services/project_operations.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/files.h"
#include "core/zip_archive.h"
#include "nlp/tokeniser.h"
#include "services/extended_project.h"
#include "store/codings.h"

namespace lemvara {

namespace {

// One record is two 32-bit values, start then end.
constexpr std::size_t kRecordSize = 8;

// Builds the value from four bytes, lowest first; the unsigned char cast keeps bytes above 0x7F
// from sign-extending. Bytes 01 02 00 00 give 0x0201, which is 513.
std::uint32_t load32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Appends the lowest byte first, so 513 appends 01 02 00 00, the inverse of load32.
void append32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

// A segment offset as a bound offset; offsets before the text count as its start.
std::size_t offset(std::int64_t value) {
  // A start of -3 gives 0; other values pass unchanged.
  return value < 0 ? 0 : static_cast<std::size_t>(value);
}

// The segments of the project's first sentence layer for the document, when it has one.
std::optional<std::vector<Bound>> sentenceLayerBounds(std::string_view subcorpus,
                                                      std::string_view file,
                                                      ExtendedProject& project,
                                                      const std::string& layer,
                                                      std::string& error) {
  // A null store passes up whatever getCodings put in `error`.
  std::unique_ptr<Codings> codings = project.getCodings(subcorpus, file, layer, error);
  if (codings == nullptr) return std::nullopt;
  // The store must be fully decoded before its segments are read; its own error, when it has one,
  // is reported before the generic message.
  if (codings->error() || !codings->expandCodings()) {
    error = codings->error().value_or("the codings of layer " + layer + " cannot be decoded");
    return std::nullopt;
  }
  std::vector<Bound> bounds;
  // Bounds follow the store's segment order.
  for (const Segment* segment : codings->getSegments()) {
    bounds.push_back({offset(segment->start), offset(segment->end)});
  }
  return bounds;
}

}  // namespace

std::string makeProjectArchive(std::string_view projectFolder, std::string_view destinationFolder) {
  fs::path root = toPath(projectFolder).lexically_normal();
  // Normalising "/data/proj/" keeps the trailing separator and leaves an empty file name, so the
  // parent "/data/proj" is used and top becomes "proj".
  if (root.filename().empty()) root = root.parent_path();  // a folder given with a final "/"
  const std::string top = pathText(root.filename());
  // A root such as "/" has no file name, so it is refused like a missing folder.
  if (top.empty() || !fs::is_directory(root)) {
    throw FileError("there is no project folder at " + std::string(projectFolder));
  }

  // Entries in path order, so that the same folder always packs the same way.
  struct Item {
    std::string name;  // entry name; a folder's ends in "/"
    fs::path path;
    // Items sort by entry name alone.
    bool operator<(const Item& other) const { return name < other.name; }
  };
  std::vector<Item> items;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::directory_entry& entry = *it;
    if (entry.is_symlink()) continue;  // could lead out of the project folder
    // The lock file orders the processes working on this copy; it is not project data.
    if (it.depth() == 0 && entry.path().filename() == kProjectLockFile) continue;
    // A file sub/a.txt under project "proj" becomes the entry "proj/sub/a.txt".
    const std::string name = top + "/" + pathText(entry.path().lexically_relative(root));
    if (entry.is_directory()) {
      items.push_back({name + "/", entry.path()});
    } else if (entry.is_regular_file()) {
      items.push_back({name, entry.path()});
    }
  }
  std::sort(items.begin(), items.end());

  ZipWriter zip;
  // The top folder's own entry comes first; folder entries carry no data.
  zip.add(top + "/", "", ZipWriter::Method::kStored);
  for (const Item& item : items) {
    if (item.name.back() == '/') {
      zip.add(item.name, "", ZipWriter::Method::kStored);
    } else {
      zip.addFile(item.name, pathText(item.path));  // read while the archive is written
    }
  }
  const std::string archiveName = top + ".zip";
  // The archive goes into the destination folder, but only its file name is returned.
  zip.save(std::string(destinationFolder) + "/" + archiveName);
  return archiveName;
}

// Only a FileError from reading becomes an `error` reply; other exceptions propagate.
std::optional<std::vector<Bound>> readSentenceFile(std::string_view path, std::string& error) {
  std::string bytes;
  try {
    bytes = readBytes(path);
  } catch (const FileError& e) {
    error = e.what();
    return std::nullopt;
  }
  // A 20-byte file is refused; 16 bytes give two records.
  if (bytes.size() % kRecordSize != 0) {
    error = "The sentence file " + std::string(path) + " is damaged: its " +
            std::to_string(bytes.size()) + " bytes are not a whole number of 8-byte records";
    return std::nullopt;
  }
  std::vector<Bound> bounds;
  bounds.reserve(bytes.size() / kRecordSize);
  for (std::size_t pos = 0; pos < bytes.size(); pos += kRecordSize) {
    bounds.push_back({load32(bytes.data() + pos), load32(bytes.data() + pos + 4)});
  }
  return bounds;
}

void writeSentenceFile(std::string_view path, const std::vector<Bound>& bounds) {
  // The largest offset a record can hold, 4294967295.
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::string bytes;
  bytes.reserve(bounds.size() * kRecordSize);
  for (const Bound& bound : bounds) {
    // Every bound is checked while the bytes are built, before replaceFile runs, so an offset that
    // is too large leaves the file untouched.
    if (bound.start > kMax || bound.end > kMax) {
      throw std::out_of_range("a sentence offset is too large for the sentence file " +
                              std::string(path));
    }
    append32(bytes, static_cast<std::uint32_t>(bound.start));
    append32(bytes, static_cast<std::uint32_t>(bound.end));
  }
  replaceFile(path, bytes, std::string(path) + ".tmp");
}

std::optional<std::vector<Bound>> getSentenceBoundaries(std::string_view subcorpus,
                                                        std::string_view file,
                                                        ExtendedProject& project,
                                                        std::string& error) {
  // The first sentence layer decides alone: if its store fails, the call fails and the sentence
  // file and tokeniser are not tried.
  for (const LayerSpec& layer : project.getLayers()) {
    if (layer.segType == "sentence") {
      return sentenceLayerBounds(subcorpus, file, project, layer.name, error);
    }
  }

  std::optional<Document> document = project.getDocument(subcorpus, file);
  if (!document) {
    error = project.lastError();
    return std::nullopt;
  }
  const std::string path = document->annotationFolder() + "/" + kSentenceFile;
  // An existing sentence file is used as it is, never recomputed from the text.
  if (isFile(path)) return readSentenceFile(path, error);

  std::shared_ptr<const std::u32string> text = document->getText32();
  if (text == nullptr) {
    error = document->error().value_or("the text of " + document->shortName() + " cannot be read");
    return std::nullopt;
  }
  std::vector<Bound> bounds = project.getTokeniser().getSentenceBounds(*text, document->language());
  try {
    // A write failure fails the whole call, although the bounds were computed.
    writeSentenceFile(path, bounds);
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
  return bounds;
}

// Example: bounds [0,10), [10,20), [20,30) and one segment [5,15); nothing ends by 5, the front
// [0,10) ends before 15 and is dropped, and the next front [10,20) takes start 0, giving [0,20),
// [20,30).
std::vector<Bound> fixSegmentBounds(const std::vector<Bound>& bounds, Codings& codings) {
  // The store is decoded fully first unless it already is.
  if (codings.stage() != Codings::Stage::kFull) codings.expandCodings();
  std::deque<Bound> pending(bounds.begin(), bounds.end());
  std::vector<Bound> finished;
  for (const Segment* segment : codings.getSegments()) {
    const std::size_t start = offset(segment->start);
    const std::size_t end = offset(segment->end);
    // Bounds that end before the segment begins are settled.
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->end <= start) {
        finished.push_back(*it);
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
    // A segment past every remaining bound becomes a bound: with [0,10) and segment [12,15),
    // [0,10) is settled and [12,15) is pushed.
    if (pending.empty()) {
      pending.push_back({start, end});
      continue;
    }
    // A segment starting before the front bound pulls that bound's start back.
    if (start < pending.front().start) pending.front().start = start;
    if (end > pending.front().end) {
      // The segment runs across the bounds it ends after: they merge into the next one.
      const std::size_t mergedStart = pending.front().start;
      while (!pending.empty() && end > pending.front().end) pending.pop_front();
      if (pending.empty()) {
        pending.push_back({mergedStart, end});
      } else {
        pending.front().start = mergedStart;
      }
    }
  }
  // Bounds never reached by a segment follow the settled ones unchanged.
  finished.insert(finished.end(), pending.begin(), pending.end());
  return finished;
}

}  // namespace lemvara
