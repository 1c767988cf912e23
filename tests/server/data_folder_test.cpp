/*
 * Checks how the application data folder is chosen and made. checkOrCreateDataFolder creates a
 * named folder under a parent and proves it writable with a test file that it then removes,
 * printing any refusal to the given stream. makeAppDataFolder tries the paths from
 * dataFolderCandidates in order: XDG_DATA_HOME or HOME/.local/share first, then the application
 * folder. ScopedEnv sets HOME and XDG_DATA_HOME for one case at a time.
 */
#include "server/data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::fileBytes;
using testing::TempDir;
using testing::writeFile;

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  // Saves any earlier value before changing it; a null value unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Puts the saved value back, or unsets the variable if it had none before.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(CheckOrCreateDataFolder, MakesTheFolderAndLeavesNoTestFile) {
  TempDir home;
  std::ostringstream console;
  EXPECT_EQ(checkOrCreateDataFolder(home.path(), "Lemvara6Data", console), home / "Lemvara6Data");
  EXPECT_TRUE(std::filesystem::is_directory(home / "Lemvara6Data"));
  EXPECT_FALSE(std::filesystem::exists(home / "Lemvara6Data/test"));
  EXPECT_EQ(console.str(), "");
}

// A leftover test file is removed, and other contents such as Recent.txt are left untouched.
TEST(CheckOrCreateDataFolder, RemovesAStaleTestFileAndKeepsEverythingElse) {
  TempDir home;
  writeFile(home, "Lemvara6Data/test", "stale content");
  writeFile(home, "Lemvara6Data/Recent.txt", "/p/x.lv3\n");
  std::ostringstream console;
  EXPECT_EQ(checkOrCreateDataFolder(home.path(), "Lemvara6Data", console), home / "Lemvara6Data");
  EXPECT_FALSE(std::filesystem::exists(home / "Lemvara6Data/test"));
  EXPECT_EQ(fileBytes(home / "Lemvara6Data/Recent.txt"), "/p/x.lv3\n");
}

// A missing parent folder and a plain file standing where the folder should be each give nullopt.
// Each also prints one console line naming the cause and the path.
TEST(CheckOrCreateDataFolder, RefusesCandidatesWithTheirReasons) {
  TempDir home;
  writeFile(home, "Lemvara6Data", "a file where the folder should be");
  std::ostringstream console;
  EXPECT_EQ(checkOrCreateDataFolder(home / "missing", "Lemvara6Data", console), std::nullopt);
  EXPECT_EQ(checkOrCreateDataFolder(home.path(), "Lemvara6Data", console), std::nullopt);
  EXPECT_EQ(
      console.str(),
      "Failed create appdata folder: containing folder does not exist: " + (home / "missing") +
          "\nFailed create appdata folder: could not create or write to test file: " +
          (home / "Lemvara6Data/test") + "\n");
}

// When XDG_DATA_HOME is unusable, the application folder is tried next and the first failure is
// still printed. When both fail, the result is nullopt.
TEST(MakeAppDataFolder, TriesTheXdgFolderThenTheApplicationFolder) {
  TempDir xdg, app;
  {
    ScopedEnv env("XDG_DATA_HOME", xdg.path().c_str());
    std::ostringstream console;
    EXPECT_EQ(makeAppDataFolder("Lemvara6Data", app.path(), console), xdg / "Lemvara6Data");
  }
  {
    ScopedEnv env("XDG_DATA_HOME", (xdg / "gone").c_str());
    std::ostringstream console;
    EXPECT_EQ(makeAppDataFolder("Lemvara6Data", app.path(), console), app / "Lemvara6Data");
    EXPECT_NE(console.str().find("containing folder does not exist: " + (xdg / "gone")),
              std::string::npos);
  }
  {
    ScopedEnv env("XDG_DATA_HOME", (xdg / "gone").c_str());
    std::ostringstream console;
    EXPECT_EQ(makeAppDataFolder("Lemvara6Data", app / "gone too", console), std::nullopt);
  }
}

// With only HOME set, the .local/share path is created with owner-only permissions and nothing is
// printed.
TEST(MakeAppDataFolder, ANewAccountGetsItsLocalShareFolderMade) {
  TempDir home, app;
  ScopedEnv homeEnv("HOME", home.path().c_str());
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  std::ostringstream console;
  EXPECT_EQ(makeAppDataFolder("Lemvara6Data", app.path(), console),
            home / ".local/share/Lemvara6Data");
  EXPECT_EQ(std::filesystem::status(home / ".local/share").permissions(),
            std::filesystem::perms::owner_all);
  EXPECT_EQ(console.str(), "");
}

// XDG_DATA_HOME is used only when it is an absolute path. When it is unset or relative,
// HOME/.local/share is used instead, and in each case the application folder comes last.
TEST(DataFolderCandidates, ARelativeOrMissingXdgFolderMeansTheDefaultUnderHome) {
  ScopedEnv home("HOME", "/home/ann");
  {
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(dataFolderCandidates("/opt/lemvara"),
              (std::vector<std::string>{"/home/ann/.local/share", "/opt/lemvara"}));
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(dataFolderCandidates("/opt/lemvara"),
              (std::vector<std::string>{"/home/ann/.local/share", "/opt/lemvara"}));
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/data/ann");
    EXPECT_EQ(dataFolderCandidates("/opt/lemvara"),
              (std::vector<std::string>{"/data/ann", "/opt/lemvara"}));
  }
}

}  // namespace
}  // namespace lemvara
