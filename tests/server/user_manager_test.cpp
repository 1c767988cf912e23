/*
 * Tests UserManager, which keeps a user's project list and makes, opens, hides, deletes and
 * unpacks projects in both standalone and hosted mode. The list comes from Recent.txt in the data
 * folder, and a project id is an index into it after blank and vanished lines are dropped. In
 * hosted mode the list goes on with the project files found under the user's Projects folder. The
 * fixtures build real files in temporary folders and compare whole-folder snapshots to show that
 * refused operations leave the disk unchanged. Errors are read from lastError() after a call
 * returns false or nothing.
 */
#include "server/user_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "core/scoped_env.h"
#include "core/text.h"
#include "core/zip_archive.h"
#include "server/start_page.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::ScopedEnv;
using testing::snapshot;
using testing::TempDir;
using testing::writeFile;

// New projects are expected to be written with exactly these bytes, and the other tests use them
// as a valid project file.
const std::string kProjectFile =
    "<?xml version='1.0' encoding='utf-8'?>\n<project>\n  <lvversion>5.0</lvversion>\n\n"
    "  <mediatype>text</mediatype>\n</project>";

// Every file and folder below the root with the bytes of each file, to show that a
// refused operation touched nothing.
// A desktop registry whose data folder is `data`, with projects made below `files`.
class UserManagerTest : public ::testing::Test {
 protected:
  // users is built from context(), which reads data. data is declared before users, so it is
  // constructed first and its path is ready when context() runs.
  UserManagerTest() : users(context()) {}

  // The application, log and data folders all point into data, and the ProjectManager accessors
  // are checked against these values.
  UserContext context() const {
    UserContext c;
    c.standalone = true;
    c.dataDir = data.path();
    c.appDir = data / "app";
    c.logDir = data.path();
    c.user = "Standalone";
    return c;
  }
  // A project folder <name> holding <name>.lv3; its project file's path.
  std::string project(const std::string& name) {
    // writeFile returns the full path of the file it wrote, so callers get the project file's
    // path.
    return writeFile(files, name + "/" + name + ".lv3", kProjectFile);
  }
  void recent(const std::string& text) { writeFile(data, "Recent.txt", text); }
  std::string recentText() const { return fileBytes(data / "Recent.txt"); }

  TempDir data, files;
  UserManager users;
};

// ---- The recent list and the project list

TEST_F(UserManagerTest, RecentListSkipsBlankAndVanishedLinesAndResolvesFolders) {
  const std::string a = project("Alpha");
  const std::string b = project("Beta");
  // Of two project files in one folder, the folder entry resolves to the first by name: Beta.lv3
  // before zz.LV3.
  writeFile(files, "Beta/zz.LV3", "x");  // sorts after Beta.lv3: the first one is taken
  fs::create_directories(files / "Empty");
  // The lines mix surrounding whitespace, a missing project, a folder given in place of a file,
  // CRLF and blank lines. The expected list keeps the three existing entries trimmed, turns the
  // Beta folder into its project file and keeps Empty as a folder.
  recent("\n  " + a + " \t\n" + files / "Gone/Gone.lv3" + "\n" + files / "Beta" + "\r\n" +
         files / "Empty" + "\n   \n");

  EXPECT_EQ(users.getRecentProjects(), (std::vector<std::string>{a, b, files / "Empty"}));
  // A folder entry without a project file is named by the folder that holds it.
  EXPECT_EQ(users.getProjectNames(),
            (std::vector<std::string>{"Alpha", "Beta", fs::path(files.path()).filename()}));
  // ...and cannot be opened: its parent would pass for the project folder.
  EXPECT_FALSE(users.getProjectFromID("2"));
  // Empty is the third surviving entry, so its id is 2.
  EXPECT_EQ(users.lastError(), "The project with id 2 has no project file: '" + files / "Empty" +
                                   "' is a folder without a .lv3 file.");
  // Reading never rewrites the file.
  EXPECT_EQ(recentText().substr(0, 3), "\n  ");
}

TEST_F(UserManagerTest, NoRecentFileMeansAnEmptyList) {
  EXPECT_TRUE(users.getRecentProjects().empty());
  EXPECT_TRUE(users.getProjectNames().empty());
  // With no list, id 0 is out of range and the error gives the count 0. Reading must not create
  // the file.
  EXPECT_FALSE(users.getProjectPath("0"));
  EXPECT_EQ(users.lastError(), "There is no project with id 0: the project list holds 0 projects.");
  EXPECT_FALSE(fs::exists(data / "Recent.txt"));
}

