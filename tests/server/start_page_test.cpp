/*
 * Tests how the start page is chosen from the first command-line argument, and how the
 * recent-projects file in the data folder is kept. chooseStartPage returns a StartChoice naming
 * the page, the project file it recorded and any project group folder. addProjPath rewrites
 * Recent.txt with one path moved first. Each case gets a fresh data folder so recorded lines never
 * carry over between cases.
 */
#include "server/start_page.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::fileBytes;
using testing::TempDir;
using testing::writeFile;

TEST(ChooseStartPage, FollowsTheFirstArgument) {
  TempDir files;
  struct Case {
    std::optional<std::string> argument;
    const char* page;
    bool recorded;     // put first in Recent.txt
    bool groupFolder;  // names the project group folder
  };
  // Both .lv3 and .LvPg are matched whatever their case. A missing file, "-" or no argument at all
  // fall back to the chooser, and project files below folders named like the last two cases lead
  // to the zip warning page.
  const Case cases[] = {
      {std::nullopt, "/ProjectChooser.html", false, false},
      {"-", "/ProjectChooser.html", false, false},
      {files / "missing.lv3", "/ProjectChooser.html", false, false},
      {writeFile(files, "p/Upper.LV3", "<project/>"), "/MainPage.html", true, false},
      {writeFile(files, "p/lower.lv3", "<project/>"), "/MainPage.html", true, false},
      {writeFile(files, "g/group.LvPg", "x"), "/ProjectChooser.html", false, true},
      {writeFile(files, "p/notes.txt", "x"), "/ProjectChooser.html", false, false},
      {writeFile(files, "texts.zip_extracted/p.lv3", "x"), "/ZipWarning.html", false, false},
      {writeFile(files, "Rar$EXa12.345/p.lv3", "x"), "/ZipWarning.html", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument.value_or("(none)"));
    TempDir data;
    StartChoice choice = chooseStartPage(c.argument, data.path());
    EXPECT_EQ(choice.page, c.page);
    EXPECT_EQ(fileBytes(data / "Recent.txt"), c.recorded ? *c.argument + "\n" : "");
    EXPECT_EQ(choice.openedProjectFile, c.recorded ? *c.argument : "");
    EXPECT_EQ(choice.projectGroupFolder,
              c.groupFolder ? std::filesystem::path(*c.argument).parent_path().string() : "");
  }
}

TEST(ChooseStartPage, ARelativeProjectPathIsRecordedAbsolute) {
  TempDir files, data;
  writeFile(files, "p/x.lv3", "<project/>");
  const auto before = std::filesystem::current_path();
  // The working directory is switched so the relative argument resolves below files, and restored
  // right after the call, before any assertion runs.
  std::filesystem::current_path(files.path());
  StartChoice choice = chooseStartPage(std::string("p/x.lv3"), data.path());
  std::filesystem::current_path(before);
  EXPECT_EQ(choice.page, "/MainPage.html");
  EXPECT_EQ(fileBytes(data / "Recent.txt"), (files / "p/x.lv3") + "\n");
}

TEST(AddProjPath, PutsThePathFirstAndDropsVanishedAndRepeatedEntries) {
  TempDir files, data;
  const std::string a = writeFile(files, "a/a.lv3", "x");
  const std::string b = writeFile(files, "b/b.lv3", "x");
  const std::string c = writeFile(files, "c/c.lv3", "x");
  // The starting list holds trailing blanks, a CRLF line, an empty line and a path that no longer
  // exists. Afterwards only the three existing paths remain, trimmed, with c moved first and the
  // others kept in their old order.
  writeFile(data, "Recent.txt",
            a + "  \t\n" + files / "gone/g.lv3" + "\n" + c + "\r\n\n" + b + "\n");
  addProjPath(c, data.path());
  EXPECT_EQ(fileBytes(data / "Recent.txt"), c + "\n" + a + "\n" + b + "\n");
  // Adding the path that is already first leaves the file byte for byte as it was.
  addProjPath(c, data.path());
  EXPECT_EQ(fileBytes(data / "Recent.txt"), c + "\n" + a + "\n" + b + "\n");
  // No file starting with Recent.txt.tmp may remain once the rewrite is done.
  EXPECT_FALSE(testing::existsWithPrefix(data / "Recent.txt.tmp"));
}

}  // namespace
}  // namespace lemvara
