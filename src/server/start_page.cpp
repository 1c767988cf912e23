#include "server/start_page.h"

#include <algorithm>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "server/user_manager.h"

namespace lemvara {

StartChoice chooseStartPage(const std::optional<std::string>& argument,
                            const std::string& dataDir) {
  StartChoice choice;
  if (!argument || *argument == "-") return choice;
  const std::string name = importFileName(*argument);
  if (!exists(name)) return choice;
  if (name.find(".zip") != std::string::npos || name.find("Rar$") != std::string::npos) {
    choice.page = "/ZipWarning.html";
    return choice;
  }
  // Made absolute now: the server changes into the application folder, and the recent
  // list must name the file wherever it is read from.
  std::error_code ec;
  fs::path absolute = fs::absolute(toPath(name), ec);
  const std::string full = ec ? name : pathText(absolute.lexically_normal());
  const std::string extension = toLower(pathText(toPath(full).extension()));
  if (extension == ".lvpg") {
    // A project group puts its projects first in the recent list, so that the chooser
    // shows them and project ids keep resolving against that one list.
    choice.projectGroupFolder = pathText(toPath(full).parent_path());
    UserContext context;
    context.dataDir = dataDir;
    UserManager registry(context);
    registry.addProjectGroup(choice.projectGroupFolder);
  } else if (extension == ".lv3") {
    choice.openedProjectFile = full;
    addProjPath(full, dataDir);
    choice.page = "/MainPage.html";
  }
  return choice;
}

void addProjPath(const std::string& path, const std::string& dataDir) {
  const std::string recent = dataDir + "/Recent.txt";
  std::vector<std::string> paths;
  if (exists(recent)) {
    for (const std::string& line : splitLines(read(recent))) {
      std::string entry = trimEnd(line);
      if (!entry.empty() && exists(entry)) paths.push_back(entry);
    }
  }
  auto same = std::find(paths.begin(), paths.end(), path);
  if (same != paths.end()) paths.erase(same);
  paths.insert(paths.begin(), path);
  replaceFile(recent, join(paths, "\n") + "\n", recent + ".tmp");
}

}  // namespace lemvara