TEST_F(UserManagerTest, ProjectIdsIndexTheListAndOthersAreRefused) {
  const std::string a = project("Alpha");
  const std::string b = project("Beta");
  recent(a + "\n" + b + "\n");
  // Id 1 picks the second line. The ProjectManager takes its project folder from the file's parent
  // and its other folders from the context.
  std::unique_ptr<ProjectManager> second = users.getProjectFromID("1");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->projectFile(), b);
  EXPECT_EQ(second->projectFolder(), files / "Beta");
  EXPECT_EQ(second->applicationFolder(), data / "app");
  EXPECT_EQ(second->dataFolder(), data.path());
  EXPECT_EQ(second->logFolder(), data.path());
  std::unique_ptr<ExtendedProject> extended = users.getExtendedProjectFromID("0");
  ASSERT_TRUE(extended);
  EXPECT_EQ(extended->projectFile(), a);
  // getExtendedProjectFromID uses the same ids, and 2 is past the end of a two-entry list.
  EXPECT_FALSE(users.getExtendedProjectFromID("2"));

  struct Case {
    const char* id;
    const char* error;
  };
  // Only plain decimal digits form an id. A value too large to parse, a sign, trailing letters and
  // empty text give the not-a-number error, while a parsed value past the list gives the count.
  const Case cases[] = {
      {"2", "There is no project with id 2: the project list holds 2 projects."},
      {"99999999999999999999", "The project id '99999999999999999999' is not a number."},
      {"-1", "The project id '-1' is not a number."},
      {"1x", "The project id '1x' is not a number."},
      {"", "The project id '' is not a number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_FALSE(users.getProjectFromID(c.id));
    EXPECT_EQ(users.lastError(), c.error);
  }
}

TEST(UserManagerHosted, ProjectListAddsTheUsersOwnProjectsAfterTheRecentOnes) {
  TempDir user;
  const std::string shared = writeFile(user, "Projects/Shared/Shared.lv3", kProjectFile);
  const std::string b = writeFile(user, "Projects/B/B.lv3", kProjectFile);
  const std::string a = writeFile(user, "Projects/A/A.lv3", kProjectFile);
  writeFile(user, "Projects/A/notes.txt", "x");
  writeFile(user, "Projects/loose.lv3", kProjectFile);  // not in a project folder
  writeFile(user, "Recent.txt", shared + "\n");
  UserContext c;
  c.standalone = false;
  c.dataDir = user.path();
  c.userDir = user.path();
  UserManager users(c);
  // The recent entries come first, then the .lv3 files in the folders below Projects in name
  // order, A before B. Shared is not repeated, and neither the loose file directly in Projects nor
  // other file types are listed.
  EXPECT_EQ(users.getProjectPaths(), (std::vector<std::string>{shared, a, b}));
  EXPECT_EQ(users.getProjectNames(), (std::vector<std::string>{"Shared", "A", "B"}));
  // Ids count across both parts: 0 is Shared, 1 is A and 2 is B.
  ASSERT_TRUE(users.getProjectPath("2"));
  EXPECT_EQ(*users.getProjectPath("2"), b);
}

// ---- Changing the recent list

TEST_F(UserManagerTest, SettingTheLastProjectMovesItFirstAndKeepsTheOthersInOrder) {
  const std::string a = project("A"), b = project("B"), c = project("C");
  // The vanished Gone entry is dropped when the file is rewritten.
  recent(a + "\n" + files / "Gone/Gone.lv3" + "\n" + b + "\n" + c + "\n");
  ASSERT_TRUE(users.setAsLastProject(c));
  EXPECT_EQ(recentText(), c + "\n" + a + "\n" + b + "\n");
  // Setting the entry that is already first leaves the file as it was.
  ASSERT_TRUE(users.setAsLastProject(c));
  EXPECT_EQ(recentText(), c + "\n" + a + "\n" + b + "\n");
  const std::string d = project("D");
  // A path not yet in the list goes in front of all the others.
  ASSERT_TRUE(users.setAsLastProject(d));
  EXPECT_EQ(recentText(), d + "\n" + c + "\n" + a + "\n" + b + "\n");
  EXPECT_FALSE(testing::existsWithPrefix(data / "Recent.txt.tmp"));
}

