#include "server/background_commands.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "analysis/compare_codings.h"
#include "analysis/keyword_engine.h"
#include "core/files.h"
#include "core/platform.h"
#include "core/text.h"
#include "nlp/ud_tagger.h"
#include "scheme/editable_network.h"
#include "search/search_manager.h"
#include "services/annotation_manager.h"
#include "services/extended_project.h"
#include "services/project_operations.h"
#include "store/codings.h"

namespace lemvara {

namespace {

std::string boundsLine(const std::vector<Bound>& bounds) {
  std::string line;
  for (const Bound& bound : bounds) {
    if (!line.empty()) line += '\t';
    line += std::to_string(bound.start) + "," + std::to_string(bound.end);
  }
  return line + "\n";
}

std::string segmentLine(Segment& segment) {
  segment.sortFeatures();
  std::vector<std::string> fields;
  for (const auto& [name, value] : segment.fields()) fields.push_back(name + "=" + value);
  const bool hasParent = segment.parent && *segment.parent != 0;
  return std::to_string(segment.sid) + "\t" + std::to_string(segment.start) + "\t" +
         std::to_string(segment.end) + "\t" + join(segment.features, ";") + "\t" +
         segment.role.value_or("") + "\t" + (hasParent ? std::to_string(*segment.parent) : "") +
         "\t" + percentEncode(segment.comment.value_or("")) + "\t" + join(fields, "&") + "\t" +
         (segment.active ? "True" : "False") + "\n";
}

// The document and layer that most aspects name, required in the order of the request.
struct DocumentArgs {
  std::string subcorpus;
  std::string file;
  std::string layer;
};

DocumentArgs documentArgs(const CommandArgs& args) {
  DocumentArgs names;
  names.subcorpus = args.require("subcorp");
  names.file = args.require("fname");
  names.layer = args.require("layer");
  return names;
}

std::string tagAnnotations(ExtendedProject& project, const CommandArgs& args) {
  const DocumentArgs names = documentArgs(args);
  std::string error;
  std::unique_ptr<Codings> codings =
      project.getCodings(names.subcorpus, names.file, names.layer, error);
  if (codings == nullptr) return "Error: " + error;
  if (codings->error()) return "Error: " + *codings->error();
  return "success";
}

std::string streamData(ExtendedProject& project, const CommandArgs& args) {
  const DocumentArgs names = documentArgs(args);
  const std::string& system = args.require("system");
  const std::string& smoothing = args.require("smooth");
  std::optional<Document> document = project.getDocument(names.subcorpus, names.file);
  if (!document) return "Error: " + project.lastError();
  std::optional<std::string> stream = document->getDataStream(names.layer, system, smoothing);
  if (!stream) return "Error: " + document->error().value_or("no data stream");
  return *stream;
}

// When a text was changed outside the system so that stored segments reach past its end,
// its codings no longer fit it: the reason, naming the text and how far the codings
// reach; nullopt while they fit (or when there is no store yet). The codings are never
// changed here, so they are kept for the text they were made on.
std::optional<std::string> codingsBeyondText(ExtendedProject& project, std::string_view subcorpus,
                                             std::string_view file, const std::string& layer) {
  std::optional<Document> document = project.getDocument(subcorpus, file);
  if (!document || !document->isAnnotated(layer)) return std::nullopt;
  std::shared_ptr<const std::u32string> text = document->getText32();
  if (!text) return std::nullopt;
  std::string error;
  std::unique_ptr<Codings> codings = project.getCodings(subcorpus, file, layer, error);
  if (codings == nullptr || codings->error() || !codings->expandCodings()) return std::nullopt;
  std::int64_t reach = 0;
  for (Segment* segment : codings->getSegments()) reach = std::max(reach, segment->end);
  if (reach <= static_cast<std::int64_t>(text->size())) return std::nullopt;
  return "the text " + std::string(subcorpus) + "/" + std::string(file) + " has " +
         std::to_string(text->size()) + " characters, but its codings of layer " + layer +
         " reach character " + std::to_string(reach) +
         ": the text was changed outside Lemvara after it was coded. Its codings are kept as "
         "they are; put back the text they were made on (or delete the text and add it "
         "again to code it anew)";
}

std::string changeCodings(ExtendedProject& project, const CommandArgs& args) {
  const DocumentArgs names = documentArgs(args);
  const std::string& changes = args.require("changes");
  if (std::optional<std::string> misfit =
          codingsBeyondText(project, names.subcorpus, names.file, names.layer)) {
    return "Error: change coding failed: " + *misfit + "; nothing was changed";
  }
  try {
    return project.changeCodings(names.subcorpus, names.file, names.layer, changes);
  } catch (const std::exception& e) {
    return std::string("Error: Problem with changeCodings: ") + e.what();
  }
}

std::string resegmentDocument(ExtendedProject& project, const CommandArgs& args) {
  const DocumentArgs names = documentArgs(args);
  std::optional<Document> document = project.getDocument(names.subcorpus, names.file);
  if (!document) return "Error: problem while resegmenting file: " + project.lastError();
  if (!document->resegment(names.layer)) {
    return "Error: problem while resegmenting file: " + document->error().value_or("");
  }
  return "Success";
}

}  // namespace

std::string getAnnotations(ExtendedProject& project, std::string_view subcorpus,
                           std::string_view file, const std::string& layer) {
  std::string error;
  std::unique_ptr<Codings> codings = project.getCodings(subcorpus, file, layer, error);
  if (codings == nullptr) return "Error: " + error;
  if (codings->error()) return "Error: " + *codings->error();
  if (!codings->expandCodings()) return "Error: " + codings->lastError();
  if (std::optional<std::string> misfit = codingsBeyondText(project, subcorpus, file, layer)) {
    return "Error: " + *misfit;
  }
  codings->ensureContainmentCalculated();

  std::optional<Document> document = project.getDocument(subcorpus, file);
  if (!document) return "Error: " + project.lastError();
  std::string listing = std::string(subcorpus) + "\t" + std::string(file) + "\t" + layer + "\t" +
                        (codings->hasRoleData() ? "true" : "false") + "\t" +
                        toLower(document->language()) + "\n";

  std::optional<std::vector<Bound>> bounds = getSentenceBoundaries(subcorpus, file, project, error);
  if (!bounds) throw std::runtime_error(error);
  const std::optional<LayerSpec> layerSpec = project.getLayer(layer);
  if (!layerSpec || layerSpec->segType != "document") bounds = fixSegmentBounds(*bounds, *codings);
  listing += boundsLine(*bounds);

  for (Segment* segment : codings->getSegments()) listing += segmentLine(*segment);
  return listing;
}

std::string changeLayerScheme(ExtendedProject& project, const std::string& layer,
                              std::string_view change) {
  const std::vector<std::string> parts = split(change, "&");
  const std::string& op = parts.front();
  const std::vector<std::string> args(parts.begin() + 1, parts.end());

  // Only a layer of the project file has a scheme to edit; opening the scheme of any
  // other name would leave a stray scheme file behind.
  if (!project.getLayer(layer)) return "Error: no layer of name: " + layer;
  std::shared_ptr<EditableNetwork> network = project.getEditableNetwork(layer);
  if (network == nullptr) return "Error: " + project.lastError();

  // An edit that is carried into the stores is made only when every store of the layer
  // can be read: one that could not would keep the old names and lose the feature at
  // its next save.
  AnnotationManager manager(project);
  const bool carried = AnnotationManager::carriesIntoStores(op);
  if (carried) {
    if (std::optional<std::string> problem = manager.checkStores(layer, network)) {
      project.log(" - CHANGESCHEME refused:", *problem);
      return "Error: the scheme of layer " + layer + " was not changed, since " + *problem +
             ". Mend or remove that file, then make the change again.";
    }
  }
  const std::vector<std::string> namesBefore = network->currentFeatureNames();
  // The edit is recorded before the scheme changes, so that one cut short by a crash is
  // carried into the remaining stores before the project is used again.
  if (carried) {
    try {
      manager.recordSchemeEdit(layer, std::string(change), namesBefore);
    } catch (const FileError& e) {
      return "Error: the scheme of layer " + layer + " was not changed: " + e.what();
    }
  }
  const std::string result = network->changeScheme(op, args);
  if (startsWith(result, "Error")) {
    if (carried) manager.clearSchemeEdit(layer);
    return result;
  }

  if (carried) {
    // The stores are opened with the edited scheme, so that they decode and save by it.
    try {
      manager.handleSchemeChange(layer, network, op, args, namesBefore);
    } catch (...) {
      manager.clearSchemeEdit(layer);
      throw;
    }
    manager.clearSchemeEdit(layer);
  } else {
    project.log(" - CHANGESCHEME OP NOT HANDLED", op);
  }
  return result;
}

namespace {

// The other project of "compareProject": the project file named by `target`, or for
// "default" the first ".lv3" file (by name) in the project's Answers folder. In the
// hosted mode a named project file must lie in the user's own data folder, so that a
// request cannot read another user's codings. nullopt with the reason in `error`.
std::optional<std::string> comparisonTarget(ExtendedProject& project, const std::string& target,
                                            bool desktop, std::string& error) {
  namespace fs = std::filesystem;
  if (target == "default") {
    const fs::path answers = toPath(project.projectFolder()) / "Answers";
    std::vector<fs::path> found;
    std::error_code ec;
    if (fs::is_directory(answers, ec)) {
      for (const auto& entry : fs::directory_iterator(answers, ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == ".lv3") {
          found.push_back(entry.path());
        }
      }
    }
    if (found.empty()) {
      error = "no project file (.lv3) in the Answers folder of this project";
      return std::nullopt;
    }
    std::sort(found.begin(), found.end());
    return pathText(found.front());
  }
  std::error_code ec;
  const fs::path path = fs::weakly_canonical(toPath(target), ec);
  if (ec || path.extension() != ".lv3" || !fs::is_regular_file(path, ec)) {
    error = "no project file at: " + target;
    return std::nullopt;
  }
  if (!desktop) {
    const fs::path root = fs::weakly_canonical(toPath(project.dataFolder()), ec);
    const auto [rootEnd, pathIt] =
        std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    if (ec || rootEnd != root.end()) {
      error = "the project to compare with is not one of your projects: " + target;
      return std::nullopt;
    }
  }
  return pathText(path);
}

// "compareProject": the layer's codings of the document compared with those of another
// project. In the desktop mode the report is written to Results/ProjectComparison<subcorpus>
// -<file>-<layer>.html, opened, and the answer is "OK"; in the hosted mode the report is
// the answer. A comparison message (not a page) is the answer as it is.
std::string compareProject(ExtendedProject& project, const CommandArgs& args, bool desktop) {
  const std::string layer = args.require("layer");
  const std::string subcorpus = args.require("subjcorp");
  const std::string file = args.require("fname");
  const std::string target = args.require("target");
  if (!project.checkNames(subcorpus, file)) return "Error: " + project.lastError();
  if (!isSafeName(layer)) return "Error: not a layer name: " + layer;
  std::string error;
  const std::optional<std::string> otherFile = comparisonTarget(project, target, desktop, error);
  if (!otherFile) return "Error: " + error;
  ExtendedProject other(*otherFile, project.applicationFolder(), project.dataFolder(),
                        project.logFolder());
  const std::string report = compareCodings(project, other, subcorpus, file, layer);
  if (!startsWith(report, "<html") || !desktop) return report;
  const std::string results = project.projectFolder() + "/Results";
  std::filesystem::create_directories(toPath(results));
  const std::string path =
      results + "/ProjectComparison" + subcorpus + "-" + file + "-" + layer + ".html";
  replaceFile(path, report, path + ".tmp");
  showFile(path);
  return "OK";
}

}  // namespace

std::string getProjectData(ExtendedProject& project, const CommandArgs& args, bool desktop) {
  const std::string aspect = args.get("aspect");
  if (aspect == "annotations") {
    const DocumentArgs names = documentArgs(args);
    return getAnnotations(project, names.subcorpus, names.file, names.layer);
  }
  if (aspect == "tagAnnotations") return tagAnnotations(project, args);
  if (aspect == "streamData") return streamData(project, args);
  if (aspect == "getStats") return project.getStats(args.items());
  if (aspect == "getSearch") {
    SearchManager manager(project, &project, &project.getUdpipeManager());
    return manager.getSearchTable(args.get("query"));
  }
  if (aspect == "keywordDat") {
    KeywordEngine engine(project, &project, &project.getUdpipeManager());
    return engine.getExploreResults(args.items());
  }
  if (aspect == "compareProject") return compareProject(project, args, desktop);
  return "Error: unknown getdata request: " + aspect;
}

std::string sendProjectData(ExtendedProject& project, const CommandArgs& args) {
  const std::string aspect = args.get("aspect");
  if (aspect == "changeCodings") return changeCodings(project, args);
  if (aspect == "changeScheme") {
    const std::string& layer = args.require("layer");
    return changeLayerScheme(project, layer, args.require("change"));
  }
  if (aspect == "storeTextArchive") return project.storeTextArchive(args.items());
  if (aspect == "resegmentDocument") return resegmentDocument(project, args);
  return "Error: No such sendData command: " + aspect;
}

ExtendedProject& ProjectDataCommands::openedProject() {
  if (project() == nullptr) throw std::logic_error("no project is open");
  return *project();
}

std::string ProjectDataCommands::makeProjectArchive(const std::string& folder) {
  return lemvara::makeProjectArchive(openedProject().projectFolder(), folder);
}

std::string ProjectDataCommands::getData(const CommandArgs& args) {
  AnnotationManager(openedProject()).finishInterruptedEdits();
  return getProjectData(openedProject(), args, desktop_);
}

std::string ProjectDataCommands::sendData(const CommandArgs& args) {
  AnnotationManager(openedProject()).finishInterruptedEdits();
  return sendProjectData(openedProject(), args);
}

}  // namespace lemvara
