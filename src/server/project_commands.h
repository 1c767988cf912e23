// The project commands that the command handler answers at once: the project registry
// ("getprojectlist", "addnewproject", "addProject", "deleteProj", "openProject",
// "hideProj", "showProjFolder") and the "getData"/"sendData" aspects that only read or
// change small things (file metadata and text, the file and layer lists, a layer's
// scheme, adding texts, folders and layers, deleting layers, changing file aspects).
//
// Every command that carries `projectid` opens that project, and with `fid` resolves the
// file id, also when the command then goes on as a ticket: an id outside its list makes
// the command fail. Failures of a command are thrown as CommandFailure (and missing
// arguments as MissingArgument) for the command boundary to answer.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "server/command_args.h"
#include "server/user_manager.h"

namespace lemvara {

class Network;

// A command that cannot be carried out; the message says why.
class CommandFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProjectCommands {
 public:
  // Answers for the registry's user; log lines go to <logDir>/LOG.txt (none when empty).
  ProjectCommands(UserManager& users, std::string logDir);

  // The reply of a project command or an immediate aspect; nullopt when the command is
  // none of them and goes on to "checkTicket" or a ticket (its project and file id
  // having been opened and checked). Throws CommandFailure or MissingArgument.
  std::optional<std::string> answer(const std::string& command, const CommandArgs& args);

  // The "scheme" reply: "defmetadata", the layer and the root feature; each system's
  // line in the scheme's order; then "defgloss", the feature and its percent-encoded
  // gloss for each system feature that has one (the root's gloss is not sent).
  static std::string schemeReply(const Network& network, std::string_view layer);

 private:
  std::optional<std::string> answerRegistryCommand(const std::string& command,
                                                   const CommandArgs& args);
  std::optional<std::string> answerGetData(const std::string& aspect, const CommandArgs& args);
  std::optional<std::string> answerSendData(const std::string& aspect, const CommandArgs& args);

  // The path of the project at the request's `projectid`; throws when it is outside the list.
  std::string projectPath(const CommandArgs& args);
  // The metadata of the file at the request's `fid`; nullopt when it has none.
  std::optional<std::string> fileMetadata(const CommandArgs& args);

  // createLayer on the shared server: the resolved scheme path when it lies in the user's
  // folder or among the application's schemes; nullopt otherwise.
  std::optional<std::string> confinedScheme(const std::string& scheme) const;
  std::string createLayer(const CommandArgs& args);
  std::string deleteLayer(const CommandArgs& args);

  template <typename... Items>
  void log(const Items&... items) const;

  UserManager& users_;
  std::string logDir_;
  std::unique_ptr<ProjectManager> project_;
  std::optional<FileDetails> file_;
};

}  // namespace lemvara
