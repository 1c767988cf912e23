// A Document is one incorporated text of a project seen with everything stored about it
// in its annotation folder Annotations/<subcorpus>/<file name>/: its text in its own
// encoding, its language, its codings per layer (<layer>.idx), its token data
// ("UDToken.tok" with ".tags" and ".lemmas") and its parse files. It is cheap to make and
// is made anew for each use; the text and token data are read on first use and kept for
// the document's life (copies share them).
//
// The project must outlive the document and every store it hands out. Subcorpus and file
// names must be single path components: the project checks request names before making
// a document (ExtendedProject::getDocument), and the operations that touch the
// annotation folder refuse other names.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/codings.h"
#include "store/tree.h"

namespace lemvara {

class LayerSpec;
class ProjectManager;

// One word of a document's token data: its span in characters, its tag string
// ("noun;sing") and its lemma ("-" for none).
struct TokenRecord {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string tag;
  std::string lemma;

  bool operator==(const TokenRecord&) const = default;
};

// Reads a token file and its two companions (<path>.tags, <path>.lemmas): 16-byte
// little-endian records of start, end, tag line and lemma line. nullopt, with the reason
// in `error`, when a file is missing, the token file is not a whole number of records, or
// a record names a line its companion does not have.
std::optional<std::vector<TokenRecord>> readTokenFile(std::string_view path, std::string& error);

class Document;

// Makes a document's stored token data (token, tags, lemmas, sentence and parse files)
// in a folder, normally its annotation folder. The project's tagger implements it.
class DocumentTagger {
 public:
  virtual ~DocumentTagger() = default;
  // False, with the reason in error(), when the document's language has no model or the
  // model cannot be fetched or loaded; nothing is written then.
  virtual bool storeTaggedData(Document& doc, const std::string& destdir) = 0;
  virtual const std::string& error() const = 0;
};

// What a document needs from its project's services: the producer that makes the first
// segments of a new store for a layer with an automatic segmentation or coding, and the
// tagger that makes token and parse data for a text that has none. The services hub
// implements it; nullptr from it (or no source at all) makes such a store, or such a
// request for token or parse data, fail with a clear error and write nothing.
class SegmentProducerSource {
 public:
  virtual ~SegmentProducerSource() = default;
  virtual SegmentProducer* producerFor(const LayerSpec& layer) = 0;
  virtual DocumentTagger* documentTagger() { return nullptr; }
};

class Document {
 public:
  // The token files the system knows, in the order they are looked for.
  static constexpr const char* kTokenFiles[] = {"UDToken.tok", "TTToken.tok", "StanToken.tok",
                                                "SpacyToken.tok"};

  Document(std::string subcorpus, std::string fileName, ProjectManager& project,
           SegmentProducerSource* producers = nullptr);

  const std::string& subcorpus() const { return subcorpus_; }
  const std::string& fileName() const { return fileName_; }
  // subcorpus + "/" + file name.
  const std::string& shortName() const { return shortName_; }
  ProjectManager& project() const { return *project_; }
  // <project folder>/Annotations/<subcorpus>/<file name>.
  const std::string& annotationFolder() const { return annotationFolder_; }
  // The metadata's language ("english" without metadata), read when the document is made.
  const std::string& language() const { return language_; }

  // The reason of the last failure; cleared by getCodings, getTagDat, getParsePath and
  // getParseDat.
  const std::optional<std::string>& error() const { return error_; }

  // The text decoded in its encoding, read once and kept; nullopt with error() when the
  // text cannot be read.
  std::optional<std::string> getText();
  // The text as code points, shared with the stores this document hands out; nullptr
  // with error() when it cannot be read.
  std::shared_ptr<const std::u32string> getText32();
  // The second field of the metadata, or "utf-8" without metadata (or an empty field).
  std::string getEncoding();

  // The layer's codings store, made with this document (and created on disk from the
  // layer's definition when it does not exist yet). Without a scheme the store reads
  // the layer's scheme file. A store whose error() is set comes back as it is; otherwise,
  // with expand, it is fully decoded. nullptr, with error(), for a layer the project file
  // does not have or a name that is not a single path component.
  std::unique_ptr<Codings> getCodings(const std::string& layer,
                                      std::shared_ptr<CodingsScheme> scheme = nullptr,
                                      bool expand = false);

  // Whether <layer>.idx exists.
  bool isAnnotated(std::string_view layer) const;
  // Whether token data is loaded or one of the token files exists.
  bool isTagged() const;
  // Whether "UDParse.dat" or "stanford.dat" exists.
  bool isParsed() const;

  // The token data of "UDToken.tok", read once and kept; a text without a token file is
  // tagged first by the project's tagger (TagReader). nullptr, with error() and
  // "********ERROR: Document.tagdat failed" in the project log, when there is none and
  // none can be made, or it cannot be read. The list lives as long as the document.
  const std::vector<TokenRecord>* getTagDat();

  // The parse file to use: "UDParse.dat", else "SpacyParse.dat", else "stanford.dat";
  // without any, the project's tagger tags and parses the text and "UDParse.dat" is the
  // result. nullopt, with error(), when no parse can be made: the tagger's error for
  // english, german, french, chinese, portuguese and arabic texts, "No parser available"
  // for texts in other languages.
  std::optional<std::string> getParsePath();

  // The document's parse trees, one top node per sentence sorted by id, read from the
  // parse file that getParsePath finds or makes (readParseTrees). nullopt, with error(),
  // when there is no parse or the parse file is damaged (the reader's message).
  std::optional<std::vector<std::unique_ptr<Tree>>> getParseDat();

  // The first index and the end index (exclusive) of the tokens inside the span: tokens
  // starting before `start` are skipped, then tokens are taken while they end at or
  // before `end`. A span that starts inside a token begins at the next one.
  static std::pair<std::size_t, std::size_t> getSegmentTokenRange(
      std::int64_t start, std::int64_t end,
      const std::vector<std::pair<std::size_t, std::size_t>>& tokens);

  // The counts of each feature of `system` per token: a header line "<layer>\t<system>\t
  // <smoothing>\n", then per feature of the system in scheme order its name and, for each
  // token, a tab and the number of segments with that feature covering it. nullopt, with
  // error(), when there is no token data, the codings cannot be opened or the scheme has
  // no such system.
  std::optional<std::string> getDataStream(const std::string& layer, const std::string& system,
                                           const std::string& smoothing);

  // Clears the stored results of a layer so that it is built again on next use: its
  // codings file; for a layer that needs tagging also the token files and their
  // companions; for one that needs parsing also "stanford.dat" and "UDParse.dat". Only the
  // codings file goes for a layer the project file does not have. False, with error(),
  // for a layer name that is not a single path component.
  bool resegment(const std::string& layer);

 private:
  struct Cache;
  bool fail(std::string message);
  bool namesAreSafe();

  std::string subcorpus_;
  std::string fileName_;
  std::string shortName_;
  ProjectManager* project_;
  SegmentProducerSource* producers_;
  std::string annotationFolder_;
  std::string language_;
  std::optional<std::string> error_;
  std::shared_ptr<Cache> cache_;
};

}  // namespace lemvara
