/*
 * Reads what is stored about one corpus text: the text through the project, token data from a
 * binary file with two line-list companions, parse files, and codings stores built from a layer's
 * spec. A Cache shared by document copies and by the text loader handed to each store means the
 * text and tokens are read at most once. getTagDat and getParsePath fall back on the tagger from
 * the producer source. getDataStream chains getTagDat, the layer's editable network and getCodings
 * into a per-token count table, and resegment deletes stored files so they are built again.
 * Failures are recorded in error_ through fail.
 */
#include "store/document.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "core/encoding.h"
#include "core/files.h"
#include "core/text.h"
#include "scheme/editable_network.h"
#include "store/codings_scheme.h"
#include "store/layer_spec.h"
#include "store/metadata.h"
#include "store/project_manager.h"
#include "store/tag_reader.h"

namespace lemvara {

namespace {

// Assembles the value little-endian, with the byte at `at` lowest: bytes 01 02 00 00 give 513. The
// caller must have four bytes available from `at`, which the record-size check in readTokenFile
// ensures.
std::uint32_t readU32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// A companion file as its lines, split at line feeds and trimmed.
std::vector<std::string> companionLines(const std::string& path) {
  std::vector<std::string> lines;
  for (const std::string& line : split(read(path), "\n")) lines.push_back(trim(line));
  return lines;
}

bool removeIfThere(const std::string& path) {
  std::error_code ec;
  // The error_code overload turns a missing file or a failed removal into a false return instead
  // of an exception.
  return fs::remove(toPath(path), ec);
}

}  // namespace

std::optional<std::vector<TokenRecord>> readTokenFile(std::string_view path, std::string& error) {
  const std::string tokenPath(path);
  // All three files are checked before anything is read, so an incomplete set fails without
  // partial work.
  for (const std::string& file : {tokenPath, tokenPath + ".tags", tokenPath + ".lemmas"}) {
    if (!isFile(file)) {
      error = "The token data file " + file + " is missing";
      return std::nullopt;
    }
  }
  const std::vector<std::string> tags = companionLines(tokenPath + ".tags");
  const std::vector<std::string> lemmas = companionLines(tokenPath + ".lemmas");
  const std::string bytes = readBytes(tokenPath);
  // Each record is four u32 values: start, end, tag line index and lemma line index. A 48-byte
  // file holds 3 tokens; a 50-byte file is rejected.
  if (bytes.size() % 16 != 0) {
    error = "The token data file " + tokenPath + " is damaged: its size " +
            std::to_string(bytes.size()) + " is not a whole number of 16-byte records";
    return std::nullopt;
  }
  std::vector<TokenRecord> tokens;
  tokens.reserve(bytes.size() / 16);
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    const std::uint32_t tag = readU32(bytes, at + 8);
    const std::uint32_t lemma = readU32(bytes, at + 12);
    // The indices are zero-based line numbers into the companion lists, and the first out-of-range
    // record fails the whole read instead of being skipped.
    if (tag >= tags.size() || lemma >= lemmas.size()) {
      error = "The token data file " + tokenPath + " is damaged: token " + std::to_string(at / 16) +
              " names a tag or lemma its companion files do not have";
      return std::nullopt;
    }
    tokens.push_back(
        TokenRecord{readU32(bytes, at), readU32(bytes, at + 4), tags[tag], lemmas[lemma]});
  }
  return tokens;
}

// What a document reads once and keeps; shared with its copies and with the stores it
// hands out, which may read the text after the document itself is gone.
struct Document::Cache {
  // Copied from the document so the cache can load text on its own; the project must outlive every
  // holder of the cache.
  ProjectManager* project = nullptr;
  std::string subcorpus;
  std::string fileName;
  std::optional<std::string> text;
  std::shared_ptr<const std::u32string> text32;
  std::optional<std::vector<TokenRecord>> tokens;
  std::string textError;

  // Text is kept only after a successful read; a failure leaves it empty, so the next call tries
  // again and overwrites textError.
  bool loadText() {
    if (text) return true;
    text = project->getDocumentText(subcorpus, fileName);
    if (!text) {
      textError = project->lastError();
      return false;
    }
    return true;
  }

