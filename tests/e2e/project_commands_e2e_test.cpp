// The project registry and the immediate project commands of the real build/lemvara over
// real HTTP: Recent.txt and the project folders are checked on disk after each step.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "core/text.h"
#include "support/cgi_client.h"
#include "support/server_process.h"

namespace lemvara::testing {
namespace {

namespace fs = std::filesystem;

const std::string kProjectFile =
    "<?xml version='1.0' encoding='utf-8'?>\n<project>\n  <lvversion>5.0</lvversion>\n\n"
    "  <mediatype>text</mediatype>\n</project>";

const std::string kMoodScheme = R"(<?xml version='1.0' encoding='utf-8'?>
<NETWORK VERSION='1.1'>
  <ROOT>
    <FEATURE>
      <NAME>clause</NAME>
      <STATE>active</STATE>
    </FEATURE>
  </ROOT>
  <SYSTEMS>
    <SYSTEM>
      <NAME>MOOD</NAME>
      <EC>clause</EC>
      <FEATURES>
        <FEATURE>
          <NAME>declarative</NAME>
          <STATE>active</STATE>
        </FEATURE>
        <FEATURE>
          <NAME>interrogative</NAME>
          <STATE>active</STATE>
          <GLOSS>asks</GLOSS>
        </FEATURE>
      </FEATURES>
    </SYSTEM>
  </SYSTEMS>
</NETWORK>
)";

// A running server with a folder for the user's projects.
class ProjectCommandsE2e : public ::testing::Test {
 protected:
  // The options reach the server at construction, so a subclass that needs another environment
  // must compute them in a static function, because the base is built before any member of the
  // subclass exists.
  explicit ProjectCommandsE2e(ServerOptions options = {}) : server(std::move(options)) {}

  // Every request is sent as the Standalone user by putting "user=Standalone&" in front of the
  // body; an empty body leaves a trailing ampersand. Only the reply text is returned.
  std::string post(const std::string& command, const std::string& body) {
    return server.post(command, "user=Standalone&" + body).text;
  }
  // Recent.txt holds one project file path per line, with the most recently added or opened first,
  // as the tests below check.
  std::string recentText() { return fileBytes(server.dataDir() + "/Recent.txt"); }
  // Writes files/<name>/<name>.lv3 with the plain project content and returns the written path,
  // which the tests pass to addProject.
  std::string project(const std::string& name) {
    return writeFile(files, name + "/" + name + ".lv3", kProjectFile);
  }

