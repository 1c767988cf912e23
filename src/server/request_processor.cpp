#include "server/request_processor.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <typeinfo>

#include "core/encoding.h"
#include "core/files.h"
#include "core/settings.h"
#include "core/text.h"
#include "server/background_commands.h"
#include "server/data_folder.h"
#include "server/project_lock.h"
#include "server/tickets.h"
#include "server/user_manager.h"
#include "services/codings_exporter.h"
#include "services/extended_project.h"

namespace lemvara {

namespace {

// The folder that holds a path's last component.
std::string parentFolder(const std::string& path) {
  return pathText(toPath(path).parent_path());
}

std::string unavailableAspect(const CommandArgs& args) {
  return "Error: the aspect " + args.get("aspect") + " is not available in this version of Lemvara";
}

// How long an archive stays in a user's temporary folder for download.
constexpr std::chrono::hours kArchiveKeepTime{24};

// Makes the folder for its owner alone (0700), or makes an existing one so.
void makePrivateFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directory(toPath(folder), ec);
  if (ec || !isFolder(folder)) {
    throw FileError("cannot create the folder " + folder +
                    (ec ? ": " + ec.message() : std::string()));
  }
  fs::permissions(toPath(folder), fs::perms::owner_all, fs::perm_options::replace);
}

// The folder of a hosted ticket's archive: "<user folder>/temp/<ticket>", the user's own
// temporary folder and the ticket's, both for the user alone, so that no archive of one
// user is readable by another or replaced by another ticket's. What earlier tickets left
// there more than a day ago is removed first; a folder of the same ticket number (the
// numbering started again) is emptied.
std::string ticketArchiveFolder(const std::string& userDir, const std::string& ticket) {
  const std::string temp = userDir + "/temp";
  makePrivateFolder(temp);
  const auto cutoff = fs::file_time_type::clock::now() - kArchiveKeepTime;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(toPath(temp), ec)) {
    std::error_code timeError;
    const auto written = fs::last_write_time(entry.path(), timeError);
    if (!timeError && written < cutoff) fs::remove_all(entry.path(), timeError);
  }
  const std::string folder = temp + "/" + ticket;
  fs::remove_all(toPath(folder), ec);
  makePrivateFolder(folder);
  return folder;
}

// An archive made for download is readable and writable by its owner alone.
void makePrivateFile(const std::string& path) {
  fs::permissions(toPath(path), fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
}

UserContext contextOf(const RequestProcessor& parent) {
  UserContext context;
  context.standalone = parent.standalone();
  context.dataDir = parent.dataDir();
  context.userDir = parent.userDir();
  context.appDir = parent.appDir();
  context.logDir = parent.logDir();
  context.user = parent.user();
  return context;
}

}  // namespace

RegistryCommands::RegistryCommands(const RequestProcessor& parent)
    : users_(std::make_unique<UserManager>(contextOf(parent))) {}

RegistryCommands::~RegistryCommands() = default;

bool RegistryCommands::storeUploadedProject(const CommandArgs& args) {
  return users_->storeUploadedProject(args.require("name"), args.require("data"));
}

std::string RegistryCommands::lastError() const {
  return users_->lastError();
}

void RegistryCommands::openProject(const std::string& projectId) {
  project_ = users_->getExtendedProjectFromID(projectId);
  if (!project_) throw std::runtime_error(users_->lastError());
}

std::string RegistryCommands::projectFolder() const {
  return project_ ? project_->projectFolder() : "";
}

std::string RegistryCommands::makeProjectArchive(const std::string&) {
  throw std::runtime_error("project archives are not available in this version of Lemvara");
}

void RegistryCommands::exportLayer(const std::string& layer, const std::string& archivePath) {
  if (!project_) throw std::runtime_error("no project is open");
  CodingsExporter exporter(*project_);
  if (!exporter.exportAllFiles(layer, archivePath, "xml")) {
    throw std::runtime_error(exporter.error());
  }
}

std::string RegistryCommands::getData(const CommandArgs& args) {
  return unavailableAspect(args);
}

std::string RegistryCommands::sendData(const CommandArgs& args) {
  return unavailableAspect(args);
}

std::unique_ptr<BackgroundCommands> makeBackgroundCommands(const RequestProcessor& parent) {
  return std::make_unique<ProjectDataCommands>(parent);
}

bool ticketChangesProject(std::string_view command, std::string_view aspect) {
  if (command == "archiveProject") return false;
  if (command == "getData") {
    return aspect != "getSearch" && aspect != "getStats" && aspect != "keywordDat";
  }
  return true;
}