  // The code-point conversion is done once; while the text cannot be read this returns nullptr.
  std::shared_ptr<const std::u32string> loadText32() {
    if (text32 == nullptr && loadText())
      text32 = std::make_shared<const std::u32string>(toU32(*text));
    return text32;
  }
};

Document::Document(std::string subcorpus, std::string fileName, ProjectManager& project,
                   SegmentProducerSource* producers)
    : subcorpus_(std::move(subcorpus)),
      fileName_(std::move(fileName)),
      shortName_(subcorpus_ + "/" + fileName_),
      project_(&project),
      producers_(producers),
      annotationFolder_(project.getAnnotationFolder(subcorpus_, fileName_)),
      language_(project.getDocumentLanguage(subcorpus_, fileName_)),
      cache_(std::make_shared<Cache>()) {
  cache_->project = project_;
  cache_->subcorpus = subcorpus_;
  cache_->fileName = fileName_;
}

bool Document::fail(std::string message) {
  error_ = std::move(message);
  return false;
}

bool Document::namesAreSafe() {
  if (isSafeName(subcorpus_) && isSafeName(fileName_)) return true;
  return fail("Not a corpus text: \"" + shortName_ + "\"");
}

std::optional<std::string> Document::getText() {
  // error_ is not cleared first, so an older failure stays visible after a successful read.
  if (!cache_->loadText()) {
    fail(cache_->textError);
    return std::nullopt;
  }
  return cache_->text;
}

std::shared_ptr<const std::u32string> Document::getText32() {
  std::shared_ptr<const std::u32string> text = cache_->loadText32();
  if (text == nullptr) fail(cache_->textError);
  return text;
}

std::string Document::getEncoding() {
  // The metadata is read and parsed on every call; nothing is cached.
  std::optional<std::string> metadata = project_->getMetadata(subcorpus_, fileName_);
  if (!metadata) return "utf-8";
  std::string encoding = Metadata::parse(*metadata).encoding;
  return encoding.empty() ? "utf-8" : encoding;
}

std::unique_ptr<Codings> Document::getCodings(const std::string& layer,
                                              std::shared_ptr<CodingsScheme> scheme, bool expand) {
  error_.reset();
  if (!namesAreSafe()) return nullptr;
  if (!isValidLayerName(layer)) {
    fail("Not a valid layer name: \"" + layer + "\"");
    return nullptr;
  }
  std::optional<LayerSpec> layerSpec = project_->getLayer(layer);
  if (!layerSpec) {
    fail("No layer of name: " + layer);
    return nullptr;
  }
  // Without a source or a producer, CreationPlan gets nullptr and decides how the store is
  // created.
  SegmentProducer* producer = producers_ != nullptr ? producers_->producerFor(*layerSpec) : nullptr;
  const CreationPlan plan =
      CreationPlan::forLayer(layerSpec->segType, layerSpec->autocode, layerSpec->segmentation, producer);

  CodingsDocument document;
  document.subcorpus = subcorpus_;
  document.fileName = fileName_;
  document.annotationFolder = annotationFolder_;
  document.logFolder = project_->logFolder();
  document.schemeFolder = project_->schemeFolder();
  // The closure holds its own shared_ptr to the cache, so a store can load the text lazily even
  // after this document is destroyed.
  document.loadText = [cache = cache_] { return cache->loadText32(); };

  auto codings = std::make_unique<Codings>(std::move(document), layer, std::move(scheme), plan);
  // A store that failed to open is returned unexpanded; the caller must check its error().
  if (codings->error()) return codings;
  if (expand) codings->expandCodings();
  return codings;
}

bool Document::isAnnotated(std::string_view layer) const {
  // The name check keeps the layer name from reaching outside the annotation folder.
  if (!isSafeName(layer)) return false;
  return isFile(annotationFolder_ + "/" + std::string(layer) + ".idx");
}

bool Document::isTagged() const {
  if (cache_->tokens) return true;
  // Any of the known token files counts, not only "UDToken.tok".
  for (const char* name : kTokenFiles) {
    if (isFile(annotationFolder_ + "/" + name)) return true;
  }
  return false;
}