  // Members are built in declaration order and destroyed in reverse, so the project folder is made
  // before the server starts and removed only after it has stopped.
  TempDir files;
  ServerProcess server;
};

// The checks run in sequence on one server, and each step depends on the state the earlier steps
// left behind.
TEST_F(ProjectCommandsE2e, ANewProjectIsFilledThroughTheImmediateCommands) {
  // With no project registered yet, the list is empty.
  EXPECT_EQ(post("getprojectlist", ""), "");
  // The folder is a path with slashes, so it is percent-encoded to go in the form body.
  const std::string folder = percentEncode(files.path());
  EXPECT_EQ(post("addnewproject", "name=Demo&folder=" + folder), "Success");
  const std::string file = files / "Demo/Demo.lv3";
  EXPECT_EQ(fileBytes(file), kProjectFile);
  EXPECT_TRUE(fs::is_directory(files / "Demo/Corpus"));
  EXPECT_TRUE(fs::is_directory(files / "Demo/Schemes"));
  EXPECT_TRUE(fs::is_directory(files / "Demo/Annotations"));
  EXPECT_EQ(recentText(), file + "\n");
  EXPECT_EQ(post("addnewproject", "name=Demo&folder=" + folder),
            "Error: a project called Demo already exists.");
  // "..%2FEscape" decodes to "../Escape". rfind at 0 returns 0 only when the reply starts with
  // "Error: ", and the next check confirms that no folder was made beside the files folder.
  EXPECT_EQ(post("addnewproject", "name=..%2FEscape&folder=" + folder).rfind("Error: ", 0), 0u);
  EXPECT_FALSE(fs::exists(fs::path(files.path()).parent_path() / "Escape"));
  EXPECT_EQ(post("getprojectlist", ""), "Demo");
  // projectid indexes the project list as getprojectlist shows it, so 0 is Demo.
  EXPECT_EQ(post("getData", "projectid=0&aspect=projName"), "Demo");

  // Texts.
  EXPECT_EQ(post("sendData",
                 "projectid=0&aspect=addFile&subcorp=Essays&fname=one.txt&text=Is+it+%C3%A9t%C3%A9"
                 "%3F&lang=french"),
            "Success");
  // The form text uses "+" for spaces and percent escapes for the UTF-8 bytes, and the file is
  // stored as the raw decoded bytes.
  EXPECT_EQ(fileBytes(files / "Demo/Corpus/Essays/one.txt"), "Is it \xC3\xA9t\xC3\xA9?");
  // The metadata line is tab-separated: language, encoding, font and size.
  EXPECT_EQ(fileBytes(files / "Demo/Annotations/Essays/one.txt/Metadata.idx"),
            "french\tutf-8\tArial\t14");
  // addFolder copies the named folder as a subcorpus of the same name. Only the .txt file is
  // taken, and the png is left out.
  TempDir source;
  writeFile(source, "Letters/l1.txt", "Dear all");
  writeFile(source, "Letters/picture.png", "png");
  EXPECT_EQ(
      post("sendData", "projectid=0&aspect=addFolder&folder=" + percentEncode(source / "Letters")),
      "Success");
  EXPECT_EQ(fileBytes(files / "Demo/Corpus/Letters/l1.txt"), "Dear all");
  EXPECT_FALSE(fs::exists(files / "Demo/Corpus/Letters/picture.png"));
  // l1.txt has no metadata yet, so its filelist line ends with an empty cell where one.txt has
  // four.
  EXPECT_EQ(post("getData", "projectid=0&aspect=filelist"),
            "Essays\tone.txt\tfrench\tutf-8\tArial\t14\nLetters\tl1.txt\t\n");
  EXPECT_EQ(post("getData", "projectid=0&aspect=filetext&subcorp=Essays&fname=one.txt"),
            "Is it \xC3\xA9t\xC3\xA9?");
  // fid follows the filelist order: 0 is Essays/one.txt and 1 is Letters/l1.txt.
  EXPECT_EQ(post("getData", "projectid=0&fid=0&aspect=filelanguage"), "french");
  EXPECT_EQ(post("getData", "projectid=0&fid=0&aspect=fileencoding"), "utf-8");
  EXPECT_EQ(post("getData", "projectid=0&fid=0&aspect=filefont"), "Arial\t14");
  // The text without metadata answers with size 12, while the incorporated one answers with the 14
  // from its Metadata.idx.
  EXPECT_EQ(post("getData", "projectid=0&fid=1&aspect=filefont"), "Arial\t12");
  // incorp with files=1 writes metadata for l1.txt. This command replies with a lower-case
  // "success".
  EXPECT_EQ(post("sendData", "projectid=0&aspect=changeFileAspect&action=incorp&files=1"),
            "success");
  // files=0%261 decodes to "0&1", so both texts change, and "German" is stored lower-cased.
  EXPECT_EQ(
      post("sendData",
           "projectid=0&aspect=changeFileAspect&action=filelanguage&files=0%261&language=German"),
      "success");
  // After incorporation, l1.txt has the default encoding, font and size, plus the new language.
  EXPECT_EQ(fileBytes(files / "Demo/Annotations/Letters/l1.txt/Metadata.idx"),
            "german\tutf-8\tArial\t14");
  EXPECT_EQ(post("getData", "projectid=0&fid=0&aspect=filelanguage"), "german");

  // Layers and their schemes.
  EXPECT_EQ(post("sendData", "projectid=0&aspect=createLayer&layername=Mood&schemetext=" +
                                 percentEncode(kMoodScheme)),
            "Success");
  // The scheme text is stored byte for byte under Schemes, and the project file gains an entry for
  // the layer.
  EXPECT_EQ(fileBytes(files / "Demo/Schemes/Mood.xml"), kMoodScheme);
  EXPECT_NE(fileBytes(file).find("<name>Mood</name>"), std::string::npos) << fileBytes(file);
  // The scheme aspect answers with one line for the root feature, one line per system listing its
  // entry condition and features, and one line per gloss.
  EXPECT_EQ(post("getData", "projectid=0&aspect=scheme&layer=Mood"),
            "defmetadata\tMood\tclause\n"
            "defsystem\tMOOD\tclause\tdeclarative\tinterrogative\n"
            "defgloss\tinterrogative\tasks\n");
  // The feature list follows scheme order: the root feature first, then the features of the
  // system.
  EXPECT_EQ(post("getData", "projectid=0&aspect=layerlist"),
            "Mood\tmanual\tsegment\tNo\tNo\tclause;declarative;interrogative\tMOOD\n");
  EXPECT_EQ(post("getData", "projectid=0&aspect=layerdat&layer=Nope"),
            "Error: no layer of name: Nope");
  // Deleting removes the scheme file, so a second delete of the same layer is an error rather than
  // a silent success.
  EXPECT_EQ(post("sendData", "projectid=0&aspect=deleteLayer&layer=Mood"), "Success");
  EXPECT_FALSE(fs::exists(files / "Demo/Schemes/Mood.xml"));
  EXPECT_EQ(post("getData", "projectid=0&aspect=layerlist"), "");
  EXPECT_EQ(post("sendData", "projectid=0&aspect=deleteLayer&layer=Mood"),
            "Error: Problem deleting: Mood : There is no layer named 'Mood'.");

  // The answer flips to "yes" once an Answers folder holding a .lv3 file exists inside the
  // project.
  EXPECT_EQ(post("getData", "projectid=0&aspect=isanswerfolder"), "no");
  writeFile(files, "Demo/Answers/Teacher.lv3", kProjectFile);
  EXPECT_EQ(post("getData", "projectid=0&aspect=isanswerfolder"), "yes");

  // LOG.txt in the data folder records each command, including the trailing space before the line
  // feed.
  const std::string log = fileBytes(server.dataDir() + "/LOG.txt");
  EXPECT_NE(log.find("GetprojectList returns Demo \n"), std::string::npos) << log;
  EXPECT_NE(log.find("    --aspect: filelist \n"), std::string::npos) << log;
}

// Each bad request must get its exact error reply. Afterwards, Recent.txt and the whole folder
// tree must be unchanged.
TEST_F(ProjectCommandsE2e, BadIdsNamesAndMissingArgumentsGetErrorReplies) {
  project("Only");
  writeFile(files, "Only/Corpus/S/a.txt", "text");
  writeFile(files, "Only/Corpus/S/b.txt", "text");
  EXPECT_EQ(post("addProject", "projfile=" + percentEncode(files / "Only/Only.lv3")), "Success");
  const std::string before = recentText();
  // The snapshot is taken after registration, so the final comparison covers only the bad
  // requests.
  const auto tree = snapshot(files.path());
  struct Case {
    const char* command;
    const char* body;
    const char* reply;
  };
  // The cases cover ids past the end of a one-project list, a negative id, a file id past a
  // two-text list, missing arguments, and a text that was never incorporated. hideProj uses its
  // own "ERROR:" wording.
  const Case cases[] = {
      {"getData", "projectid=1&aspect=filelist",
       "Error in executing task: getData: There is no project with id 1: the project list holds "
       "1 project."},
      {"openProject", "projectid=-1",
       "Error in executing task: openProject: The project id '-1' is not a number."},
      {"deleteProj", "projectid=4",
       "Error in executing task: deleteProj: There is no project with id 4: the project list "
       "holds 1 project."},
      {"getData", "projectid=0&fid=2&aspect=filefont",
       "Error in executing task: getData: There is no file of id 2: the project's file list "
       "holds 2 texts."},
      {"getData", "projectid=0&aspect=scheme",
       "Error in executing task: getData: missing argument: layer"},
      {"getData", "aspect=layerlist",
       "Error in executing task: getData: missing argument: projectid"},
      {"addnewproject", "folder=%2Ftmp",
       "Error in executing task: addnewproject: missing argument: name"},
      {"hideProj", "projectid=3",
       "ERROR: There is no project with id 3 in the recent list, which holds 1 project."},
      {"getData", "projectid=0&fid=0&aspect=filelanguage",
       "Error in executing task: getData: The text S/a.txt has no metadata: it is not "
       "incorporated."},
  };
  // SCOPED_TRACE labels any failure with the command and body that caused it.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + "?" + c.body);
    EXPECT_EQ(post(c.command, c.body), c.reply);
  }
  // Names that would leave their folder are refused before anything is touched.
  for (const char* body :
       {"projectid=0&aspect=addFile&subcorp=..&fname=x.txt&text=t&lang=english",
        "projectid=0&aspect=addFile&subcorp=S&fname=..%2F..%2Fx.txt&text=t&lang=english",
        "projectid=0&aspect=addFile&subcorp=S&fname=a%01b.txt&text=t&lang=english",
        "projectid=0&aspect=createLayer&layername=..%2F..%2FMood",
        "projectid=0&aspect=deleteLayer&layer=..%2FOnly"}) {
    SCOPED_TRACE(body);
    // Only the "Error" prefix is required, since each refused name may be worded differently. The
    // names try a ".." subcorpus, "../" in file and layer names, and a control byte (%01).
    const std::string reply = post("sendData", body);
    EXPECT_EQ(reply.rfind("Error", 0), 0u) << reply;
  }
  // Reading commands must also refuse names that leave their folder, with a reply mentioning "must
  // be a single file name".
  for (const char* body : {"projectid=0&aspect=filetext&subcorp=..&fname=Only.lv3",
                           "projectid=0&aspect=scheme&layer=..%2F..%2Fx"}) {
    SCOPED_TRACE(body);
    const std::string reply = post("getData", body);
    EXPECT_NE(reply.find("must be a single file name"), std::string::npos) << reply;
  }
  EXPECT_EQ(recentText(), before);
  EXPECT_EQ(snapshot(files.path()), tree);
}