RequestProcessor::RequestProcessor(std::string appDir, std::optional<std::string> dataDir,
                                   BackgroundCommandsFactory factory)
    : standalone_(dataDir.has_value()),
      appDir_(std::move(appDir)),
      usersRoot_(settings::storageRoot() + "/Users"),
      factory_(factory ? std::move(factory) : BackgroundCommandsFactory(makeBackgroundCommands)) {
  dataDir_ = standalone_ ? *dataDir : usersRoot_;
  logDir_ = standalone_ ? dataDir_ : "";
}

void RequestProcessor::setUser(const std::string& user) {
  user_ = replaceAll(user, "@", "_");
  if (standalone_) return;
  // The user names a folder under the storage root: one path component only.
  if (!isSafeName(user_)) throw std::invalid_argument("invalid user name: " + user);
  userDir_ = usersRoot_ + "/" + user_;
  dataDir_ = userDir_;
  logDir_ = userDir_;
}

bool RequestProcessor::readRequest(const std::string& ticket, const std::string& user) {
  if (!isTicket(ticket)) throw std::invalid_argument("invalid ticket: " + ticket);
  ticket_ = ticket;
  setUser(user);
  log(" RP: " + now() + " Received request: " + ticket + ", for user: " + user);
  const std::string path = ticketFile(dataDir_, ticket_, ".request");
  if (!exists(path)) {
    reportError("no request file for REQUESTID: " + ticket_ + "\n");
    return false;
  }
  try {
    // Decoded from the mapped file: the request's text is not copied before its values are.
    const MappedFile file(path);
    if (!isValidUtf8(file.bytes())) throw EncodingError(path + ": bytes are not valid utf-8");
    request_ = decodeRequest(file.bytes());
  } catch (const std::exception& e) {
    reportError(std::string("Read Error: ") + e.what());
    return false;
  }
  return true;
}

void RequestProcessor::updateState(std::string_view state) {
  write(ticketFile(dataDir_, ticket_, ".state"), state);
}

void RequestProcessor::saveResult(std::string_view result) {
  write(ticketFile(dataDir_, ticket_, ".result"), result);
}

void RequestProcessor::reportError(std::string_view message) {
  saveResult("Error: " + std::string(message));
  updateState("Error");
}

void RequestProcessor::reportResult(std::string_view text) {
  log("Save result");
  saveResult(text);
  log("update State Done");
  updateState("Done");
}

void RequestProcessor::reportCommandResult(const std::string& result) {
  if (startsWith(result, "Error")) {
    // Saved as it stands: "Error: x" is the error x, and an "Error" without the colon and
    // space is kept whole rather than cut into.
    saveResult(result);
    updateState("Error");
  } else {
    reportResult(result);
  }
}

void RequestProcessor::processRequest() {
  const std::string user = replaceAll(request_.get("user"), "@", "_");
  if (standalone_) {
    user_ = user;
  } else if (user != user_) {
    // The ticket's files are in the folder of the user it was started for.
    throw std::runtime_error("the request is not one of user " + user_);
  }
  std::unique_ptr<BackgroundCommands> commands = factory_(*this);
  if (!commands) throw std::logic_error("no background commands for the ticket");
  runRequest(*commands);
}

void RequestProcessor::runRequest(BackgroundCommands& commands) {
  const std::string command = request_.get("cmd");
  log(" RP: " + now() + ": Cmd: " + command);
  if (command == "storeProject") return storeProject(commands);
  if (command == "archiveProject") return archiveProject(commands);
  if (command == "layer2xml") return layer2xml(commands);

  const std::string* projectId = request_.find("projectid");
  if (!projectId) return reportError("No Project id for cmd: " + command);
  if (command != "getData" && command != "sendData") {
    return reportError("Unknown command: " + command);
  }
  commands.openProject(*projectId);
  runAspect(commands, command);
}

void RequestProcessor::storeProject(BackgroundCommands& commands) {
  // Uploads land in the user's projects folder, which only the hosted server has.
  if (standalone_)
    return reportError("the command storeProject is only available on the hosted server");
  try {
    if (!commands.storeUploadedProject(request_)) return reportError(commands.lastError());
  } catch (const std::exception& e) {
    log("> " + std::string(e.what()));
    return reportError(std::string("Some problem uploading project: ") + e.what());
  }
  reportResult("Success");
}