bool Document::isParsed() const {
  // "SpacyParse.dat" does not count here, although getParsePath accepts it.
  return isFile(annotationFolder_ + "/UDParse.dat") || isFile(annotationFolder_ + "/stanford.dat");
}

const std::vector<TokenRecord>* Document::getTagDat() {
  error_.reset();
  // The cached list is returned without touching the disk. The pointer stays valid until resegment
  // of a tagging layer resets the cache.
  if (cache_->tokens) return &*cache_->tokens;
  std::string failure;
  if (!namesAreSafe()) {
    // namesAreSafe has just stored its message in error_.
    failure = *error_;
  } else {
    // With no source, the reader gets a null tagger.
    TagReader reader(producers_ != nullptr ? producers_->documentTagger() : nullptr);
    if (std::optional<std::string> path = reader.getDocumentTagPath(*this)) {
      if (std::optional<std::vector<TokenRecord>> tokens = readTokenFile(*path, failure)) {
        cache_->tokens = std::move(tokens);
        return &*cache_->tokens;
      }
    } else {
      failure = reader.error();
    }
  }
  // Every failure path ends here, so each one is logged and recorded in the same way.
  project_->log("********ERROR: Document.tagdat failed");
  fail(failure);
  return nullptr;
}

std::optional<std::string> Document::getParsePath() {
  error_.reset();
  if (!namesAreSafe()) return std::nullopt;
  // Parse files are tried in this order of preference, and the first that exists wins.
  for (const char* name : {"UDParse.dat", "SpacyParse.dat", "stanford.dat"}) {
    std::string path = annotationFolder_ + "/" + name;
    if (isFile(path)) return path;
  }
  DocumentTagger* tagger = producers_ != nullptr ? producers_->documentTagger() : nullptr;
  if (tagger == nullptr) {
    fail("No parser available: " + shortName_ +
         " has no stored parse and no tagger is available");
    return std::nullopt;
  }
  // The tagger's return value is not used; success is judged by whether "UDParse.dat" exists
  // afterwards.
  tagger->storeTaggedData(*this, annotationFolder_);
  std::string path = annotationFolder_ + "/UDParse.dat";
  if (isFile(path)) return path;
  // No second parser is offered: texts in the languages that had one keep the tagger's
  // reason, all others are told that no parser is available.
  static constexpr std::string_view kSecondParserLanguages[] = {
      "english", "german", "french", "chinese", "portuguese", "arabic"};
  bool hadSecondParser = std::find(std::begin(kSecondParserLanguages),
                                   std::end(kSecondParserLanguages),
                                   language_) != std::end(kSecondParserLanguages);
  fail(hadSecondParser && !tagger->error().empty() ? tagger->error() : "No parser available");
  return std::nullopt;
}

std::optional<std::vector<std::unique_ptr<Tree>>> Document::getParseDat() {
  error_.reset();
  std::optional<std::string> path = getParsePath();
  if (!path) return std::nullopt;
  try {
    // A damaged parse file raises runtime_error in the reader, which is turned into error().
    return readParseTrees(*path);
  } catch (const std::runtime_error& e) {
    fail(e.what());
    return std::nullopt;
  }
}

std::pair<std::size_t, std::size_t> Document::getSegmentTokenRange(
    std::int64_t start, std::int64_t end,
    const std::vector<std::pair<std::size_t, std::size_t>>& tokens) {
  // A linear scan that relies on tokens being ordered by position. With tokens (0,3),(4,7),(8,10),
  // start 2 and end 7: (0,3) is skipped, first is 1, (4,7) ends at 7 and is taken, and (8,10)
  // stops the scan, giving {1,2}.
  std::size_t i = 0;
  while (i < tokens.size() && static_cast<std::int64_t>(tokens[i].first) < start) ++i;
  const std::size_t first = i;
  while (i < tokens.size() && static_cast<std::int64_t>(tokens[i].second) <= end) ++i;
  return {first, i};
}