// Each addProject puts its project on top, so adding c, b, a in that order yields a, b, c.
TEST_F(ProjectCommandsE2e, OpeningHidingAndDeletingProjectsChangeRecentTxt) {
  const std::string a = project("A"), b = project("B"), c = project("C");
  for (const std::string& p : {c, b, a}) {
    EXPECT_EQ(post("addProject", "projfile=" + percentEncode(p)), "Success");
  }
  EXPECT_EQ(recentText(), a + "\n" + b + "\n" + c + "\n");
  EXPECT_EQ(post("getprojectlist", ""), "A\nB\nC");

  // Id 2 in the list a, b, c is C. Opening it moves it to the top, giving c, a, b.
  EXPECT_EQ(post("openProject", "projectid=2"), "Success");
  EXPECT_EQ(recentText(), c + "\n" + a + "\n" + b + "\n");

  // Id 1 is now A. Hiding it takes it off the list but leaves its project file on disk.
  EXPECT_EQ(post("hideProj", "projectid=1"), "Success");
  EXPECT_EQ(recentText(), c + "\n" + b + "\n");
  EXPECT_TRUE(fs::exists(a));

  // A project whose folder holds the user's own things is not deleted.
  writeFile(files, "B/thesis.docx", "years of work");
  const auto tree = snapshot(files.path());
  // In the list c, b, id 1 is B. The extra file in its folder makes the delete refuse, and the
  // tree snapshot must match exactly afterwards.
  EXPECT_EQ(post("deleteProj", "projectid=1"),
            "Error: problem deleting project: the folder '" + files / "B" +
                "' holds more than the project (thesis.docx); nothing was deleted.");
  EXPECT_EQ(snapshot(files.path()), tree);

  writeFile(files, "C/Corpus/S/t.txt", "text");
  // Corpus texts count as part of the project, so C's folder, texts included, is deleted.
  EXPECT_EQ(post("deleteProj", "projectid=0"), "Success");
  EXPECT_FALSE(fs::exists(files / "C"));
  EXPECT_EQ(recentText(), c + "\n" + b + "\n");  // dropped when next read
  // The list already leaves out C even though the file still names it.
  EXPECT_EQ(post("getprojectlist", ""), "B");

  EXPECT_EQ(post("hideProj", "projectid=0"), "Success");
  // Hiding the last project leaves a file holding only a line feed.
  EXPECT_EQ(recentText(), "\n");
  // A missing project file is refused without touching Recent.txt.
  EXPECT_EQ(post("addProject", "projfile=" + percentEncode(files / "none.lv3")),
            "Error: there is no project file at '" + files / "none.lv3" + "'.");
  EXPECT_EQ(recentText(), "\n");
}

