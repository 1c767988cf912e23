// The project registry of one user: which projects the user has and in what order. It
// keeps the recent-projects list Recent.txt in the data folder, turns a project id (a
// position in the project list) into a project, makes new projects on disk, hides and
// deletes projects, puts a project group first, and, on the hosted server, unpacks
// projects uploaded as zip archives.
//
// Recent.txt holds one path per line, each ended by a line feed (an empty list is a
// single line feed); the first line is the most recent project. A line names a project
// file (".lv3") or a project folder. The desktop project list is the recent list; the
// hosted one is the recent list followed by every <user folder>/Projects/<folder>/*.lv3
// not already in it. A project's name is the name of the folder that holds its file.
//
// A UserManager is made per command from its parent (the command handler or the ticket
// runner) and holds no state beyond what is on disk. Operations that can fail return a
// value that says so and leave the message in lastError().
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/extended_project.h"
#include "store/project_manager.h"

namespace lemvara {

// What the registry takes from its parent.
struct UserContext {
  bool standalone = true;  // the desktop mode
  std::string dataDir;     // where Recent.txt lives: the user's folder on the hosted server
  std::string userDir;     // the user's folder (hosted server; empty on the desktop)
  std::string appDir;      // the application folder
  std::string logDir;      // where the projects opened here log
  std::string user;        // the current user
};

class UserManager {
 public:
  explicit UserManager(UserContext context);

  const UserContext& context() const { return context_; }
  // The message of the last failed operation; empty until one fails.
  const std::string& lastError() const { return lastError_; }

  // ---- The project list

  // Recent.txt read anew: each line trimmed; blank lines and lines naming nothing that
  // exists are skipped; a folder is replaced by its first ".lv3" file (in name order),
  // or stays as it is when it holds none. Empty when there is no Recent.txt.
  std::vector<std::string> getRecentProjects() const;
  // The project list of the mode (see above); project ids index it.
  std::vector<std::string> getProjectPaths() const;
  // The name of the folder that holds each entry, in project-list order.
  std::vector<std::string> getProjectNames() const;

  // The project file at a decimal project id; nullopt, with lastError(), for an id that
  // is not a number or lies outside the project list.
  std::optional<std::string> getProjectPath(std::string_view id);
  // The project at a decimal project id, opened with the application folder, the data
  // folder and the log folder; nullptr, with lastError(), as for getProjectPath and for a
  // folder entry that holds no project file.
  std::unique_ptr<ProjectManager> getProjectFromID(std::string_view id);
  // The same project as an ExtendedProject, for the ticket runner.
  std::unique_ptr<ExtendedProject> getExtendedProjectFromID(std::string_view id);

  // ---- Changing the recent list

  // Makes the path the first entry of Recent.txt: the recent list as read above, without
  // an earlier entry equal to the path, with the path in front. False, with lastError(),
  // for a path that cannot stand as one line (empty, or holding a line end).
  bool setAsLastProject(const std::string& path);
  // Puts the ".lv3" files directly inside a project group's folder (extension compared
  // in lower case), sorted by name, at the front of Recent.txt in that order; entries
  // already in the list move. Nothing is written when the folder holds no project file.
  bool addProjectGroup(const std::string& groupFolder);
  // Removes the entry at a decimal project id from Recent.txt; the project stays on disk.
  // False, with lastError(), for an id outside the recent list.
  bool hideProject(std::string_view id);
  // Writes the list to the file `destination` in the Recent.txt format, replacing it in
  // one step. False, with lastError(), when a path is empty or holds a line end (it would
  // split into other entries), with nothing written.
  bool writeRecentFiles(const std::vector<std::string>& paths, const std::string& destination);

  // ---- Projects on disk

  // Makes the project `name` in `folder` (desktop) or in <user folder>/Projects (hosted,
  // which is created when missing; `folder` is not used): the folder <name> with Corpus,
  // Schemes and Annotations and the project file <name>.lv3, which becomes the most
  // recent project. Replies "Success", "Error: a project called <name> already exists."
  // when the folder exists, or "Error: " and the reason (a name that is not a single path
  // component, a containing folder that does not exist) with nothing changed.
  std::string addNewProject(const std::string& name, const std::optional<std::string>& folder);

  // Deletes the folder of the project file with everything in it. Because a project file
  // can be registered from anywhere (a desktop or home folder), only a folder that holds
  // nothing but the project's own file (and its temporary files "<file>.tmp" and
  // "<file>.tmp.<pid>.<count>"), its folders Corpus, Schemes, Annotations, Results and
  // Answers, LOG.txt and the lock file kProjectLockFile is deleted; otherwise nothing changes
  // and lastError() says why. Recent.txt is not rewritten: the vanished entry is dropped
  // when the list is next read.
  // Only a project file is ever deleted from: a path whose name does not end in ".lv3", or
  // whose file is not a project file (XML with a <project> root), is refused the same way.
  bool deleteProject(const std::string& projectFile);

  // The project file that "addProject" lists for `path`: the path itself when it names a
  // project file (a name ending in ".lv3", readable as XML with a <project> root), or the
  // first such file (by name) directly inside the folder it names. nullopt, with
  // lastError() saying why, for any other path, so that no other file or folder is ever
  // listed as a project (and later offered for deletion).
  std::optional<std::string> projectFileAt(const std::string& path);

  // Hosted server: stores the base64 zip archive `data` under the base name of `name` in
  // <user folder>/Projects (made when missing), extracts every entry into that folder
  // (absolute paths and ".." parts of entry names are dropped, so nothing lands outside
  // it), then deletes the archive and any __MACOSX folder there. False, with lastError()
  // beginning "Failed decoding file on server: ", "Failed saving file on server: " or
  // "Failed unzipping project on server: ".
  bool storeUploadedProject(const std::string& name, const std::string& data);

  // The text of a project file made by addNewProject.
  static std::string newProjectFileText();

 private:
  bool fail(std::string message);
  // getProjectPath, refusing entries that are not project files.
  std::optional<std::string> getProjectFilePath(std::string_view id);
  std::string recentFile() const { return context_.dataDir + "/Recent.txt"; }
  std::string projectsFolder() const { return context_.userDir + "/Projects"; }

  UserContext context_;
  std::string lastError_;
};

}  // namespace lemvara
