/*
 * Keeps one user's project registry on disk and answers from it anew on each call.
 * getRecentProjects reads Recent.txt; getProjectPaths adds, on the hosted server, the project
 * files under Projects; an id is a position in that list. Every change to the list reads the
 * recent list, edits it and writes it back through writeRecentFiles, which checks every line
 * before anything is written. Failing operations store their message with fail and return false or
 * nullopt; addNewProject instead returns its reply as text. An uploaded archive is saved, unpacked
 * through a hidden staging folder, then deleted.
 */
#include "server/user_manager.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "core/files.h"
#include "core/text.h"
#include "core/xml.h"
#include "core/zip_archive.h"
#include "server/user_paths.h"
#include "services/text_archive.h"

namespace lemvara {

namespace {

// With at most 18 digits the largest id is 10^18 - 1, which is below the 64-bit unsigned maximum
// of about 1.8 × 10^19, so stoull in parseId can never throw out_of_range.
constexpr std::size_t kMaxIdDigits = 18;

bool isProjectFileName(const fs::path& name) {
  // The comparison is in lower case, so "Proj.LV3" counts as a project file too.
  return toLower(pathText(name.extension())) == ".lv3";
}

// The ".lv3" files directly inside a folder, sorted by name; symbolic links and hidden
// names are left out.
std::vector<std::string> projectFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  // The error_code form never throws: a missing or unreadable folder ends the loop at once and
  // gives an empty list.
  for (fs::directory_iterator it(toPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = pathText(path.filename());
    if (name.empty() || name.front() == '.' || !isProjectFileName(path.filename())) continue;
    std::error_code typeError;
    // symlink_status does not follow links, so a link named like a project file is left out. When
    // the type cannot be read, the status is not a regular file and the entry is skipped.
    if (!fs::is_regular_file(it->symlink_status(typeError))) continue;
    files.push_back(pathText(path));
  }
  // directory_iterator order is unspecified, so the sort is what makes "first .lv3 file by name"
  // (getRecentProjects) and the order of the hosted list repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// The folders directly inside a folder, sorted by name; hidden names are left out.
std::vector<std::string> foldersIn(const std::string& folder) {
  std::vector<std::string> folders;
  std::error_code ec;
  for (fs::directory_iterator it(toPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = pathText(it->path().filename());
    if (name.empty() || name.front() == '.') continue;
    std::error_code typeError;
    // A link to a folder is not a directory under symlink_status, so it is never listed.
    if (fs::is_directory(it->symlink_status(typeError))) folders.push_back(pathText(it->path()));
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

// A decimal id of a request; nullopt for anything else.
std::optional<std::size_t> parseId(std::string_view id) {
  // Only plain digits pass, so signs, spaces and "12a" are refused, while "007" is accepted as 7.
  if (id.empty() || id.size() > kMaxIdDigits ||
      id.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::stoull(std::string(id)));
}

std::string countText(std::size_t n, const char* one, const char* many) {
  // For example, 1 gives "1 project" and 0 gives "0 projects".
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// An archive entry's name as a path below the extraction folder: "/" and "\" separate
// parts; empty, "." and ".." parts are dropped, so an absolute name or one that climbs
// out lands inside. Empty when nothing is left.
std::string confinedEntryName(std::string_view name) {
  std::vector<std::string> parts;
  // For example, "../a\\b/./c" becomes "a/b/c" and "/etc/x" becomes "etc/x".
  for (const std::string& part : split(replaceAll(name, "\\", "/"), "/")) {
    if (part.empty() || part == "." || part == "..") continue;
    parts.push_back(part);
  }
  return join(parts, "/");
}

// Extracts every entry of the archive into the folder, keeping its folder structure with
// the names confined (confinedEntryName); a file of the same name is replaced. The
// entries are unpacked in chunks, within the unpacking limits (ZipLimits), into a hidden
// folder of this upload ("<folder>/.unpacking.<pid>.<count>") and moved into place only
// once all came whole, so an archive that is damaged, goes past a limit or holds a link
// changes nothing. Throws with the reason.
void extractArchive(const std::string& archive, const std::string& folder) {
  const ZipReader reader = ZipReader::open(archive);
  // Every link is refused before the staging folder exists, so such an archive leaves nothing
  // behind.
  for (const ZipEntry& entry : reader.entries()) {
    if (entry.isSymlink) throw ZipError("the zip archive holds a symbolic link: " + entry.name);
  }
  // Staging inside the target folder keeps the later renames on one file system; a rename across
  // file systems fails.
  const std::string staging = uniqueTemporaryPath(folder + "/.unpacking");
  struct Staging {
    std::string path;
    // Runs on every way out, including a throw while extracting or placing, so the staging folder
    // never outlives the call.
    ~Staging() {
      std::error_code ec;
      fs::remove_all(toPath(path), ec);
    }
  } cleanup{staging};
  fs::create_directory(toPath(staging));
  struct Placement {
    std::string staged;  // empty for a folder entry
    std::string target;
  };
  std::vector<Placement> placements;
  for (const ZipEntry& entry : reader.entries()) {
    const std::string relative = confinedEntryName(entry.name);
    if (relative.empty()) continue;
    const std::string target = folder + "/" + relative;
    if (entry.isFolder) {
      placements.push_back({"", target});
      continue;
    }
    // Staged names are placement indexes. Two entries that confine to the same name therefore get
    // separate staged files, and the later one replaces the earlier when it is renamed into place.
    const std::string staged = staging + "/" + std::to_string(placements.size());
    reader.extractTo(entry, staged);
    placements.push_back({staged, target});
  }
  // Both sides of the check below are resolved, so a projects folder reached through a link still
  // compares equal to itself.
  const std::string root = pathText(fs::canonical(toPath(folder)));
  for (const Placement& placement : placements) {
    const fs::path target = toPath(placement.target);
    // A folder entry creates its own path; a file entry creates only its parent folder.
    const fs::path parent = placement.staged.empty() ? target : target.parent_path();
    fs::create_directories(parent);
    // A folder on the way that is a link must not lead out of the projects folder.
    const std::string resolved = pathText(fs::weakly_canonical(parent));
    // The added "/" stops "/u/Projects2" from passing as inside "/u/Projects".
    if (resolved != root && !startsWith(resolved, root + "/")) {
      throw ZipError("the zip entry " + placement.target + " would leave the projects folder");
    }
    // The rename replaces a file of the same name that is already at the target.
    if (!placement.staged.empty()) fs::rename(toPath(placement.staged), target);
  }
}

// Why the path is not a project file; nullopt when it is one.
std::optional<std::string> notAProjectFile(const fs::path& file) {
  const std::string name = toLower(pathText(file.filename()));
  // A name of four characters or fewer is refused, so a bare ".lv3" does not pass.
  if (name.size() <= 4 || name.substr(name.size() - 4) != ".lv3") {
    return std::string("its name does not end in \".lv3\"");
  }
  std::error_code ec;
  // symlink_status refuses a link even when it points to a real project file.
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return std::string("it is not a file");
  // Every failure to read or parse the file becomes a reason string, so callers never see an
  // exception from here.
  try {
    const pugi::xml_document document = openXMLDocument(pathText(file));
    if (std::string_view(document.document_element().name()) != "project") {
      return std::string("it is not a project file (its XML has no <project> root)");
    }
  } catch (const std::exception& e) {
    return std::string("it cannot be read as a project file: ") + e.what();
  }
  return std::nullopt;
}

}  // namespace

UserManager::UserManager(UserContext context) : context_(std::move(context)) {}

// Returning false lets bool methods write "return fail(...)"; the optional-returning methods call
// it and then return nullopt.
bool UserManager::fail(std::string message) {
  lastError_ = std::move(message);
  return false;
}

// ---- The project list

std::vector<std::string> UserManager::getRecentProjects() const {
  std::vector<std::string> list;
  const std::string file = recentFile();
  if (!isFile(file)) return list;
  const bool hosted = !context_.standalone && !context_.userDir.empty();
  for (const std::string& line : splitLines(read(file))) {
    std::string entry = trim(line);
    // Entries whose files have vanished, such as those of a deleted project, are dropped here
    // without Recent.txt being rewritten.
    if (entry.empty() || !exists(entry)) continue;
    // A hosted user's list names only projects inside the user's own folder.
    if (hosted && !isInside(entry, context_.userDir)) continue;
    if (isFolder(entry)) {
      std::vector<std::string> inside = projectFilesIn(entry);
      // A folder without a .lv3 file stays as a folder entry; getProjectFilePath refuses it later.
      if (!inside.empty()) entry = inside.front();
    }
    list.push_back(std::move(entry));
  }
  return list;
}

std::vector<std::string> UserManager::getProjectPaths() const {
  std::vector<std::string> list = getRecentProjects();
  // On the desktop the project list is just the recent list.
  if (context_.standalone || context_.userDir.empty()) return list;
  const std::set<std::string> recent(list.begin(), list.end());
  // Only folders directly under Projects, and .lv3 files directly inside them, are added: folders
  // in name order, files in name order within each. Files already in the recent list are skipped
  // by exact string match.
  for (const std::string& folder : foldersIn(projectsFolder())) {
    for (const std::string& file : projectFilesIn(folder)) {
      if (!recent.count(file)) list.push_back(file);
    }
  }
  return list;
}

std::vector<std::string> UserManager::getProjectNames() const {
  std::vector<std::string> names;
  for (const std::string& path : getProjectPaths()) {
    names.push_back(pathText(toPath(path).parent_path().filename()));
  }
  return names;
}

std::optional<std::string> UserManager::getProjectPath(std::string_view id) {
  // The list is rebuilt on each call, so an id names the same project only while the list stays
  // unchanged.
  const std::optional<std::size_t> index = parseId(id);
  if (!index) {
    fail("The project id '" + std::string(id) + "' is not a number.");
    return std::nullopt;
  }
  std::vector<std::string> paths = getProjectPaths();
  // For example, with 3 entries the id "3" fails with "the project list holds 3 projects".
  if (*index >= paths.size()) {
    fail("There is no project with id " + std::string(id) + ": the project list holds " +
         countText(paths.size(), "project", "projects") + ".");
    return std::nullopt;
  }
  return std::move(paths[*index]);
}

std::optional<std::string> UserManager::getProjectFilePath(std::string_view id) {
  std::optional<std::string> path = getProjectPath(id);
  // A folder entry without a project file stays in the list, but opening it would make
  // the folder that holds it the project folder.
  if (path && !isFile(*path)) {
    fail("The project with id " + std::string(id) + " has no project file: '" + *path +
         "' is a folder without a .lv3 file.");
    return std::nullopt;
  }
  return path;
}

std::unique_ptr<ProjectManager> UserManager::getProjectFromID(std::string_view id) {
  std::optional<std::string> path = getProjectFilePath(id);
  if (!path) return nullptr;
  // Both factories go through getProjectFilePath, so they refuse the same ids and folder entries.
  return std::make_unique<ProjectManager>(*path, context_.appDir, context_.dataDir,
                                          context_.logDir);
}

std::unique_ptr<ExtendedProject> UserManager::getExtendedProjectFromID(std::string_view id) {
  std::optional<std::string> path = getProjectFilePath(id);
  if (!path) return nullptr;
  return std::make_unique<ExtendedProject>(*path, context_.appDir, context_.dataDir,
                                           context_.logDir);
}

// ---- Changing the recent list

bool UserManager::setAsLastProject(const std::string& path) {
  std::vector<std::string> list = getRecentProjects();
  // Paths are compared as exact strings. For example, [A, B, C] with B becomes [B, A, C].
  auto same = std::find(list.begin(), list.end(), path);
  if (same != list.end()) list.erase(same);
  list.insert(list.begin(), path);
  return writeRecentFiles(list, recentFile());
}

bool UserManager::addProjectGroup(const std::string& groupFolder) {
  const std::vector<std::string> group = projectFilesIn(groupFolder);
  // An empty group counts as success and leaves Recent.txt untouched.
  if (group.empty()) return true;
  const std::set<std::string> members(group.begin(), group.end());
  // For example, recent [X, G2] and group [G1, G2] give [G1, G2, X].
  std::vector<std::string> list = group;
  for (std::string& entry : getRecentProjects()) {
    if (!members.count(entry)) list.push_back(std::move(entry));
  }
  return writeRecentFiles(list, recentFile());
}

bool UserManager::hideProject(std::string_view id) {
  const std::optional<std::size_t> index = parseId(id);
  if (!index) return fail("The project id '" + std::string(id) + "' is not a number.");
  // The recent list is the front of getProjectPaths, so ids agree with it. Hosted ids beyond the
  // recent list name files under Projects and are refused here.
  std::vector<std::string> list = getRecentProjects();
  if (*index >= list.size()) {
    return fail("There is no project with id " + std::string(id) + " in the recent list, which " +
                "holds " + countText(list.size(), "project", "projects") + ".");
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(*index));
  return writeRecentFiles(list, recentFile());
}

bool UserManager::writeRecentFiles(const std::vector<std::string>& paths,
                                   const std::string& destination) {
  for (const std::string& path : paths) {
    // All paths are checked before the write, so one bad path means nothing is written.
    if (path.empty() || path.find_first_of("\r\n") != std::string::npos) {
      // Line ends are shown escaped so that the message itself stays on one line.
      return fail("The path '" + replaceAll(replaceAll(path, "\n", "\\n"), "\r", "\\r") +
                  "' cannot be a line of the recent-projects list.");
    }
  }
  try {
    // An empty list is written as a single line feed.
    replaceFile(destination, join(paths, "\n") + "\n", destination + ".tmp");
  } catch (const std::exception& e) {
    return fail(std::string("Could not write the recent-projects list: ") + e.what());
  }
  return true;
}

// ---- Projects on disk

std::string UserManager::newProjectFileText() {
  return "<?xml version='1.0' encoding='utf-8'?>\n<project>\n  <lvversion>5.0</lvversion>\n\n"
         "  <mediatype>text</mediatype>\n</project>";
}

std::string UserManager::addNewProject(const std::string& name,
                                       const std::optional<std::string>& folder) {
  // Replies go in the returned text. Clearing lastError_ makes it hold only a failure from
  // setAsLastProject, which is then turned into the reply.
  lastError_.clear();
  if (!isSafeName(name)) {
    return "Error: the project name '" + name +
           "' cannot be used: it must be a single folder name, not empty and without /, \\, .. "
           "or control characters.";
  }
  std::string parent;
  std::error_code ec;
  if (context_.standalone) {
    // On the desktop the containing folder must already exist; it is never created here.
    if (!folder || folder->empty()) return "Error: no folder was given for the new project.";
    if (!isFolder(*folder)) return "Error: the folder '" + *folder + "' does not exist.";
    parent = *folder;
  } else {
    parent = projectsFolder();
    // Only "register" makes a user's folder: the projects folder is made inside one.
    if (!isFolder(context_.userDir)) return "Error: no account for user: " + context_.user;
    fs::create_directory(toPath(parent), ec);
    if (ec) return "Error: could not create the projects folder: " + ec.message();
  }
  const fs::path target = toPath(parent) / toPath(name);
  // symlink_status also counts a dangling link with that name as an existing project.
  if (fs::exists(fs::symlink_status(target, ec))) {
    return "Error: a project called " + name + " already exists.";
  }
  if (!fs::create_directory(target, ec)) {
    // false without an error code means something appeared at that path after the check above; any
    // other failure carries its reason in ec.
    if (!ec) return "Error: a project called " + name + " already exists.";
    return "Error: could not create the project folder '" + pathText(target) + "': " + ec.message();
  }
  const std::string projectFile = pathText(target / toPath(name + ".lv3"));
  try {
    // These create_directory and write calls report failures by throwing, which the catch below
    // turns into the reply.
    for (const char* sub : {"Corpus", "Schemes", "Annotations"}) fs::create_directory(target / sub);
    write(projectFile, newProjectFileText());
  } catch (const std::exception& e) {
    // The folder is our own, made just now: take it away again rather than leave half a
    // project behind.
    fs::remove_all(target, ec);
    return std::string("Error: could not create the project: ") + e.what();
  }
  if (!setAsLastProject(projectFile)) return "Error: " + lastError_;
  return "Success";
}

bool UserManager::deleteProject(const std::string& projectFile) {
  const fs::path file = toPath(projectFile);
  const fs::path folder = file.parent_path();
  const std::string fileName = pathText(file.filename());
  std::error_code ec;
  // symlink_status refuses a link, so a folder can never be deleted by way of a link to a project
  // file.
  if (fileName.empty() || !fs::is_regular_file(fs::symlink_status(file, ec))) {
    return fail("problem deleting project: the project file '" + projectFile +
                "' does not exist; nothing was deleted.");
  }
  if (std::optional<std::string> why = notAProjectFile(file)) {
    return fail("problem deleting project: '" + projectFile + "' is not a project file (" + *why +
                "); nothing was deleted.");
  }
  // Each of these names counts as the project's own only with the kind checked below, so a file
  // called Corpus or a link called LOG.txt is foreign.
  static const std::set<std::string> kOwnFolders = {"Corpus", "Schemes", "Annotations", "Results",
                                                    "Answers"};
  const std::set<std::string> ownFiles = {fileName, fileName + ".tmp", "LOG.txt",
                                          std::string(kProjectLockFile)};
  // A temporary project file that a crashed save left behind: "<file>.tmp.<pid>.<count>".
  const std::string ownTemporary = fileName + ".tmp.";
  std::vector<std::string> foreign;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = pathText(it->path().filename());
    std::error_code typeError;
    const fs::file_status status = it->symlink_status(typeError);
    const bool own = (kOwnFolders.count(name) && fs::is_directory(status)) ||
                     ((ownFiles.count(name) || name.rfind(ownTemporary, 0) == 0) &&
                      fs::is_regular_file(status));
    if (!own) foreign.push_back(name);
  }
  // A listing error stops the call before anything is removed.
  if (ec) return fail("problem deleting project: " + ec.message());
  if (!foreign.empty()) {
    std::sort(foreign.begin(), foreign.end());
    // For example, 7 foreign names show as the first five in sorted order followed by " and 2
    // more".
    constexpr std::size_t kShown = 5;
    std::string shown;
    for (std::size_t i = 0; i < foreign.size() && i < kShown; ++i) {
      shown += (i ? ", " : "") + foreign[i];
    }
    if (foreign.size() > kShown)
      shown += " and " + std::to_string(foreign.size() - kShown) + " more";
    return fail("problem deleting project: the folder '" + pathText(folder) +
                "' holds more than the project (" + shown + "); nothing was deleted.");
  }
  // Removes the project file along with everything else in its folder.
  fs::remove_all(folder, ec);
  if (ec) return fail("problem deleting project: " + ec.message());
  return true;
}

std::optional<std::string> UserManager::projectFileAt(const std::string& path) {
  const fs::path given = toPath(path);
  std::error_code ec;
  // exists follows links here; a link to a file is still refused by notAProjectFile below.
  if (path.empty() || !fs::exists(given, ec)) {
    fail("there is no project file at '" + path + "'.");
    return std::nullopt;
  }
  if (fs::is_directory(given, ec)) {
    std::vector<fs::path> found;
    for (fs::directory_iterator it(given, ec), end; !ec && it != end; it.increment(ec)) {
      // Every entry is fully checked, so each .lv3 candidate in the folder is parsed as XML.
      if (!notAProjectFile(it->path())) found.push_back(it->path());
    }
    if (found.empty()) {
      fail("the folder '" + path +
           "' holds no project file (.lv3); only a project file or a project's folder can be "
           "added.");
      return std::nullopt;
    }
    // Sorting by path picks the first valid project file by name, matching projectFilesIn.
    std::sort(found.begin(), found.end());
    return pathText(found.front());
  }
  if (std::optional<std::string> why = notAProjectFile(given)) {
    fail("'" + path + "' cannot be added as a project: " + *why +
         ". Choose a project's .lv3 file or its folder.");
    return std::nullopt;
  }
  // The path is returned as given, without being resolved.
  return path;
}

bool UserManager::storeUploadedProject(const std::string& name, const std::string& data) {
  const std::string projects = projectsFolder();
  std::error_code ec;
  // As in addNewProject, only an existing user folder gets a Projects folder made inside it.
  if (!isFolder(context_.userDir)) {
    return fail("Failed saving file on server: no account for user: " + context_.user);
  }
  fs::create_directory(toPath(projects), ec);
  if (ec) return fail("Failed saving file on server: " + ec.message());

  // Backslashes become "/" first, so "C:\\x\\p.zip" yields "p.zip". Any folders in the name are
  // dropped.
  const std::string base = pathText(toPath(replaceAll(name, "\\", "/")).filename());
  if (!isSafeName(base)) {
    return fail("Failed saving file on server: the file name '" + name + "' cannot be used.");
  }
  const std::string archive = projects + "/" + base;
  std::string why;
  switch (saveUploadedArchive(data, archive, why)) {
    case UploadSaved::kSaved:
      break;
    case UploadSaved::kNotBase64:
      return fail("Failed decoding file on server: " + why);
    case UploadSaved::kTooLarge:
      return fail(why);
    case UploadSaved::kNotSaved:
      return fail("Failed saving file on server: " + why);
  }
  try {
    extractArchive(archive, projects);
  } catch (const std::exception& e) {
    // The saved archive is removed on failure as well; extractArchive has already cleared its own
    // staging folder.
    fs::remove(toPath(archive), ec);
    return fail(std::string("Failed unzipping project on server: ") + e.what());
  }
  fs::remove(toPath(archive), ec);
  // Errors are ignored through ec: the project is already in place when these removals run.
  fs::remove_all(toPath(projects + "/__MACOSX"), ec);
  return true;
}

}  // namespace lemvara