// The server with an opener program that records the folder it was asked to show.
class ShowFolderE2e : public ProjectCommandsE2e {
 protected:
  ShowFolderE2e() : ProjectCommandsE2e(options()) {}
  // A shell script named xdg-open is written in a static temporary folder that lives for the whole
  // test program and is put first on PATH. The script writes its first argument, without a line
  // feed, to its own path plus ".out". If PATH is unset, /usr/bin:/bin is used after it. An old
  // .out file is removed so that a previous record is not read.
  static ServerOptions options() {
    static TempDir bin;
    const std::string opener =
        writeFile(bin, "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.out\"\n");
    // owner_all makes the script executable.
    fs::permissions(opener, fs::perms::owner_all);
    ServerOptions o;
    const char* path = std::getenv("PATH");
    o.env = {{"PATH", bin.path() + ":" + (path ? path : "/usr/bin:/bin")}};
    openerOutput() = opener + ".out";
    fs::remove(openerOutput());
    return o;
  }
  // This function-local static carries the output path from options() to the test body.
  static std::string& openerOutput() {
    static std::string path;
    return path;
  }
};

TEST_F(ShowFolderE2e, ShowsTheProjectsFolder) {
  const std::string a = project("A");
  EXPECT_EQ(post("addProject", "projfile=" + percentEncode(a)), "Success");
  EXPECT_EQ(post("showProjFolder", "projectid=0"), "Success");
  // The opener runs on its own; wait (generously) for what it recorded.
  for (int i = 0; i < 2000 && fileBytes(openerOutput()).empty(); ++i) {
    // The wait allows at most 2000 × 5 ms, which is 10 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The opener must have been given the project's folder, not its .lv3 file.
  EXPECT_EQ(fileBytes(openerOutput()), files / "A");
}

class NoOpenerE2e : public ProjectCommandsE2e {
 protected:
  NoOpenerE2e() : ProjectCommandsE2e(options()) {}
  static ServerOptions options() {
    static TempDir emptyBin;
    ServerOptions o;
    // PATH names only an empty folder, so no opener program can be found.
    o.env = {{"PATH", emptyBin.path()}};
    return o;
  }
};

TEST_F(NoOpenerE2e, AFolderThatCannotBeShownIsAnError) {
  const std::string a = project("A");
  EXPECT_EQ(post("addProject", "projfile=" + percentEncode(a)), "Success");
  EXPECT_EQ(post("showProjFolder", "projectid=0"),
            "Error: the folder '" + files / "A" + "' could not be opened in the file browser.");
}

// A process id that ran a moment ago and has ended.
std::string endedProcess() {
  // The child exits at once and waitpid reaps it, so the returned pid belongs to no running
  // process.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return std::to_string(child);
}

// Temporary names carry a writer's pid and a counter. Opening removes those of ended pids inside
// the project's own files and folders, and keeps the server's own and any outside those folders.
TEST_F(ProjectCommandsE2e, OpeningAProjectRemovesTemporaryFilesOfKilledWriters) {
  const std::string a = project("A");
  EXPECT_EQ(post("addProject", "projfile=" + percentEncode(a)), "Success");
  const std::string dead = endedProcess();
  // The server's pid stands for a writer that is still running.
  const std::string live = std::to_string(server.pid());
  struct Case {
    std::string path;  // inside the project folder
    bool kept;
  };
  const std::vector<Case> cases = {
      {"A.lv3", true},
      {"A.lv3.tmp." + dead + ".0", false},
      {"Annotations/Mood.idx", true},
      {"Annotations/Mood.idxtmp." + dead + ".4", false},
      {"Annotations/Mood.idxtmp." + live + ".5", true},  // the server's own, being written
      {"Schemes/Mood.new." + dead + ".1", false},
      {"Corpus/S/t.txt", true},
      {"Corpus/S/t.txt.~w." + dead + ".2", false},
      {"Corpus/S/t.txt.bak", true},
      {"Other/x.tmp." + dead + ".3", true},  // not a folder of the project
  };
  // All files exist before the open, so the open alone decides what remains.
  for (const Case& c : cases) writeFile(files, "A/" + c.path, "bytes");
  EXPECT_EQ(post("openProject", "projectid=0"), "Success");
  for (const Case& c : cases) EXPECT_EQ(fs::exists(files / ("A/" + c.path)), c.kept) << c.path;
  // The real index beside the removed temporary keeps its content.
  EXPECT_EQ(fileBytes(files / "A/Annotations/Mood.idx"), "bytes");
}

// The same cleanup runs on the data folder at startup. "notes.<pid>.1" survives, so a pid in a
// name alone does not mark a file as temporary.
TEST(DataFolderE2e, StartingTheServerRemovesTemporaryFilesOfKilledWriters) {
  TempDir home;
  const std::string dead = endedProcess();
  const std::string recent = writeFile(home, "Lemvara6Data/Recent.txt", "");
  const std::string stale = writeFile(home, "Lemvara6Data/Recent.txt.tmp." + dead + ".0", "x");
  const std::string ticket =
      writeFile(home, "Lemvara6Data/_TICKETS/7.state.new." + dead + ".1", "x");
  const std::string other = writeFile(home, "Lemvara6Data/notes." + dead + ".1", "x");
  ServerOptions options;
  options.dataHome = home.path();
  ServerProcess server(options);
  EXPECT_EQ(server.post("getprojectlist", "user=Standalone").text, "");
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(ticket));
}