std::optional<std::string> Document::getDataStream(const std::string& layer,
                                                   const std::string& system,
                                                   const std::string& smoothing) {
  const std::vector<TokenRecord>* tokens = getTagDat();
  if (tokens == nullptr) return std::nullopt;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  ranges.reserve(tokens->size());
  for (const TokenRecord& token : *tokens) ranges.emplace_back(token.start, token.end);

  std::unique_ptr<EditableNetwork> network = project_->getEditableNetwork(layer);
  if (network == nullptr) {
    fail("Cannot read the scheme of layer " + layer + ": " + project_->lastError());
    return std::nullopt;
  }
  // The system's feature order becomes the row order of the output.
  const std::vector<std::string> features = network->getSystemFeatureNames(system);
  if (network->getSystem(system) == nullptr) {
    fail("The scheme of layer " + layer + " has no system " + system);
    return std::nullopt;
  }
  // The network just read becomes the store's scheme, so the codings use it instead of reading the
  // scheme file again.
  auto scheme =
      std::make_shared<NetworkCodingsScheme>(std::shared_ptr<ExtendedNetwork>(std::move(network)));
  std::unique_ptr<Codings> codings = getCodings(layer, scheme, true);
  if (codings == nullptr) return std::nullopt;
  // getCodings returns a store that failed to open with its error still set, so that error is
  // carried over here.
  if (codings->error()) {
    fail(*codings->error());
    return std::nullopt;
  }

  // One row per system feature and one column per token, all starting at zero.
  std::vector<std::vector<int>> counts(features.size(), std::vector<int>(ranges.size(), 0));
  for (const Segment* segment : codings->getSegments()) {
    // row stays at features.size() until a match is found. The first feature of the segment that
    // belongs to the system picks the row, so a segment is counted once even when it carries
    // several system features.
    std::size_t row = features.size();
    for (const std::string& name : segment->features) {
      for (std::size_t f = 0; f < features.size() && row == features.size(); ++f) {
        if (features[f] == name) row = f;
      }
      if (row != features.size()) break;
    }
    // Segments with no feature of the system add nothing.
    if (row == features.size()) continue;
    const auto [first, stop] = getSegmentTokenRange(segment->start, segment->end, ranges);
    for (std::size_t t = first; t < stop; ++t) ++counts[row][t];
  }

  // A feature "pos" over three tokens with counts 1, 0 and 2 adds the line "pos\t1\t0\t2\n".
  std::string stream = layer + "\t" + system + "\t" + smoothing + "\n";
  for (std::size_t f = 0; f < features.size(); ++f) {
    stream += features[f];
    for (int count : counts[f]) stream += "\t" + std::to_string(count);
    stream += "\n";
  }
  return stream;
}

bool Document::resegment(const std::string& layer) {
  error_.reset();
  if (!namesAreSafe()) return false;
  if (!isValidLayerName(layer)) return fail("Not a valid layer name: \"" + layer + "\"");
  // The codings file is removed before the layer lookup, so even a layer the project lacks loses
  // it.
  removeIfThere(annotationFolder_ + "/" + layer + ".idx");
  std::optional<LayerSpec> layerSpec = project_->getLayer(layer);
  if (!layerSpec) return true;
  if (layerSpec->taggingNeeded() && isFolder(annotationFolder_)) {
    // Paths are collected first and deleted after the iteration, so the directory is not changed
    // while it is being iterated.
    std::vector<std::string> doomed;
    for (const fs::directory_entry& entry : fs::directory_iterator(toPath(annotationFolder_))) {
      const std::string name = pathText(entry.path().filename());
      // These endings catch every token file and its companions, including names outside
      // kTokenFiles.
      if (endsWith(name, ".tok") || endsWith(name, ".tok.lemmas") || endsWith(name, ".tok.tags")) {
        doomed.push_back(pathText(entry.path()));
      }
    }
    for (const std::string& path : doomed) removeIfThere(path);
    // Drops the cached tokens so the next getTagDat reads or makes them again.
    cache_->tokens.reset();
  }
  // "SpacyParse.dat" is left in place.
  if (layerSpec->parsingNeeded()) {
    removeIfThere(annotationFolder_ + "/stanford.dat");
    removeIfThere(annotationFolder_ + "/UDParse.dat");
  }
  return true;
}

}  // namespace lemvara
