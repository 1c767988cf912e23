// UDTagger: the project's tagger. It turns a document's text into the stored files on which
// all later language work rests, in the document's annotation folder:
//   "UDToken.tok"         16-byte records (start, end, tag line, lemma line; uint32 LE)
//   "UDToken.tok.tags"    the document's tag strings ("noun;sing") in order of first use
//   "UDToken.tok.lemmas"  "-" (no lemma), then the lemmas in order of first use
//   "UDParse.dat"         the constituency trees of the parses (ParseTreeWriter)
//   "sentence.dat"        8-byte records (start of first word, end of last word; uint32 LE)
// Ranges count code points of the document's text. Every file is written whole through a
// temporary file renamed over the old one.
//
// The built-in engine does the linguistic work with the model of the document's language:
// the first listed model of that language (taggerModelNames()), a file of the model folder
// named "<language>-<treebank>-ud-2.5-191206.udpipe", else the model shipped in the
// application's Resources/Models/<language>-<treebank>.model, else one fetched over plain
// HTTP from the model server (LEMVARA_MODEL_SERVER). One model is current at a time and
// serves every document of its language; a failed switch keeps the previous model. Loaded
// models come from the process's ModelCache, so the tickets of a server share them and
// only the first ticket that needs a language loads its model.
//
// One tagger per project object (one ticket); not for use by several threads at once. The
// background download of threadDownloadModel shares nothing with the tagger but the model
// folder and may outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "nlp/engine/sentence.h"
#include "store/document.h"

namespace lemvara {

class ProjectManager;

namespace engine {
class Engine;
}

class UDTagger : public DocumentTagger {
 public:
  // The suffix of a model file name after the model name.
  static constexpr std::string_view kModelSuffix = "-ud-2.5-191206.udpipe";

  // `dataFolder` may be empty; the project gives the application folder and the log.
  UDTagger(std::string dataFolder, ProjectManager& project);
  ~UDTagger() override;
  UDTagger(const UDTagger&) = delete;
  UDTagger& operator=(const UDTagger&) = delete;

  // The model file name of a language ("english" -> "english-ewt-ud-2.5-191206.udpipe"):
  // the first listed model "<language>-<treebank>" of the lower-cased language; "" when
  // the language has none.
  static std::string getUDModelFilename(std::string_view language);

  // LEMVARA_STORAGE + "/UDPipe25/" when that folder exists or no data folder is known;
  // else <data folder>/UDModels/. Ends with "/".
  std::string modelFolder() const;

  // The error text of the last failure; cleared by storeTaggedData only.
  const std::string& error() const override { return error_; }
  // The language of the loaded model; "" before any.
  const std::string& language() const { return language_; }
  // The engine of the current language (shared with the other tickets that use the same
  // model file); null before any.
  const engine::Engine* model() const { return model_.get(); }
  // The first fields of the current language's intensifier file.
  const std::unordered_set<std::string>& intensifiers() const { return intensifiers_; }

  // Tags the document's text into `destdir` (its annotation folder when empty). False,
  // with error(), when the language has no model or the model cannot be fetched or
  // loaded, or the text cannot be read; nothing is written then. A failure while tagging
  // or writing throws.
  bool storeTaggedData(Document& doc, const std::string& destdir) override;

  // Makes the language's model current: nothing when it already is; otherwise chooses,
  // fetches if needed and loads the model, then reads the intensifier list. False, with
  // error(), and the previous model kept, when that fails. A downloaded file that does not
  // load is removed, not put in the model folder, so a later request fetches it again.
  bool setLanguage(const std::string& language);

  // Tokenises, tags and parses the whole text with the current model, then creates
  // `destdir` with its parents and writes the token, tags, lemmas, parse and sentence
  // files into it. Throws std::runtime_error (or FileError) on failure.
  void tagText(std::u32string_view text, const std::string& destdir);

  // Writes the token file `tokenFile` and its ".tags" and ".lemmas" companions for the
  // sentences. First gives the words inside each multiword token consecutive ranges
  // within the token (each as long as its form, capped at the token's end), which the
  // parse and sentence files then read. Throws FileError.
  void saveTaggings(std::vector<engine::Sentence>& sentences, const std::string& tokenFile);

  // The tag string of a word: its universal tag in lower case, then ";" and its feature
  // values in the model's order, each feature item first replaced through the feature
  // table, in lower case ("aux;indm;sing;3p;pres;fin"). "Negative=Neg", "Negative=pos"
  // and "Reflexive=Yes" give "negpol", "pospol" and "reflexive".
  static std::string tagString(std::string_view upos, std::string_view feats);

  // ---- Model downloads

  // True when the language has a model and its file is in the model folder.
  bool checkModelAvailable(const std::string& language) const;
  // The size in bytes that the model server announces for the language's model under
  // "/UDPipe25/"; -1 when the language has no model, no server is set or the server
  // does not answer with a size.
  std::int64_t getDownloadSize(const std::string& language) const;
  // The size in bytes of the largest temporary file of the model's downloads in the model
  // folder ("<file>.tmp.<pid>.<count>", a download in progress); 0 when there is none.
  std::uint64_t checkModelDownload(const std::string& language) const;
  // Starts fetching the language's model from "/UDPipe25/" into the model folder on a
  // background thread and returns at once. Nothing is started for a language without a
  // model, a model already in the folder, or one whose download is already running. A
  // file that does not load as a model is removed (and logged) instead of put in place.
  void threadDownloadModel(const std::string& language);

  // Fetches `urlPath` from the model server into `target`: through "<target>.tmp",
  // renamed into place once it is whole and loads as a model of this build's own format.
  // True at once when `target` exists. Waits for a download of the same target that runs
  // in this process. False, with the reason in `why`, when no server is set, the request,
  // the write or the rename fails, or the file does not load; nothing is left behind then.
  static bool downloadModel(const std::string& urlPath, const std::string& target,
                            std::string& why);

 private:
  bool fail(std::string message);
  void loadIntensifiers(const std::string& language);
  void saveSentences(const std::vector<engine::Sentence>& sentences, const std::string& path);

  std::string dataFolder_;
  ProjectManager& project_;
  std::shared_ptr<const engine::Engine> model_;  // shared through ModelCache::shared()
  std::string language_;
  std::string error_;
  std::unordered_set<std::string> intensifiers_;
};

}  // namespace lemvara
