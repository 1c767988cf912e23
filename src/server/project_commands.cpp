/*
 * ProjectCommands answers the project registry commands through UserManager and the "getData" and
 * "sendData" aspects against an open project, and gives nullopt for anything it does not answer so
 * the caller can pass it on. answer is the entry point: it opens the project named by "projectid"
 * into project_, and the file named by "fid" into file_, before the getData and sendData paths
 * read them. Shared-server confinement comes from users_.context(): on the desktop paths are taken
 * as given, on the shared server they must resolve inside the user's folder. Failures either throw
 * CommandFailure or MissingArgument, or come back as reply text starting with "Error".
 */
#include "server/project_commands.h"

#include <array>

#include "core/files.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/text.h"
#include "scheme/network.h"
#include "scheme/system.h"
#include "server/user_paths.h"
#include "store/layer_manager.h"

namespace lemvara {

namespace {

// The commands answered from the registry alone; answerRegistryCommand handles each of these seven
// names.
constexpr std::array<std::string_view, 7> kRegistryCommands = {
    "getprojectlist", "addnewproject", "addProject",    "deleteProj",
    "openProject",    "hideProj",      "showProjFolder"};

bool isRegistryCommand(std::string_view command) {
  for (std::string_view name : kRegistryCommands) {
    if (name == command) return true;
  }
  return false;
}

std::string folderOf(const std::string& projectFile) {
  // The folder holding the project file, e.g. "/data/Study/study.x" gives "/data/Study".
  return pathText(toPath(projectFile).parent_path());
}

// Removes what processes killed mid-write left behind in the project: temporary files
// beside the project file and in the project's own folders. Only those folders are
// searched in depth, since the project file may lie in a folder that holds far more.
void removeStaleProjectTemporaries(const std::string& projectFolder) {
  // The project folder is swept without descending (false); only the named subfolders are swept in
  // depth (true).
  removeStaleTemporaryFiles(projectFolder, false);
  for (const char* own : {"/Corpus", "/Schemes", "/Annotations", "/Answers"}) {
    removeStaleTemporaryFiles(projectFolder + own, true);
  }
}

// Whether the project folder has an Answers folder holding a ".lv3" file.
bool hasAnswerProject(const std::string& projectFolder) {
  std::error_code ec;
  // A missing or unreadable Answers folder sets ec and ends the loop, giving false.
  for (fs::directory_iterator it(toPath(projectFolder + "/Answers"), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code typeError;
    // ".LV3" counts too; the type check has its own error code so an entry that cannot be checked
    // is skipped instead of stopping the scan.
    if (toLower(pathText(it->path().extension())) == ".lv3" && it->is_regular_file(typeError)) {
      return true;
    }
  }
  return false;
}

// The tab-separated fields of a metadata text, its line ends dropped.
std::vector<std::string> metadataFields(std::string text) {
  // CR and LF are removed anywhere in the text, so "en\tutf-8\r\n" splits into "en" and "utf-8".
  std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
  return split(text, "\t");
}

}  // namespace

ProjectCommands::ProjectCommands(UserManager& users, std::string logDir)
    : users_(users), logDir_(std::move(logDir)) {}

template <typename... Items>
void ProjectCommands::log(const Items&... items) const {
  // An empty log folder turns logging off.
  if (!logDir_.empty()) logTo(logDir_, items...);
}

std::optional<std::string> ProjectCommands::answer(const std::string& command,
                                                   const CommandArgs& args) {
  // Registry commands are dispatched before any project is opened; those that need a project
  // resolve its path with projectPath instead.
  if (isRegistryCommand(command)) return answerRegistryCommand(command, args);

  const bool data = command == "getData" || command == "sendData";
  const std::string aspect = args.get("aspect");
  if (data) log("    --aspect: " + aspect);

  // Every command that names a project opens it, and resolves its file id, before it is
  // answered here or passed on as a ticket.
  if (const std::string* id = args.find("projectid")) {
    // project_ is replaced by each command that names a project; file_ is resolved only when an
    // fid comes with the projectid.
    project_ = users_.getProjectFromID(*id);
    if (!project_) throw CommandFailure(users_.lastError());
    if (const std::string* fid = args.find("fid")) {
      file_ = project_->getFileDetails(*fid);
      if (!file_) throw CommandFailure(project_->lastError());
    }
  }

  if (command == "getData") return answerGetData(aspect, args);
  if (command == "sendData") return answerSendData(aspect, args);
  // Any other command, or an aspect outside the lists below, is left to the caller.
  return std::nullopt;
}

// ---- The registry

std::string ProjectCommands::projectPath(const CommandArgs& args) {
  std::optional<std::string> path = users_.getProjectPath(args.require("projectid"));
  // A project id the registry cannot resolve is thrown as CommandFailure with the registry's own
  // error text.
  if (!path) throw CommandFailure(users_.lastError());
  return *path;
}

std::optional<std::string> ProjectCommands::answerRegistryCommand(const std::string& command,
                                                                  const CommandArgs& args) {
  if (command == "getprojectlist") {
    const std::vector<std::string> names = users_.getProjectNames();
    // The names are logged joined by "/" but returned one per line.
    log("GetprojectList returns " + join(names, "/"));
    return join(names, "\n");
  }
  if (command == "addnewproject") {
    const std::string* folder = args.find("folder");
    // Without a "folder" argument the registry is given nullopt.
    return users_.addNewProject(args.require("name"),
                                folder ? std::optional<std::string>(*folder) : std::nullopt);
  }
  if (command == "addProject") {
    std::string path = args.require("projfile");
    const UserContext& context = users_.context();
    if (!context.standalone) {
      // On the shared server a user registers only projects inside their own folder; the
      // list keeps the resolved path. Checked first, so that the reply tells nothing of
      // files elsewhere.
      std::optional<std::string> inside = resolveInside(path, context.userDir);
      if (!inside) return "Error: the project file '" + path + "' is not in your own folder.";
      if (!exists(*inside)) return "Error: there is no project file at '" + path + "'.";
      path = *inside;
    }
    // Only a project is listed: a list entry is what "deleteProj" later deletes.
    std::optional<std::string> projectFile = users_.projectFileAt(path);
    if (!projectFile) return "Error: " + users_.lastError();
    // Registering a project is done by making it the last project.
    if (!users_.setAsLastProject(*projectFile)) return "Error: " + users_.lastError();
    return "Success";
  }
  if (command == "deleteProj") {
    if (!users_.deleteProject(projectPath(args))) return "Error: " + users_.lastError();
    return "Success";
  }
  if (command == "openProject") {
    const std::string project = projectPath(args);
    if (!users_.setAsLastProject(project)) return "Error: " + users_.lastError();
    // Leftover temporary files are swept from the project file's folder each time a project is
    // opened.
    removeStaleProjectTemporaries(folderOf(project));
    return "Success";
  }
  if (command == "hideProj") {
    // hideProj takes the project id itself, not the resolved path.
    if (!users_.hideProject(args.require("projectid"))) return "ERROR: " + users_.lastError();
    return "Success";
  }
  if (command == "showProjFolder") {
    // The file browser would open on the server, not in front of the user.
    if (!users_.context().standalone) {
      return std::string("Error: the command showProjFolder is only available on the desktop");
    }
    const std::string folder = folderOf(projectPath(args));
    if (!showFolder(folder)) {
      return "Error: the folder '" + folder + "' could not be opened in the file browser.";
    }
    return "Success";
  }
  // Reached only for a name outside the seven registry commands.
  return std::nullopt;
}

// ---- getData

std::optional<std::string> ProjectCommands::fileMetadata(const CommandArgs& args) {
  // Called only to check that "fid" was sent; the file itself was resolved into file_ by answer.
  args.require("fid");
  std::optional<std::string> metadata = project_->getMetadata(file_->subcorpus, file_->file);
  return metadata;
}

std::optional<std::string> ProjectCommands::answerGetData(const std::string& aspect,
                                                          const CommandArgs& args) {
  // The ten aspects answered here; any other gives nullopt.
  static constexpr std::array<std::string_view, 10> kAspects = {
      "projName", "filelanguage", "fileencoding", "filefont", "filetext",
      "filelist", "layerlist",    "layerdat",     "scheme",   "isanswerfolder"};
  if (std::find(kAspects.begin(), kAspects.end(), aspect) == kAspects.end()) return std::nullopt;
  // Thrown when no project has been opened for this handler.
  if (!project_) throw MissingArgument("projectid");
  ProjectManager& project = *project_;

  // The last component of the project folder, e.g. "/data/Study" gives "Study".
  if (aspect == "projName") return pathText(toPath(project.projectFolder()).filename());
  if (aspect == "filelanguage" || aspect == "fileencoding") {
    std::optional<std::string> metadata = fileMetadata(args);
    if (!metadata) {
      throw CommandFailure("The text " + file_->subcorpus + "/" + file_->file +
                           " has no metadata: it is not incorporated.");
    }
    const std::vector<std::string> fields = metadataFields(*metadata);
    // Field 0 is the language, field 1 the encoding; from "en\tutf-8" filelanguage gives "en", and
    // a missing field gives "".
    const std::size_t index = aspect == "filelanguage" ? 0 : 1;
    return index < fields.size() ? fields[index] : std::string();
  }
  if (aspect == "filefont") {
    std::optional<std::string> metadata = fileMetadata(args);
    // A file without metadata gets "Arial\t12"; otherwise fields 2 onward are the font, e.g.
    // "en\tutf-8\tTimes\t14" gives "Times\t14", and fewer than three fields give "".
    if (!metadata) return std::string("Arial\t12");
    std::vector<std::string> fields = metadataFields(*metadata);
    if (fields.size() <= 2) return std::string();
    return join(std::vector<std::string>(fields.begin() + 2, fields.end()), "\t");
  }
  if (aspect == "filetext") {
    std::optional<std::string> text =
        project.getDocumentText(args.require("subcorp"), args.require("fname"));
    if (!text) throw CommandFailure(project.lastError());
    return text;
  }
  if (aspect == "filelist") return project.getProjectFileInfo();
  if (aspect == "layerlist") return project.getLayerData();
  if (aspect == "layerdat") return project.getSingleLayerData(args.require("layer"));
  if (aspect == "scheme") {
    const std::string& layer = args.require("layer");
    std::unique_ptr<Network> network = project.getNetwork(layer);
    if (!network) throw CommandFailure(project.lastError());
    return schemeReply(*network, layer);
  }
  // Only "isanswerfolder" is left at this point.
  return std::string(hasAnswerProject(project.projectFolder()) ? "yes" : "no");
}

std::string ProjectCommands::schemeReply(const Network& network, std::string_view layer) {
  // A network without a root gives an empty root field, e.g. layer "L" with root "R" gives
  // "defmetadata\tL\tR\n".
  const std::string root = network.root() ? network.root()->name : std::string();
  std::string reply = "defmetadata\t" + std::string(layer) + "\t" + root + "\n";
  // Every system's text comes before any gloss line, and only features with a non-empty gloss get
  // one, its text percent-encoded.
  for (const System* system : network.systems()) reply += system->toText();
  for (const System* system : network.systems()) {
    for (const Feature* feature : system->features) {
      if (feature->gloss.empty()) continue;
      reply += "defgloss\t" + feature->name + "\t" + percentEncode(feature->gloss) + "\n";
    }
  }
  return reply;
}

// ---- sendData

std::optional<std::string> ProjectCommands::answerSendData(const std::string& aspect,
                                                           const CommandArgs& args) {
  // Five aspects; "changeFileAspect" is answered by the last line, with every argument passed on.
  static constexpr std::array<std::string_view, 5> kAspects = {
      "addFile", "createLayer", "deleteLayer", "addFolder", "changeFileAspect"};
  if (std::find(kAspects.begin(), kAspects.end(), aspect) == kAspects.end()) return std::nullopt;
  if (!project_) throw MissingArgument("projectid");
  ProjectManager& project = *project_;

  if (aspect == "addFile") {
    return project.addFile(args.require("subcorp"), args.require("fname"), args.require("text"),
                           args.require("lang"));
  }
  if (aspect == "createLayer") return createLayer(args);
  if (aspect == "deleteLayer") return deleteLayer(args);
  if (aspect == "addFolder") {
    const std::string& folder = args.require("folder");
    const UserContext& context = users_.context();
    // On the desktop the folder is used as given.
    if (context.standalone) return project.addFolderToCorpus(folder);
    // On the shared server only texts of folders inside the user's own folder can be
    // added (not of the folder itself, which holds the account's files).
    std::optional<std::string> inside = resolveInside(folder, context.userDir);
    if (!inside) return "Error: the folder '" + folder + "' is not in your own folder.";
    return project.addFolderToCorpus(*inside);
  }
  return project.changeFileAspect(args.items());
}

std::optional<std::string> ProjectCommands::confinedScheme(const std::string& scheme) const {
  const UserContext& context = users_.context();
  // A scheme inside the user's folder is taken first; otherwise it must resolve within the
  // application's Resources/Schemes.
  if (std::optional<std::string> own = resolveInside(scheme, context.userDir)) return own;
  return resolveInside(scheme, context.appDir + "/Resources/Schemes", false, context.userDir);
}

std::string ProjectCommands::createLayer(const CommandArgs& args) {
  std::string failure;
  // A copy, so that scheme values can be replaced by their resolved paths before LayerManager sees
  // them.
  FormArgs items = args.items();
  if (!users_.context().standalone) {
    // On the shared server a scheme is copied only from the user's own folder or from the
    // schemes that come with the application.
    for (auto& [key, value] : items) {
      // Blank scheme values are left unchanged and not checked.
      if (key != "scheme" || trim(value).empty()) continue;
      std::optional<std::string> inside = confinedScheme(value);
      if (!inside) {
        failure = "the scheme file '" + value + "' is not in your own folder";
        log("ERROR: Problem in createLayer: " + failure);
        return "Error: Problem in createLayer: " + failure;
      }
      value = *inside;
    }
  }
  try {
    // A LayerManager is built for each call; a false result and a thrown exception both end in the
    // same logged error reply.
    LayerManager layers(project_->projectFile(), project_->applicationFolder());
    if (layers.createNewLayer(items)) return "Success";
    failure = layers.lastError();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  log("ERROR: Problem in createLayer: " + failure);
  return "Error: Problem in createLayer: " + failure;
}

std::string ProjectCommands::deleteLayer(const CommandArgs& args) {
  const std::string& layer = args.require("layer");
  std::string failure;
  try {
    LayerManager layers(project_->projectFile(), project_->applicationFolder());
    if (layers.deleteLayer(layer)) return "Success";
    failure = layers.lastError();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The log line is built from three items; the reply names the layer as well.
  log("ERROR:", "Failed deleting layer:", failure);
  return "Error: Problem deleting: " + layer + " : " + failure;
}

}  // namespace lemvara