TEST_F(UserManagerTest, APathThatWouldSplitIntoOtherLinesIsRefused) {
  const std::string a = project("A");
  recent(a + "\n");
  // A path with a line feed or carriage return would become two lines, and an empty path a blank
  // line. Each is refused and the file stays unchanged.
  for (const std::string& path : {std::string("/x\n") + a, std::string("/x\r/y"), std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(users.setAsLastProject(path));
    EXPECT_NE(users.lastError().find("cannot be a line of the recent-projects list"),
              std::string::npos);
    EXPECT_EQ(recentText(), a + "\n");
  }
}

TEST_F(UserManagerTest, HidingRemovesOneEntryAndLeavesTheProjectOnDisk) {
  const std::string a = project("A"), b = project("B"), c = project("C");
  recent(a + "\n" + b + "\n" + c + "\n");
  // Id 1 is the second line; only that line goes, and the project file stays on disk.
  ASSERT_TRUE(users.hideProject("1"));
  EXPECT_EQ(recentText(), a + "\n" + c + "\n");
  EXPECT_TRUE(fs::exists(b));

  // After the removal the list holds two entries, so id 2 is past its end; a non-numeric id is
  // refused as well.
  EXPECT_FALSE(users.hideProject("2"));
  EXPECT_EQ(users.lastError(),
            "There is no project with id 2 in the recent list, which holds 2 projects.");
  EXPECT_FALSE(users.hideProject("one"));
  EXPECT_EQ(recentText(), a + "\n" + c + "\n");

  // Hiding id 0 twice removes A, then C, and the emptied list is written as a single newline.
  ASSERT_TRUE(users.hideProject("0"));
  ASSERT_TRUE(users.hideProject("0"));
  EXPECT_EQ(recentText(), "\n");
}

TEST_F(UserManagerTest, AProjectGroupGoesFirstInNameOrderAtStartUp) {
  const std::string other = project("Other");
  const std::string b = writeFile(files, "group/b.lv3", kProjectFile);
  const std::string a = writeFile(files, "group/A.LV3", kProjectFile);
  const std::string group = writeFile(files, "group/set.lvpg", "");
  writeFile(files, "group/notes.txt", "x");
  writeFile(files, "group/.hidden.lv3", "x");
  writeFile(files, "group/inner/c.lv3", kProjectFile);
  recent(b + "\n" + other + "\n");

  // Opening the group file lists the .lv3 files directly in its folder in name order, ahead of the
  // old list. b was already listed, so it moves rather than repeats. Hidden files, other types and
  // subfolders are skipped.
  StartChoice choice = chooseStartPage(group, data.path());
  EXPECT_EQ(choice.page, "/ProjectChooser.html");
  EXPECT_EQ(choice.projectGroupFolder, files / "group");
  EXPECT_EQ(recentText(), a + "\n" + b + "\n" + other + "\n");
  // The chooser's list and the ids the commands resolve are the same list.
  EXPECT_EQ(users.getProjectNames(), (std::vector<std::string>{"group", "group", "Other"}));
  // Both group projects take the folder's name, so only the id tells them apart: id 1 is b, the
  // second group entry.
  ASSERT_TRUE(users.getProjectPath("1"));
  EXPECT_EQ(*users.getProjectPath("1"), b);
}

// ---- New projects

TEST_F(UserManagerTest, NewProjectIsMadeOnDiskAndBecomesTheMostRecent) {
  const std::string old = project("Old");
  recent(old + "\n");
  // A new project gets Corpus, Schemes and Annotations subfolders and a project file named after
  // it, and goes first in Recent.txt.
  EXPECT_EQ(users.addNewProject("Demo", files.path()), "Success");
  const std::string folder = files / "Demo";
  for (const char* sub : {"Corpus", "Schemes", "Annotations"}) {
    EXPECT_TRUE(fs::is_directory(folder + "/" + sub)) << sub;
  }
  EXPECT_EQ(fileBytes(folder + "/Demo.lv3"), kProjectFile);
  EXPECT_EQ(recentText(), folder + "/Demo.lv3\n" + old + "\n");
  EXPECT_EQ(users.getProjectNames(), (std::vector<std::string>{"Demo", "Old"}));

  // The new project opens: it has no layers and no texts.
  std::unique_ptr<ProjectManager> demo = users.getProjectFromID("0");
  ASSERT_TRUE(demo);
  EXPECT_TRUE(demo->getLayers().empty());
  EXPECT_TRUE(demo->getProjectFiles().empty());
}

TEST_F(UserManagerTest, AnExistingProjectNameChangesNothing) {
  writeFile(files, "Demo/mine.txt", "keep");
  recent("");
  // A folder of that name already exists and holds a user's file. The reply is an error, and the
  // snapshot shows nothing was added or changed.
  const auto before = snapshot(files.path());
  EXPECT_EQ(users.addNewProject("Demo", files.path()),
            "Error: a project called Demo already exists.");
  EXPECT_EQ(snapshot(files.path()), before);
  EXPECT_EQ(recentText(), "");
}

TEST_F(UserManagerTest, NewProjectNamesMustBeOneFolderNameInAnExistingFolder) {
  const auto before = snapshot(files.path());
  // Names that hold a separator, are empty or "..", or contain a tab or a line break are refused
  // with the same reply prefix.
  for (const char* name : {"../Escape", "a/b", "..", "", "a\\b", "tab\there", "line\nend"}) {
    SCOPED_TRACE(name);
    const std::string reply = users.addNewProject(name, files.path());
    EXPECT_EQ(reply.rfind("Error: the project name '", 0), 0u) << reply;
  }
  // A missing target folder and no folder at all each give their own error, and none of these
  // attempts creates Recent.txt.
  EXPECT_EQ(users.addNewProject("Demo", files / "missing"),
            "Error: the folder '" + files / "missing" + "' does not exist.");
  EXPECT_EQ(users.addNewProject("Demo", std::nullopt),
            "Error: no folder was given for the new project.");
  EXPECT_EQ(snapshot(files.path()), before);
  EXPECT_FALSE(fs::exists(fs::path(files.path()).parent_path() / "Escape"));
  EXPECT_FALSE(fs::exists(data / "Recent.txt"));
}

TEST(UserManagerHosted, NewProjectGoesToTheUsersProjectsFolder) {
  TempDir user, elsewhere;
  UserContext c;
  c.standalone = false;
  c.dataDir = user.path();
  c.userDir = user.path();
  UserManager users(c);
  // In hosted mode the given folder is ignored and the project goes into the user's Projects
  // folder.
  EXPECT_EQ(users.addNewProject("Demo", elsewhere.path()), "Success");
  EXPECT_EQ(fileBytes(user / "Projects/Demo/Demo.lv3"), kProjectFile);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_EQ(fileBytes(user / "Recent.txt"), user / "Projects/Demo/Demo.lv3\n");
  EXPECT_EQ(users.getProjectNames(), (std::vector<std::string>{"Demo"}));
}

// ---- Deleting projects

TEST_F(UserManagerTest, DeletingRemovesAProjectFolderWithAllItsOwnParts) {
  const std::string file = project("Demo");
  // The folder is filled with entries the deletion is expected to accept as the project's own:
  // temporary copies of the project file, a lock, a log, and the Corpus, Annotations, Schemes,
  // Results and Answers trees.
  writeFile(files, "Demo/Demo.lv3.tmp", "half");
  writeFile(files, "Demo/Demo.lv3.tmp.4242.7", "half");  // left by a crashed save
  writeFile(files, "Demo/.lemvara.lock", "");
  writeFile(files, "Demo/LOG.txt", "log\n");
  writeFile(files, "Demo/Corpus/A/x.txt", "text");
  writeFile(files, "Demo/Annotations/A/x.txt/Metadata.idx", "english\tutf-8\tArial\t14");
  writeFile(files, "Demo/Schemes/Mood.xml", "<NETWORK/>");
  writeFile(files, "Demo/Results/Mood-XML.zip", "zip");
  writeFile(files, "Demo/Answers/Teacher/Teacher.lv3", kProjectFile);
  recent(file + "\n");
  ASSERT_TRUE(users.deleteProject(file)) << users.lastError();
  EXPECT_FALSE(fs::exists(files / "Demo"));
  EXPECT_TRUE(fs::exists(files.path()));
  // Recent.txt keeps the line; reading drops it.
  EXPECT_EQ(recentText(), file + "\n");
  EXPECT_TRUE(users.getRecentProjects().empty());
}

TEST_F(UserManagerTest, AFolderHoldingMoreThanTheProjectIsNotDeleted) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> make;  // adds something foreign to "Home"
    const char* shown;
  };
  // Each case adds one foreign entry beside the project, and the error names it. A link named
  // Corpus and a plain file named Schemes count as foreign, just like unrelated files, folders and
  // hidden files.
  const Case cases[] = {
      {"a user's file", [](const TempDir& d) { writeFile(d, "Home/taxes.pdf", "x"); }, "taxes.pdf"},
      {"another project", [](const TempDir& d) { writeFile(d, "Home/Other.lv3", "x"); },
       "Other.lv3"},
      {"a foreign folder", [](const TempDir& d) { fs::create_directories(d / "Home/Photos"); },
       "Photos"},
      {"a hidden file", [](const TempDir& d) { writeFile(d, "Home/.bashrc", "x"); }, ".bashrc"},
      {"Corpus as a link elsewhere",
       [](const TempDir& d) {
         fs::create_directories(d / "Elsewhere");
         fs::create_directory_symlink(d / "Elsewhere", d / "Home/Corpus");
       },
       "Corpus"},
      {"Schemes as a plain file", [](const TempDir& d) { writeFile(d, "Home/Schemes", "x"); },
       "Schemes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = writeFile(dir, "Home/Home.lv3", kProjectFile);
    writeFile(dir, "Home/Annotations/A/x.txt/Metadata.idx", "english");
    c.make(dir);
    const auto before = snapshot(dir.path());
    // The deletion is refused as a whole: the snapshots before and after must match.
    EXPECT_FALSE(users.deleteProject(file));
    EXPECT_EQ(users.lastError(), "problem deleting project: the folder '" + dir / "Home" +
                                     "' holds more than the project (" + c.shown +
                                     "); nothing was deleted.");
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

TEST_F(UserManagerTest, DeletingAProjectFileThatIsGoneChangesNothing) {
  fs::create_directories(files / "Demo/Corpus");
  // Only Corpus exists and the project file does not, so the call fails and leaves the folder in
  // place.
  EXPECT_FALSE(users.deleteProject(files / "Demo/Demo.lv3"));
  EXPECT_EQ(users.lastError(), "problem deleting project: the project file '" +
                                   files / "Demo/Demo.lv3" +
                                   "' does not exist; nothing was deleted.");
  EXPECT_TRUE(fs::exists(files / "Demo/Corpus"));
}

// ---- Uploaded projects

class UploadTest : public ::testing::Test {
 protected:
  // root is declared before users, so it exists when context() runs. root/user is not made here,
  // so each test decides whether the account folder exists.
  UploadTest() : users(context()) {}
  UserContext context() const {
    UserContext c;
    c.standalone = false;
    c.dataDir = root / "user";
    c.userDir = root / "user";
    return c;
  }
  TempDir root;
  UserManager users;
};

TEST_F(UploadTest, UnpacksTheArchiveInsideTheProjectsFolderOnly) {
  // Making root/user gives the account a folder; Projects is made by the upload itself.
  fs::create_directories(root / "user");
  ZipWriter zip;
  zip.add("Demo/", "");
  zip.add("Demo/Demo.lv3", kProjectFile);
  zip.add("Demo/Corpus/A/x.txt", "a text");
  // Entries that climb with "..", start with a slash or use backslashes are expected to land
  // inside Projects with those parts removed, and __MACOSX entries are skipped.
  zip.add("../../escaped.txt", "up");
  zip.add("/abs/olute.txt", "abs");
  zip.add("Demo\\..\\..\\back.txt", "back");
  zip.add("__MACOSX/Demo/._Demo.lv3", "junk");
  // The uploaded name carries a client path, and the archive itself must not be left in Projects
  // after unpacking.
  ASSERT_TRUE(users.storeUploadedProject("C:\\Users\\me/Demo.zip", base64Encode(zip.toBytes())))
      << users.lastError();
  const std::string projects = root / "user/Projects";
  EXPECT_EQ(fileBytes(projects + "/Demo/Demo.lv3"), kProjectFile);
  EXPECT_EQ(fileBytes(projects + "/Demo/Corpus/A/x.txt"), "a text");
  EXPECT_EQ(fileBytes(projects + "/escaped.txt"), "up");
  EXPECT_EQ(fileBytes(projects + "/abs/olute.txt"), "abs");
  EXPECT_EQ(fileBytes(projects + "/Demo/back.txt"), "back");
  EXPECT_FALSE(fs::exists(projects + "/Demo.zip"));
  EXPECT_FALSE(fs::exists(projects + "/__MACOSX"));
  EXPECT_FALSE(fs::exists(root / "escaped.txt"));
  EXPECT_FALSE(fs::exists(root / "user/escaped.txt"));
  EXPECT_EQ(users.getProjectNames(), (std::vector<std::string>{"Demo"}));
}

// Uploads over the upload limit, archives over the unpacking limits (also when a header
// lies about what an entry inflates to) and archives with link entries are refused; what
// an unpacking had made by then is removed again, and files it would have replaced stay.
TEST_F(UploadTest, UploadsOverTheLimitsUnpackNothing) {
  // The upload limit is 100000 bytes and the unpacked-size limit 1000000 bytes for the calls
  // below.
  ScopedEnv upload("LEMVARA_MAX_UPLOAD_BYTES", "100000");
  ScopedEnv bytes("LEMVARA_ARCHIVE_MAX_BYTES", "1000000");
  fs::create_directories(root / "user/Projects/Old");
  writeFile(root, "user/Projects/Old/keep.txt", "kept");
  const std::string projects = root / "user/Projects";

  ZipWriter stored;
  // Stored without compression, the archive is over 200000 bytes, twice the upload limit, so it is
  // refused before any unpacking.
  stored.add("Big/a.txt", std::string(200000, 'a'), ZipWriter::Method::kStored);
  EXPECT_FALSE(users.storeUploadedProject("Big.zip", base64Encode(stored.toBytes())));
  EXPECT_NE(users.lastError().find("LEMVARA_MAX_UPLOAD_BYTES"), std::string::npos)
      << users.lastError();

  ZipWriter lying;
  lying.add("Old/", "");
  lying.add("Old/keep.txt", "replaced");
  lying.add("New/ok.txt", "fine");
  // 4u << 20 is 4194304 zero bytes. They compress to very little, so the upload passes the upload
  // limit but unpacks past the 1000000-byte limit.
  lying.add("New/sub/bomb.txt", std::string(4u << 20, '\0'));
  std::string bytesOf = lying.toBytes();
  // The bomb's claimed size (in its local header and its central record) says 10 bytes.
  const std::size_t local = bytesOf.rfind("PK\x03\x04");
  const std::size_t central = bytesOf.rfind("PK\x01\x02");
  for (std::size_t at : {local + 22, central + 24}) {
    for (int i = 0; i < 4; ++i) bytesOf[at + i] = static_cast<char>(i == 0 ? 10 : 0);
  }
  EXPECT_FALSE(users.storeUploadedProject("Lying.zip", base64Encode(bytesOf)));
  // The error names the entry whose inflated size broke its claim. Old/keep.txt, which comes
  // earlier in this archive, must keep its old bytes.
  EXPECT_EQ(users.lastError().rfind("Failed unzipping project on server: ", 0), 0u)
      << users.lastError();
  EXPECT_NE(users.lastError().find("New/sub/bomb.txt"), std::string::npos) << users.lastError();

  ZipWriter bomb;
  bomb.add("Bomb/a.txt", std::string(4u << 20, '\0'));
  // Honest sizes over the unpacking limit are refused too, and the error names the variable that
  // sets that limit.
  EXPECT_FALSE(users.storeUploadedProject("Bomb.zip", base64Encode(bomb.toBytes())));
  EXPECT_NE(users.lastError().find("LEMVARA_ARCHIVE_MAX_BYTES"), std::string::npos)
      << users.lastError();

  std::vector<std::string> left;
  // After all three refusals only Old and its file remain: New, New/sub and everything else those
  // unpackings made were removed.
  for (const auto& entry : fs::recursive_directory_iterator(projects)) {
    left.push_back(fs::relative(entry.path(), projects).generic_string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Old", "Old/keep.txt"}));
  EXPECT_EQ(fileBytes(projects + "/Old/keep.txt"), "kept");
}

TEST_F(UploadTest, FailuresSayWhichStepFailed) {
  fs::create_directories(root / "user");
  // Each step has its own prefix: decoding the base64 text, unzipping and saving the file. ".." as
  // a file name fails at saving.
  EXPECT_FALSE(users.storeUploadedProject("Demo.zip", "not base64 !!"));
  EXPECT_EQ(users.lastError().rfind("Failed decoding file on server: ", 0), 0u)
      << users.lastError();
  EXPECT_FALSE(users.storeUploadedProject("Demo.zip", base64Encode("this is no zip")));
  EXPECT_EQ(users.lastError().rfind("Failed unzipping project on server: ", 0), 0u)
      << users.lastError();
  EXPECT_FALSE(fs::exists(root / "user/Projects/Demo.zip"));
  EXPECT_FALSE(users.storeUploadedProject("..", base64Encode("x")));
  EXPECT_EQ(users.lastError().rfind("Failed saving file on server: ", 0), 0u) << users.lastError();
  // Projects exists after these calls but holds nothing.
  EXPECT_TRUE(fs::is_empty(root / "user/Projects"));
}

}  // namespace
}  // namespace lemvara