// Given a group file, the server puts the .lv3 projects of its folder first: First.LV3 with its
// upper-case extension, then second.lv3, which moves up from below Old. It also shows the chooser
// page in its output.
TEST(ProjectGroupE2e, AGroupFilePutsItsProjectsFirstAndOpensTheChooser) {
  TempDir files, home;
  const std::string old = writeFile(files, "Old/Old.lv3", kProjectFile);
  const std::string second = writeFile(files, "Class/second.lv3", kProjectFile);
  const std::string first = writeFile(files, "Class/First.LV3", kProjectFile);
  const std::string group = writeFile(files, "Class/class.lvpg", "");
  writeFile(home, "Lemvara6Data/Recent.txt", old + "\n" + second + "\n");
  ServerOptions options;
  options.args = {group};
  options.dataHome = home.path();
  ServerProcess server(options);
  EXPECT_NE(server.output().find("/ProjectChooser.html"), std::string::npos) << server.output();
  EXPECT_EQ(fileBytes(server.dataDir() + "/Recent.txt"), first + "\n" + second + "\n" + old + "\n");
  // Names come from the project folders, so both class projects are listed as "Class".
  EXPECT_EQ(server.post("getprojectlist", "user=Standalone").text, "Class\nClass\nOld");
  // Ids resolve against the same list.
  EXPECT_EQ(server.post("openProject", "user=Standalone&projectid=1").text, "Success");
  EXPECT_EQ(fileBytes(server.dataDir() + "/Recent.txt"), second + "\n" + first + "\n" + old + "\n");
}

