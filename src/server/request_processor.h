// The ticket runner. A RequestProcessor reads a ticket's request file, runs the command
// against the user's project and records the outcome: the result file first, then the
// state "Done" or "Error", so a poller that sees a final state always finds the whole
// result. Each ticket builds its own processor and shares nothing in memory with other
// tickets; tickets that change one project run one after another (ProjectLock).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/log.h"
#include "server/command_args.h"

namespace lemvara {

class RequestProcessor;

// The project work of a ticket. The processor opens the project, takes its lock and then
// calls these; an implementation holds the opened project for the one ticket it serves.
// Failures that are part of a command's answer are texts starting with "Error"; other
// failures are exceptions, which the processor turns into ticket errors.
class BackgroundCommands {
 public:
  virtual ~BackgroundCommands() = default;

  // "storeProject" (hosted): unpacks the uploaded project archive (`name`, `data`) into
  // the user's projects. False with lastError() when the registry refuses it.
  virtual bool storeUploadedProject(const CommandArgs& args) = 0;
  virtual std::string lastError() const = 0;

  // Opens the project at the id of the user's project list; throws when the id names no
  // project.
  virtual void openProject(const std::string& projectId) = 0;
  // The opened project's folder; "" while no project is open.
  virtual std::string projectFolder() const = 0;
  // "archiveProject": packs the opened project into a zip archive in the folder; the
  // archive's file name. Throws on failure.
  virtual std::string makeProjectArchive(const std::string& folder) = 0;
  // "layer2xml": exports the layer of the opened project as XML files into the zip
  // archive at the path. Throws on failure.
  virtual void exportLayer(const std::string& layer, const std::string& archivePath) = 0;
  // The "getData" and "sendData" aspects that run as tickets; the result text.
  virtual std::string getData(const CommandArgs& args) = 0;
  virtual std::string sendData(const CommandArgs& args) = 0;
};

using BackgroundCommandsFactory =
    std::function<std::unique_ptr<BackgroundCommands>(const RequestProcessor& parent)>;

class ExtendedProject;
class UserManager;

// The background commands over the user's project registry (UserManager, made from the
// processor): projects are opened by id as ExtendedProjects and uploads are unpacked by
// the registry, project archives are packed and layers exported as XML. The getData and
// sendData aspects themselves live in ProjectDataCommands, which derives from this class.
class RegistryCommands : public BackgroundCommands {
 public:
  explicit RegistryCommands(const RequestProcessor& parent);
  ~RegistryCommands() override;

  bool storeUploadedProject(const CommandArgs& args) override;
  std::string lastError() const override;
  // Throws with the registry's message when the id names no project.
  void openProject(const std::string& projectId) override;
  std::string projectFolder() const override;
  std::string makeProjectArchive(const std::string& folder) override;
  void exportLayer(const std::string& layer, const std::string& archivePath) override;
  std::string getData(const CommandArgs& args) override;
  std::string sendData(const CommandArgs& args) override;

 protected:
  UserManager& users() { return *users_; }
  // The project opened by openProject; nullptr before.
  ExtendedProject* project() { return project_.get(); }

 private:
  std::unique_ptr<UserManager> users_;
  std::unique_ptr<ExtendedProject> project_;
};

// The background commands of this build: ProjectDataCommands (server/background_commands.h)
// for the processor.
std::unique_ptr<BackgroundCommands> makeBackgroundCommands(const RequestProcessor& parent);

// True when a ticket may change its project's files, which includes building a layer's
// codings store on first access; such tickets hold the project's lock exclusively. Only
// the project-wide reads ("getData" with "getSearch", "getStats", "keywordDat", and
// "archiveProject") share it.
bool ticketChangesProject(std::string_view command, std::string_view aspect);

class RequestProcessor {
 public:
  // `dataDir` is the desktop data folder; without one the processor is hosted and its
  // data folder is the storage root's Users folder, then the user's folder under it once
  // the request is read. The factory makes the commands (makeBackgroundCommands when
  // empty).
  RequestProcessor(std::string appDir, std::optional<std::string> dataDir,
                   BackgroundCommandsFactory factory = nullptr);

  // Reads <data folder>/_TICKETS/<ticket>.request. A missing file is reported as the
  // ticket's error "no request file for REQUESTID: <ticket>"; a file that cannot be read
  // or parsed as "Read Error: <failure>". False when the ticket has ended that way.
  bool readRequest(const std::string& ticket, const std::string& user);

  // Runs the request read by readRequest and records its result and final state.
  void processRequest();

  // The ticket's files. Each throws FileError when it cannot write.
  void updateState(std::string_view state);
  void saveResult(std::string_view result);
  // Result "Error: " + message, then state "Error".
  void reportError(std::string_view message);
  // Result text, then state "Done".
  void reportResult(std::string_view text);

  // Appends one line to LOG.txt in the log folder: "    - RP: " and each item followed by
  // one space. Failures are ignored.
  template <typename... Items>
  void log(const Items&... items) const {
    if (!logDir_.empty()) {
      appendToFile(logDir_ + "/LOG.txt", "    - RP: " + logLine(items...) + "\n");
    }
  }

  bool standalone() const { return standalone_; }
  const std::string& appDir() const { return appDir_; }
  const std::string& dataDir() const { return dataDir_; }
  const std::string& logDir() const { return logDir_; }
  // The user's folder in the hosted mode ("" in the desktop mode).
  const std::string& userDir() const { return userDir_; }
  const std::string& ticket() const { return ticket_; }
  // The request's user with "@" made "_".
  const std::string& user() const { return user_; }
  const CommandArgs& request() const { return request_; }

 private:
  void setUser(const std::string& user);
  void runRequest(BackgroundCommands& commands);
  void storeProject(BackgroundCommands& commands);
  void archiveProject(BackgroundCommands& commands);
  void layer2xml(BackgroundCommands& commands);
  // Runs "getData" or "sendData" under the project's lock and reports its result.
  void runAspect(BackgroundCommands& commands, const std::string& command);
  // Reports a command's result text: one starting with "Error" ends the ticket in error.
  void reportCommandResult(const std::string& result);

  bool standalone_;
  std::string appDir_;
  std::string dataDir_;
  std::string usersRoot_;
  std::string logDir_;
  std::string userDir_;
  std::string ticket_;
  std::string user_;
  CommandArgs request_;
  BackgroundCommandsFactory factory_;
};

// Runs one ticket: makes the processor, reads the request and runs it. Every failure of
// the command ends as the ticket's error ("Execution Error: " for one that escapes the
// command); throws only when even that cannot be recorded. The application folder, when
// empty, is the folder of the running program; one named "Server" is replaced by its
// parent.
void processRequest(const std::string& ticket, const std::string& user, std::string appDir,
                    const std::optional<std::string>& dataDir,
                    const BackgroundCommandsFactory& factory = nullptr);

// processRequest for a ticket thread or process: never throws. A failure that cannot be
// recorded as the ticket's error goes to the developer log as "LAUNCH of processTicket
// failed: ".
void processTicket(const std::string& ticket, const std::string& user, const std::string& appDir,
                   const std::optional<std::string>& dataDir,
                   const BackgroundCommandsFactory& factory = nullptr) noexcept;

}  // namespace lemvara