void RequestProcessor::archiveProject(BackgroundCommands& commands) {
  // Archives go to the hosted server's temporary folder for download.
  if (standalone_) {
    return reportError("the command archiveProject is only available on the hosted server");
  }
  std::string name;
  try {
    commands.openProject(request_.require("projectid"));
    const std::string temp = ticketArchiveFolder(userDir_, ticket_);
    std::optional<ProjectLock> lock;
    if (std::string folder = commands.projectFolder(); !folder.empty()) {
      lock.emplace(folder, ProjectLock::Mode::kShared);
    }
    name = commands.makeProjectArchive(temp);
    makePrivateFile(temp + "/" + name);
    // Hosted replies name files by their path inside the user's own folder, which is
    // what "fileText" reads them back by.
    name = "temp/" + ticket_ + "/" + name;
  } catch (const std::exception& e) {
    log("ERROR:", e.what());
    return reportError(std::string("Problem making project archive: ") + e.what());
  }
  reportResult(name);
}

void RequestProcessor::layer2xml(BackgroundCommands& commands) {
  std::string archive;
  try {
    const std::string& layer = request_.require("layer");
    // The layer names the archive: one path component only.
    if (!isSafeName(layer)) throw std::invalid_argument("invalid layer name: " + layer);
    commands.openProject(request_.require("projectid"));
    const std::string folder = commands.projectFolder();
    std::error_code ec;
    if (standalone_) {
      if (folder.empty()) throw std::runtime_error("no project is open");
      const std::string results = folder + "/Results";
      fs::create_directory(toPath(results), ec);
      archive = results + "/" + layer + "-XML.zip";
    } else {
      archive = ticketArchiveFolder(userDir_, ticket_) + "/" + layer + ".zip";
    }
    std::optional<ProjectLock> lock;
    if (!folder.empty()) lock.emplace(folder, ProjectLock::Mode::kExclusive);
    commands.exportLayer(layer, archive);
    if (!standalone_) makePrivateFile(archive);
  } catch (const std::exception& e) {
    return reportError(std::string("Problem storing layer as XML: ") + e.what());
  }
  // On the hosted server the path inside the user's own folder, as "archiveProject" gives it.
  reportResult(standalone_ ? archive : "temp/" + ticket_ + "/" + request_.get("layer") + ".zip");
}

void RequestProcessor::runAspect(BackgroundCommands& commands, const std::string& command) {
  const std::string aspect = request_.get("aspect");
  if (command == "getData") log("  - ASPECT: " + aspect);
  std::string result;
  try {
    std::optional<ProjectLock> lock;
    if (std::string folder = commands.projectFolder(); !folder.empty()) {
      lock.emplace(folder, ticketChangesProject(command, aspect) ? ProjectLock::Mode::kExclusive
                                                                 : ProjectLock::Mode::kShared);
    }
    result = command == "getData" ? commands.getData(request_) : commands.sendData(request_);
  } catch (const std::exception& e) {
    log("ERROR: " + std::string(e.what()));
    return reportError("some problem with " + command + ": " + e.what());
  }
  try {
    reportCommandResult(result);
  } catch (const std::exception& e) {
    reportError("some problem with " + command + " 2: " + e.what());
  }
}

void processRequest(const std::string& ticket, const std::string& user, std::string appDir,
                    const std::optional<std::string>& dataDir,
                    const BackgroundCommandsFactory& factory) {
  if (appDir.empty()) appDir = applicationFolder();
  if (toPath(appDir).filename() == "Server") appDir = parentFolder(appDir);
  RequestProcessor processor(appDir, dataDir, factory);
  try {
    if (!processor.readRequest(ticket, user)) return;
  } catch (const std::invalid_argument&) {
    throw;  // no ticket files can be named for it
  } catch (const std::exception& e) {
    return processor.reportError(std::string("Read Error: ") + e.what());
  }
  try {
    processor.processRequest();
  } catch (const std::exception& e) {
    processor.reportError(std::string("Execution Error: ") + e.what());
  } catch (...) {
    processor.reportError("Execution Error: unknown failure");
  }
}

void processTicket(const std::string& ticket, const std::string& user, const std::string& appDir,
                   const std::optional<std::string>& dataDir,
                   const BackgroundCommandsFactory& factory) noexcept {
  try {
    processRequest(ticket, user, appDir, dataDir, factory);
  } catch (const std::exception& e) {
    log1("LAUNCH of processTicket failed: " + std::string(e.what()) + " (" + typeid(e).name() +
         ")");
  } catch (...) {
    log1("LAUNCH of processTicket failed: unknown failure");
  }
}

}  // namespace lemvara
