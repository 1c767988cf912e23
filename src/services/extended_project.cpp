#include "services/extended_project.h"

#include <utility>

#include "analysis/stats_manager.h"
#include "annotators/auto_annotator.h"
#include "annotators/mood_annotator.h"
#include "annotators/pos_annotator.h"
#include "core/files.h"
#include "core/text.h"
#include "nlp/lexicon_manager.h"
#include "nlp/segmenter.h"
#include "nlp/tokeniser.h"
#include "nlp/ud_tagger.h"
#include "scheme/editable_network.h"
#include "scheme/network.h"
#include "search/cql_parser.h"
#include "services/coding_changes.h"
#include "services/stats_request.h"
#include "services/text_archive.h"
#include "store/codings.h"
#include "store/layer_spec.h"

namespace lemvara {

namespace {

std::string argument(const FormArgs& args, std::string_view name) {
  for (const auto& [key, value] : args) {
    if (key == name) return value;
  }
  return {};
}

}  // namespace

ExtendedProject::ExtendedProject(std::string projectFile, std::string applicationFolder,
                                 std::string dataFolder, std::string logFolder)
    : ProjectManager(std::move(projectFile), std::move(applicationFolder), std::move(dataFolder),
                     std::move(logFolder)),
      segmenterProducer_(*this),
      annotatorProducer_(*this) {}

ExtendedProject::~ExtendedProject() = default;

Tokeniser& ExtendedProject::getTokeniser() {
  if (!tokeniser_) {
    tokeniser_ = std::make_unique<Tokeniser>(applicationFolder(),
                                             [this](const std::string& line) { log(line); });
  }
  return *tokeniser_;
}

Segmenter& ExtendedProject::getSegmenter() {
  if (!segmenter_) {
    segmenter_ = std::make_unique<Segmenter>(applicationFolder(), getTokeniser(),
                                             [this](const std::string& line) { log(line); });
    segmenter_->setMoodTreeSource(&annotatorProducer_);
  }
  return *segmenter_;
}

LexiconManager& ExtendedProject::getLexiconManager() {
  if (!lexiconManager_) lexiconManager_ = std::make_unique<LexiconManager>(applicationFolder());
  return *lexiconManager_;
}

SegmentProducer* ExtendedProject::producerFor(const LayerSpec& layer) {
  if (layer.isAutomatic()) return &annotatorProducer_;
  if (layer.segmentation && !layer.segmentation->empty()) return &segmenterProducer_;
  return nullptr;
}

AutoAnnotator& ExtendedProject::getAutoAnnotator() {
  if (!autoAnnotator_) autoAnnotator_ = std::make_unique<AutoAnnotator>(*this);
  return *autoAnnotator_;
}

MoodAnnotator& ExtendedProject::getMoodAnnotator() {
  return getAutoAnnotator().getMoodAnnotator();
}

POSAnnotator& ExtendedProject::getPOSAnnotator() {
  if (!posAnnotator_) posAnnotator_ = std::make_unique<POSAnnotator>(*this, getLexiconManager());
  return *posAnnotator_;
}

UDTagger& ExtendedProject::getUdpipeManager() {
  if (!tagger_) tagger_ = std::make_unique<UDTagger>(dataFolder(), *this);
  return *tagger_;
}

DocumentTagger* ExtendedProject::documentTagger() {
  return &getUdpipeManager();
}

std::optional<Document> ExtendedProject::getDocument(std::string_view subcorpus,
                                                     std::string_view file) {
  if (!checkNames(subcorpus, file)) return std::nullopt;
  return Document(std::string(subcorpus), std::string(file), *this, this);
}

std::vector<Document> ExtendedProject::getAllDocuments() {
  return ProjectManager::getAllDocuments(this);
}

std::unique_ptr<Codings> ExtendedProject::getCodings(std::string_view subcorpus,
                                                     std::string_view file,
                                                     const std::string& layer, std::string& error,
                                                     std::shared_ptr<CodingsScheme> scheme) {
  std::optional<Document> document = getDocument(subcorpus, file);
  if (!document) {
    error = lastError();
    return nullptr;
  }
  std::unique_ptr<Codings> codings = document->getCodings(layer, std::move(scheme));
  if (codings == nullptr) error = document->error().value_or("");
  return codings;
}

std::unique_ptr<EditableNetwork> ExtendedProject::getExtendedNetwork(std::string_view layer,
                                                                     std::string& error) {
  if (!isValidLayerName(layer)) {
    error = "Not a valid layer name: \"" + std::string(layer) + "\"";
    return nullptr;
  }
  const std::string path = schemeFolder() + "/" + std::string(layer) + ".xml";
  if (!isFile(path)) {
    error = "The scheme of layer " + std::string(layer) + " is missing: " + path;
    return nullptr;
  }
  return EditableNetwork::load(path, error);
}

std::unique_ptr<Network> ExtendedProject::getInternalScheme(std::string_view name) {
  if (!isSafeName(name)) return nullptr;
  return getNetworkFromFile(applicationFolder() + "/Resources/Schemes/Internal/" +
                            std::string(name) + ".xml");
}

std::string ExtendedProject::changeCodings(std::string_view subcorpus, std::string_view file,
                                           const std::string& layer, std::string_view changes) {
  std::string error;
  std::unique_ptr<Codings> codings = getCodings(subcorpus, file, layer, error);
  if (codings == nullptr || codings->error()) {
    const std::string reason = codings == nullptr ? error : *codings->error();
    log("changeCodings:", reason);
    return "Error: Porblem in changeCodings: could not open codings for: " +
           std::string(subcorpus) + "/" + std::string(file) + " layer: " + layer;
  }
  if (!codings->expandCodings()) {
    return "Error: Porblem in changeCodings: could not open codings for: " +
           std::string(subcorpus) + "/" + std::string(file) + " layer: " + layer;
  }

  std::size_t lineNumber = 0;
  for (const std::vector<std::string>& fields : parseChangeText(changes)) {
    ++lineNumber;
    const std::vector<std::string> args(fields.begin() + 1, fields.end());
    std::string failure;
    if (!enactCorpusChange(*codings, fields.front(), args, failure)) {
      // The store in memory is dropped with the changes of the earlier lines.
      return "Error: change coding failed" + failure + " (change " + std::to_string(lineNumber) +
             ")";
    }
  }

  codings->markChanged();
  if (!codings->saveCodings()) {
    return "Error: the codings of " + std::string(subcorpus) + "/" + std::string(file) +
           " for layer " + layer + " could not be saved: " + codings->lastError();
  }
  return "Success";
}

bool ExtendedProject::enactCorpusChange(Codings& codings, const std::string& op,
                                        const std::vector<std::string>& args,
                                        std::string& failure) {
  switch (applyCodingChange(codings, op, args, failure)) {
    case ChangeOutcome::kApplied:
      return true;
    case ChangeOutcome::kUnknownOperation:
      log("- Codings op not handled: " + op);
      return true;
    case ChangeOutcome::kFailed:
      return false;
  }
  return false;
}

std::string ExtendedProject::storeTextArchive(const FormArgs& args) {
  const std::string name = argument(args, "name");
  log("STORING Archive: " + name);
  return importTextArchive(projectFolder() + "/Corpus", name, argument(args, "data"));
}

StatsManager& ExtendedProject::getStatsManager() {
  if (!statsManager_) {
    statsManager_ = std::make_unique<StatsManager>(*this, getLexiconManager(), this);
  }
  return *statsManager_;
}

std::string ExtendedProject::getStats(const FormArgs& args) {
  const StatsRequest request = StatsRequest::fromArgs(args);
  StatsManager& manager = getStatsManager();
  try {
    CQLParser parser(*this);
    std::shared_ptr<Query> unit = parser.parseString(request.unit);
    if (!unit) return "Error: " + parser.lastError();
    std::vector<std::shared_ptr<Query>> sets;
    if (request.type == "compare") {
      for (const std::string& text : request.sets) {
        std::shared_ptr<Query> set = parser.parseString(text);
        if (!set) return "Error: " + parser.lastError();
        sets.push_back(std::move(set));
      }
    }
    return manager.getStatisticalResults(request.type, request.statsaspect, request.counting,
                                         std::move(unit), sets);
  } catch (const std::exception& e) {
    log("Error: Calculation of Statistics failed", e.what());
    log("TRACEBACK: ", request.type, request.statsaspect, e.what());
    return "Error: Calculation of Statistics failed: " + manager.lastError() + ": " + e.what();
  }
}

}  // namespace lemvara
