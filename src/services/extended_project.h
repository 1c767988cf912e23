// ExtendedProject: the project as a ticket uses it. Besides the folder operations of
// ProjectManager it hands out documents and codings, makes the project's services on
// first use and keeps them for its own life (one ticket), applies the annotation
// editor's coding changes all or nothing, imports zip archives of texts into the corpus,
// and is the entry of the statistics command.
//
// Each ticket thread builds its own ExtendedProject; instances share nothing in memory
// and meet only through the files of the project folder. An ExtendedProject is neither
// copied nor moved: its services and the documents it hands out refer to it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/annotator_producer.h"
#include "services/segmenter_producer.h"
#include "store/document.h"
#include "store/project_manager.h"

namespace lemvara {

class AutoAnnotator;
class Codings;
class CodingsScheme;
class EditableNetwork;
class LexiconManager;
class MoodAnnotator;
class POSAnnotator;
class Network;
class Segmenter;
class StatsManager;
class Tokeniser;
class UDTagger;

class ExtendedProject : public ProjectManager, public SegmentProducerSource {
 public:
  ExtendedProject(std::string projectFile, std::string applicationFolder, std::string dataFolder,
                  std::string logFolder);
  ~ExtendedProject() override;

  ExtendedProject(const ExtendedProject&) = delete;
  ExtendedProject& operator=(const ExtendedProject&) = delete;

  // ---- Services, each made on first use and kept

  // The rule-based tokeniser; its log lines go to the project log.
  Tokeniser& getTokeniser();
  // The segmenter, over getTokeniser().
  Segmenter& getSegmenter();
  // The word lists of each language (stop words, pronouns, subjectivity, academic levels).
  LexiconManager& getLexiconManager();

  // The producer of a new store's first segments for the layer: the annotators for a
  // layer with an automatic coding, else the segmenter for a layer with an automatic
  // segmentation; none for a manual layer.
  SegmentProducer* producerFor(const LayerSpec& layer) override;

  // The automatic annotators, each made on first use and kept: the dispatcher of the
  // tree-based layers (which owns the Mood annotator) and the word-level POS annotator.
  AutoAnnotator& getAutoAnnotator();
  MoodAnnotator& getMoodAnnotator();
  POSAnnotator& getPOSAnnotator();

  // The project's tagger, made with the data folder (where its model folder lies) and kept,
  // so that a loaded model serves every document of its language in this ticket.
  UDTagger& getUdpipeManager();
  // The tagger that makes token and parse data for documents that have none.
  DocumentTagger* documentTagger() override;

  // ---- Documents and codings

  // A new Document for the text; nullopt, with lastError(), when a name is not a single
  // path component.
  std::optional<Document> getDocument(std::string_view subcorpus, std::string_view file);
  // Every incorporated text as a Document wired to this project's producers.
  std::vector<Document> getAllDocuments();

  // The document's codings for the layer, not expanded (Document::getCodings). nullptr,
  // with the reason in `error`, for a refused name or unknown layer; a store whose
  // error() is set comes back as it is.
  std::unique_ptr<Codings> getCodings(std::string_view subcorpus, std::string_view file,
                                      const std::string& layer, std::string& error,
                                      std::shared_ptr<CodingsScheme> scheme = nullptr);

  // The layer's scheme file <scheme folder>/<layer>.xml as an EditableNetwork. nullptr,
  // with the reason in `error`, for a refused layer name, a missing file (no dummy is
  // made) or a file that is not a scheme.
  std::unique_ptr<EditableNetwork> getExtendedNetwork(std::string_view layer, std::string& error);

  // The internal scheme Resources/Schemes/Internal/<name>.xml of the application folder,
  // opened like getNetworkFromFile (a missing file becomes the dummy scheme). nullptr for
  // a name that is not a single path component, or, with lastError(), a bad file.
  std::unique_ptr<Network> getInternalScheme(std::string_view name);

  // ---- Coding changes

  // Applies a change text (see services/coding_changes.h) to the layer's codings of the
  // text and saves them, all or nothing: the store file changes only when every line
  // succeeded. Replies "Success", "Error: change coding failed" followed by the failing
  // line's reason, "Error: Porblem in changeCodings: could not open codings for:
  // <subcorpus>/<file> layer: <layer>", or "Error: " and why the store could not be saved.
  std::string changeCodings(std::string_view subcorpus, std::string_view file,
                            const std::string& layer, std::string_view changes);

  // Applies one change operation to an expanded store. An unknown operation changes
  // nothing, is logged ("- Codings op not handled: <op>") and counts as applied. False,
  // with the reason in `failure`, when the change fails.
  bool enactCorpusChange(Codings& codings, const std::string& op,
                         const std::vector<std::string>& args, std::string& failure);

  // ---- Corpus import and statistics

  // Imports the zip archive of texts given by the arguments `name` and `data` (base64)
  // into the corpus (see services/text_archive.h); logs "STORING Archive: <name>".
  std::string storeTextArchive(const FormArgs& args);

  // The statistics manager, made on first use and kept with its word-list cache.
  StatsManager& getStatsManager();
  // The statistics command's result (see analysis/stats_manager.h): the table, with the
  // note on documents that could not be counted after it, or "Error: " and why the
  // request failed; a unit or set query that does not parse answers "Error: " and the
  // parser's message; an exception answers "Error: Calculation of Statistics failed: "
  // with the manager's last error and why.
  std::string getStats(const FormArgs& args);

 private:
  std::unique_ptr<Tokeniser> tokeniser_;
  std::unique_ptr<Segmenter> segmenter_;
  std::unique_ptr<LexiconManager> lexiconManager_;
  std::unique_ptr<StatsManager> statsManager_;
  std::unique_ptr<UDTagger> tagger_;
  std::unique_ptr<AutoAnnotator> autoAnnotator_;
  std::unique_ptr<POSAnnotator> posAnnotator_;
  SegmenterProducer segmenterProducer_;
  AnnotatorProducer annotatorProducer_;
};

}  // namespace lemvara
