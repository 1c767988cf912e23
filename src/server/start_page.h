// The page the browser shell opens first, chosen from the program's first argument, and
// the recent-project list entry for a project opened that way.
#pragma once

#include <optional>
#include <string>

namespace lemvara {

struct StartChoice {
  std::string page = "/ProjectChooser.html";
  std::string projectGroupFolder;  // folder of a ".lvpg" group file given at start
  std::string openedProjectFile;   // absolute path of a ".lv3" project file given at start
};

// The start page for the first command-line argument (nullopt when there is none). "-"
// and names that do not exist leave the project chooser. A name containing ".zip" or
// "Rar$" (a file still inside an archive) gives the zip warning page. A ".lv3" file (in
// any letter case) opens the main page and is put first in the data folder's recent
// list; a ".lvpg" file names the project group folder, whose ".lv3" files (in name
// order) are put first in the recent list, and the page stays the project chooser.
StartChoice chooseStartPage(const std::optional<std::string>& argument, const std::string& dataDir);

// Puts the path first in <dataDir>/Recent.txt: lines naming things that no longer exist
// and an earlier line equal to the path are dropped, trailing white space is trimmed, and
// the file is replaced whole with one path per line.
void addProjPath(const std::string& path, const std::string& dataDir);

}  // namespace lemvara