// In hosted mode, a new project goes to the Projects folder under the user's folder, whatever
// folder the request names.
TEST(HostedProjectsE2e, NewProjectsGoToTheUsersProjectsFolder) {
  TempDir storage;
  fs::create_directory(storage / "Users");
  // The session that "register" opens goes with the later requests.
  CgiClient client(storage.path());
  // register's reply carries a session token; withoutToken strips it so the reply can be compared
  // to "success".
  auto run = [&](const std::string& command, const std::string& body) {
    const std::string text = client.post(command, body);
    return command == "register" ? withoutToken(text) : text;
  };
  EXPECT_EQ(run("register", "user=eve%40uni.org&passw=secret"), "success");
  TempDir elsewhere;
  EXPECT_EQ(run("addnewproject",
                "user=eve%40uni.org&name=Demo&folder=" + percentEncode(elsewhere.path())),
            "Success");
  const std::string user = storage / "Users/eve_uni.org";
  EXPECT_EQ(fileBytes(user + "/Projects/Demo/Demo.lv3"), kProjectFile);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  // A project placed straight into the user's Projects folder is listed without addProject, after
  // Demo, and id 1 resolves to it.
  writeFile(storage, "Users/eve_uni.org/Projects/Uploaded/Uploaded.lv3", kProjectFile);
  EXPECT_EQ(run("getprojectlist", "user=eve%40uni.org"), "Demo\nUploaded");
  EXPECT_EQ(run("getData", "user=eve%40uni.org&projectid=1&aspect=projName"), "Uploaded");
  // A project file outside the user's own folder cannot be registered.
  const std::string foreign = writeFile(elsewhere, "X/X.lv3", kProjectFile);
  EXPECT_EQ(run("addProject", "user=eve%40uni.org&projfile=" + percentEncode(foreign)),
            "Error: the project file '" + foreign + "' is not in your own folder.");
  // Only the project made through addnewproject was recorded. Neither the placed project nor the
  // refused foreign one appears.
  EXPECT_EQ(fileBytes(user + "/Recent.txt"), user + "/Projects/Demo/Demo.lv3\n");
}

}  // namespace
}  // namespace lemvara::testing
