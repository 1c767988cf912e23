/*
 * Tests the project registry commands and the getData and sendData aspects that ProjectCommands
 * answers at once. Each run() builds a fresh UserManager and ProjectCommands over the same data
 * folder, so all state between calls lives on disk. Recent.txt orders the projects and so gives
 * their ids, and each project folder holds Corpus, Annotations and Schemes. answer() returns a
 * reply text, throws with a message for bad ids or missing arguments, or returns nothing for
 * commands it leaves to go on as tickets. The tests compare replies, thrown messages, LOG.txt
 * lines and folder snapshots.
 */
#include "server/project_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/text.h"
#include "scheme/network.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::snapshot;
using testing::TempDir;
using testing::writeFile;

// All three projects share this content, so the names listed (A, B, C) come from their file paths.
const std::string kProjectFile =
    "<?xml version='1.0' encoding='utf-8'?>\n<project>\n  <lvversion>5.0</lvversion>\n\n"
    "  <mediatype>text</mediatype>\n</project>";

// The root "clause", one system MOOD entered by "clause" with "declarative" and
// "interrogative"; only "interrogative" and the root have glosses.
const std::string kMoodScheme = R"(<?xml version='1.0' encoding='utf-8'?>
<NETWORK VERSION='1.1'>
  <ROOT>
    <FEATURE>
      <NAME>clause</NAME>
      <STATE>active</STATE>
      <GLOSS>the root's own gloss</GLOSS>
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

// Three desktop projects A, B, C (in that order in Recent.txt); B has texts.
class ProjectCommandsTest : public ::testing::Test {
 protected:
  // Project id n is line n of Recent.txt: A is 0, B is 1, C is 2. paths keeps that order for later
  // checks.
  ProjectCommandsTest() {
    for (const char* name : {"A", "B", "C"}) {
      paths.push_back(writeFile(files, std::string(name) + "/" + name + ".lv3", kProjectFile));
    }
    writeFile(data, "Recent.txt", join(paths, "\n") + "\n");
    writeFile(files, "B/Corpus/S/one.txt", "first text");
    writeFile(files, "B/Corpus/S/two.txt", "second text");
    // Only two.txt gets a Metadata.idx, which makes it B's one incorporated text. Its fields are
    // language, encoding, font face and size, tab-separated.
    writeFile(files, "B/Annotations/S/two.txt/Metadata.idx", "french\tlatin-1\tTimes\t16");
  }

  // Runs one command with a fresh registry, as the command handler does.
  std::optional<std::string> run(const std::string& command, std::string_view body) {
    // logDir is the data folder, so LOG.txt lands beside Recent.txt, where the tests read it.
    UserContext c;
    c.dataDir = data.path();
    c.appDir = data / "app";
    c.logDir = data.path();
    c.user = "Standalone";
    UserManager users(c);
    ProjectCommands commands(users, data.path());
    // The body is parsed as a POST body: values are percent-decoded and "+" turns into a space
    // before the command sees them.
    return commands.answer(command, processPostArgs(body));
  }
  std::string reply(const std::string& command, std::string_view body) {
    std::optional<std::string> r = run(command, body);
    EXPECT_TRUE(r) << command << " was not answered";
    // A command that is not answered fails the test through EXPECT_TRUE and then compares as "(not
    // answered)".
    return r.value_or("(not answered)");
  }
  // The message of a command that fails; "" when it does not.
  std::string failure(const std::string& command, std::string_view body) {
    // Only exceptions derived from std::exception are caught; a command that returns, answered or
    // not, gives "".
    try {
      run(command, body);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  std::string recentText() const { return fileBytes(data / "Recent.txt"); }

  TempDir data, files;
  std::vector<std::string> paths;
};

// ---- The registry commands

TEST_F(ProjectCommandsTest, ProjectListAndOpeningMoveTheRightLine) {
  // The log records the names joined by "/".
  EXPECT_EQ(reply("getprojectlist", "user=Standalone"), "A\nB\nC");
  EXPECT_NE(fileBytes(data / "LOG.txt").find("GetprojectList returns A/B/C \n"), std::string::npos);
  // Opening id 2 moves C to the head of Recent.txt and keeps the rest in order, so ids shift: C is
  // now 0, A is 1, B is 2.
  EXPECT_EQ(reply("openProject", "projectid=2"), "Success");
  EXPECT_EQ(recentText(), paths[2] + "\n" + paths[0] + "\n" + paths[1] + "\n");
  EXPECT_EQ(reply("getprojectlist", ""), "C\nA\nB");
}

TEST_F(ProjectCommandsTest, EmptyRecentListGivesTheEmptyText) {
  // A file holding only a line end lists no projects and replies with the empty text.
  writeFile(data, "Recent.txt", "\n");
  EXPECT_EQ(reply("getprojectlist", ""), "");
}

TEST_F(ProjectCommandsTest, AddingAndHidingProjects) {
  const std::string other = writeFile(files, "Other/Other.lv3", kProjectFile);
  // An added project goes first, pushing A, B and C to ids 1 to 3.
  EXPECT_EQ(reply("addProject", "projfile=" + percentEncode(other)), "Success");
  EXPECT_EQ(reply("getprojectlist", ""), "Other\nA\nB\nC");
  // A missing project file is reported in the reply rather than thrown.
  EXPECT_EQ(reply("addProject", "projfile=" + percentEncode(files / "nowhere.lv3")),
            "Error: there is no project file at '" + files / "nowhere.lv3" + "'.");
  // Hiding id 0 takes Other out of Recent.txt only; its file stays on disk.
  EXPECT_EQ(reply("hideProj", "projectid=0"), "Success");
  EXPECT_EQ(recentText(), join(paths, "\n") + "\n");
  EXPECT_TRUE(fs::exists(other));
  // Three projects remain, so id 3 is one past the end. Hiding reports this in the reply, with its
  // own wording, where opening throws.
  EXPECT_EQ(reply("hideProj", "projectid=3"),
            "ERROR: There is no project with id 3 in the recent list, which holds 3 projects.");
  // A name already listed is refused; a new project also goes to the head of the list.
  EXPECT_EQ(reply("addnewproject", "name=A&folder=" + percentEncode(files.path())),
            "Error: a project called A already exists.");
  EXPECT_EQ(reply("addnewproject", "name=New&folder=" + percentEncode(files.path())), "Success");
  EXPECT_EQ(reply("getprojectlist", ""), "New\nA\nB\nC");
}

TEST_F(ProjectCommandsTest, DeletingGoesByIdAndRefusesForeignFolders) {
  writeFile(files, "C/holiday.jpg", "x");
  const auto before = snapshot(files.path());
  // C's folder holds a file the project does not own, so deletion refuses and the snapshot shows
  // nothing changed. B's folder goes entirely, while A's files stay.
  EXPECT_EQ(reply("deleteProj", "projectid=2"),
            "Error: problem deleting project: the folder '" + files / "C" +
                "' holds more than the project (holiday.jpg); nothing was deleted.");
  EXPECT_EQ(snapshot(files.path()), before);
  EXPECT_EQ(reply("deleteProj", "projectid=1"), "Success");
  EXPECT_FALSE(fs::exists(files / "B"));
  EXPECT_TRUE(fs::exists(paths[0]));
  EXPECT_EQ(reply("getprojectlist", ""), "A\nC");
}

TEST_F(ProjectCommandsTest, BadIdsAndMissingArgumentsFailTheCommand) {
  struct Case {
    const char* command;
    const char* body;
    const char* message;
  };
  // Bad or missing ids and missing arguments throw rather than reply. The messages name the id and
  // the list's size, or the missing argument.
  const Case cases[] = {
      {"openProject", "projectid=3",
       "There is no project with id 3: the project list holds 3 projects."},
      {"deleteProj", "projectid=x", "The project id 'x' is not a number."},
      {"showProjFolder", "projectid=7",
       "There is no project with id 7: the project list holds 3 projects."},
      {"openProject", "", "missing argument: projectid"},
      {"hideProj", "", "missing argument: projectid"},
      {"addnewproject", "folder=/tmp", "missing argument: name"},
      {"addProject", "", "missing argument: projfile"},
      // Opening happens for immediate aspects and for commands that go on as tickets.
      {"getData", "projectid=3&aspect=filelist",
       "There is no project with id 3: the project list holds 3 projects."},
      {"layer2xml", "projectid=9&layer=Mood",
       "There is no project with id 9: the project list holds 3 projects."},
      {"getData", "projectid=1&fid=2&aspect=annotations",
       "There is no file of id 2: the project's file list holds 2 texts."},
      {"getData", "projectid=1&aspect=filelanguage", "missing argument: fid"},
      {"getData", "aspect=filelist", "missing argument: projectid"},
      {"sendData", "aspect=addFile&subcorp=S&fname=x.txt&text=t&lang=english",
       "missing argument: projectid"},
      {"getData", "projectid=1&aspect=filetext&subcorp=S", "missing argument: fname"},
      {"getData", "projectid=1&aspect=scheme", "missing argument: layer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + "?" + c.body);
    EXPECT_EQ(failure(c.command, c.body), c.message);
  }
  // None of the failed opens moved a line: a successful open would have reordered Recent.txt.
  EXPECT_EQ(recentText(), join(paths, "\n") + "\n");
}

TEST_F(ProjectCommandsTest, OtherCommandsGoOnOnceTheirProjectIsOpened) {
  // An empty result means the command is not answered here but left to go on as a ticket. The
  // aspects of these commands still appear in LOG.txt.
  EXPECT_FALSE(run("layer2xml", "projectid=1&layer=Mood"));
  EXPECT_FALSE(run("getData", "projectid=1&fid=1&aspect=annotations"));
  EXPECT_FALSE(run("sendData", "projectid=1&aspect=changeCodings"));
  EXPECT_FALSE(run("checkTicket", "ticket=1"));
  const std::string log = fileBytes(data / "LOG.txt");
  EXPECT_NE(log.find("    --aspect: annotations \n"), std::string::npos) << log;
  EXPECT_NE(log.find("    --aspect: changeCodings \n"), std::string::npos) << log;
}

// ---- getData

TEST_F(ProjectCommandsTest, FileMetadataAspects) {
  struct Case {
    const char* fid;
    const char* aspect;
    const char* expected;
  };
  // fid indexes B's file list in listed order, S/one.txt then S/two.txt. For the unincorporated
  // one.txt, filefont falls back to Arial 12, while language and encoding throw.
  const Case cases[] = {
      {"1", "filelanguage", "french"},
      {"1", "fileencoding", "latin-1"},
      {"1", "filefont", "Times\t16"},
      {"0", "filefont", "Arial\t12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.aspect) + " of " + c.fid);
    EXPECT_EQ(reply("getData", std::string("projectid=1&aspect=") + c.aspect + "&fid=" + c.fid),
              c.expected);
  }
  for (const char* aspect : {"filelanguage", "fileencoding"}) {
    SCOPED_TRACE(aspect);
    EXPECT_EQ(failure("getData", std::string("projectid=1&fid=0&aspect=") + aspect),
              "The text S/one.txt has no metadata: it is not incorporated.");
  }
  EXPECT_EQ(reply("getData", "projectid=1&aspect=projName"), "B");
  // Each line is subcorpus, name, then the metadata fields; the unincorporated text has one empty
  // field in their place.
  EXPECT_EQ(reply("getData", "projectid=1&aspect=filelist"),
            "S\tone.txt\t\nS\ttwo.txt\tfrench\tlatin-1\tTimes\t16\n");
  EXPECT_NE(fileBytes(data / "LOG.txt").find("    --aspect: filefont \n"), std::string::npos);
}

TEST_F(ProjectCommandsTest, FileTextIsReadInItsEncodingAndNamesStayInside) {
  // Two single bytes in latin-1; the reply gives them as two-byte UTF-8 sequences because
  // two.txt's metadata names latin-1.
  writeFile(files, "B/Corpus/S/two.txt", "d\xE9j\xE0");  // latin-1, as its metadata says
  EXPECT_EQ(reply("getData", "projectid=1&aspect=filetext&subcorp=S&fname=two.txt"),
            "d\xC3\xA9j\xC3\xA0");
  writeFile(files, "secret.txt", "not yours");
  // Subcorpus and file name must each be one path component. "..", an encoded slash, or a slash
  // inside the subcorpus each fail with that message.
  for (const char* body : {"subcorp=..&fname=secret.txt", "subcorp=S&fname=..%2F..%2Fsecret.txt",
                           "subcorp=S%2F..&fname=one.txt"}) {
    SCOPED_TRACE(body);
    const std::string message =
        failure("getData", std::string("projectid=1&aspect=filetext&") + body);
    EXPECT_NE(message.find("must be a single file name"), std::string::npos) << message;
  }
}

TEST_F(ProjectCommandsTest, SchemeReplyListsMetadataSystemsAndGlosses) {
  writeFile(files, "B/Schemes/Mood.xml", kMoodScheme);
  // defmetadata names the layer and the root feature. Each defsystem gives name, entry condition
  // and features. defgloss comes only for non-root features with a gloss, so the root's gloss is
  // not listed.
  EXPECT_EQ(reply("getData", "projectid=1&aspect=scheme&layer=Mood"),
            "defmetadata\tMood\tclause\n"
            "defsystem\tMOOD\tclause\tdeclarative\tinterrogative\n"
            "defgloss\tinterrogative\tasks\n");
  // A missing scheme file becomes the dummy scheme, which stays on disk.
  EXPECT_EQ(reply("getData", "projectid=1&aspect=scheme&layer=Free"),
            "defmetadata\tFree\tfeature\ndefsystem\tFEATURE-TYPE\tfeature\tfeature-1\tfeature-2\n");
  EXPECT_TRUE(fs::exists(files / "B/Schemes/Free.xml"));
  const std::string message = failure("getData", "projectid=1&aspect=scheme&layer=..%2F..%2Fx");
  EXPECT_NE(message.find("must be a single file name"), std::string::npos) << message;
}

TEST(SchemeReply, GlossesArePercentEncodedAfterAllSystems) {
  TempDir dir;
  std::string scheme = kMoodScheme;
  // 19 and 10 are the lengths of the tags being replaced. The new gloss holds characters escaped
  // in the XML and needing escapes in the reply.
  scheme.replace(scheme.find("<GLOSS>asks</GLOSS>"), 19, "<GLOSS>asks 50% &lt;why&gt;?</GLOSS>");
  scheme.replace(scheme.find("</SYSTEMS>"), 10, R"(<SYSTEM>
      <NAME>POLARITY</NAME>
      <EC>declarative</EC>
      <FEATURES>
        <FEATURE><NAME>positive</NAME><STATE>active</STATE><GLOSS>yes/no é</GLOSS></FEATURE>
        <FEATURE><NAME>negative</NAME><STATE>active</STATE></FEATURE>
      </FEATURES>
    </SYSTEM>
  </SYSTEMS>)");
  const std::string path = writeFile(dir, "Mood.xml", scheme);
  std::unique_ptr<Network> network = Network::open(path);
  // Every defsystem line comes before any defgloss. Gloss text is unescaped from XML and then
  // percent-encoded. "/" is left as it is, and a non-ASCII letter becomes its UTF-8 bytes.
  EXPECT_EQ(ProjectCommands::schemeReply(*network, "Mood"),
            "defmetadata\tMood\tclause\n"
            "defsystem\tMOOD\tclause\tdeclarative\tinterrogative\n"
            "defsystem\tPOLARITY\tdeclarative\tpositive\tnegative\n"
            "defgloss\tinterrogative\tasks%2050%25%20%3Cwhy%3E%3F\n"
            "defgloss\tpositive\tyes/no%20%C3%A9\n");
}

TEST_F(ProjectCommandsTest, AnswerFolderNeedsAProjectFileInAnswers) {
  // Answers must hold a regular file whose name ends in .lv3, in any case. A text file, or a
  // folder named folder.lv3, is not enough.
  EXPECT_EQ(reply("getData", "projectid=1&aspect=isanswerfolder"), "no");
  writeFile(files, "B/Answers/readme.txt", "x");
  fs::create_directories(files / "B/Answers/folder.lv3");
  EXPECT_EQ(reply("getData", "projectid=1&aspect=isanswerfolder"), "no");
  writeFile(files, "B/Answers/Teacher.LV3", kProjectFile);
  EXPECT_EQ(reply("getData", "projectid=1&aspect=isanswerfolder"), "yes");
}

// ---- sendData

TEST_F(ProjectCommandsTest, AddFileWritesTheTextAndIncorporatesIt) {
  // The text arrives decoded, with "+" as a space, and is stored as UTF-8. The new metadata
  // records the given language, utf-8 and Arial 14, not the Arial 12 fallback shown for
  // unincorporated texts.
  EXPECT_EQ(
      reply("sendData",
            "projectid=0&aspect=addFile&subcorp=New&fname=t.txt&text=caf%C3%A9+noir&lang=german"),
      "Success");
  EXPECT_EQ(fileBytes(files / "A/Corpus/New/t.txt"), "caf\xC3\xA9 noir");
  EXPECT_EQ(fileBytes(files / "A/Annotations/New/t.txt/Metadata.idx"), "german\tutf-8\tArial\t14");
  EXPECT_EQ(reply("getData", "projectid=0&aspect=filelist"),
            "New\tt.txt\tgerman\tutf-8\tArial\t14\n");

  const auto before = snapshot(files.path());
  // A subcorpus of "..", an encoded slash in the name, or a line feed in the subcorpus each get an
  // "Error: " reply. The snapshot shows no file or folder was made.
  for (const char* names : {"subcorp=..&fname=t.txt", "subcorp=New&fname=..%2F..%2Fx.txt",
                            "subcorp=a%0Ab&fname=t.txt"}) {
    SCOPED_TRACE(names);
    const std::string r =
        reply("sendData", std::string("projectid=0&aspect=addFile&text=x&lang=english&") + names);
    EXPECT_EQ(r.rfind("Error: ", 0), 0u) << r;
  }
  EXPECT_EQ(snapshot(files.path()), before);
}

TEST_F(ProjectCommandsTest, LayersAreCreatedListedAndDeleted) {
  // The scheme text is stored byte for byte as Schemes/Mood.xml. layerlist's fields end with the
  // features joined by ";" and then the system names; layerdat leaves the system names out.
  EXPECT_EQ(reply("sendData", "projectid=1&aspect=createLayer&layername=Mood&schemetext=" +
                                  percentEncode(kMoodScheme)),
            "Success");
  EXPECT_EQ(fileBytes(files / "B/Schemes/Mood.xml"), kMoodScheme);
  EXPECT_EQ(reply("getData", "projectid=1&aspect=layerlist"),
            "Mood\tmanual\tsegment\tNo\tNo\tclause;declarative;interrogative\tMOOD\n");
  EXPECT_EQ(reply("getData", "projectid=1&aspect=layerdat&layer=Mood"),
            "Mood\tmanual\tsegment\tNo\tNo\tclause;declarative;interrogative\n");

  // A layer name already in use is answered with an error reply, not thrown.
  EXPECT_EQ(reply("sendData", "projectid=1&aspect=createLayer&layername=Mood"),
            "Error: Problem in createLayer: A layer named 'Mood' already exists.");
  // A name that climbs out of Schemes is refused in the reply, and the log records it with an
  // upper-case "ERROR:".
  const std::string bad = reply("sendData", "projectid=1&aspect=createLayer&layername=..%2Fx");
  EXPECT_EQ(bad.rfind("Error: Problem in createLayer: ", 0), 0u) << bad;
  EXPECT_NE(fileBytes(data / "LOG.txt").find("ERROR: Problem in createLayer: "), std::string::npos);

  // Deleting a layer removes its scheme and each text's coding file for it. A second delete finds
  // no such layer, and both the reply and the log say so.
  writeFile(files, "B/Annotations/S/two.txt/Mood.idx", "codings");
  EXPECT_EQ(reply("sendData", "projectid=1&aspect=deleteLayer&layer=Mood"), "Success");
  EXPECT_FALSE(fs::exists(files / "B/Schemes/Mood.xml"));
  EXPECT_FALSE(fs::exists(files / "B/Annotations/S/two.txt/Mood.idx"));
  EXPECT_EQ(reply("getData", "projectid=1&aspect=layerlist"), "");
  EXPECT_EQ(reply("sendData", "projectid=1&aspect=deleteLayer&layer=Mood"),
            "Error: Problem deleting: Mood : There is no layer named 'Mood'.");
  EXPECT_NE(fileBytes(data / "LOG.txt").find("ERROR: Failed deleting layer: There is no layer"),
            std::string::npos);
}

TEST_F(ProjectCommandsTest, AddFolderCopiesOnlyItsTexts) {
  TempDir source;
  // Only files lying directly in the folder with a .txt extension, in any case, are copied. Other
  // extensions and subfolders are skipped, and the copies are not incorporated, so no Annotations
  // folder appears.
  writeFile(source, "Essays/e1.txt", "one");
  writeFile(source, "Essays/E2.TXT", "two");
  writeFile(source, "Essays/notes.doc", "no");
  writeFile(source, "Essays/deeper/e3.txt", "no");
  EXPECT_EQ(
      reply("sendData", "projectid=2&aspect=addFolder&folder=" + percentEncode(source / "Essays")),
      "Success");
  EXPECT_EQ(fileBytes(files / "C/Corpus/Essays/e1.txt"), "one");
  EXPECT_EQ(fileBytes(files / "C/Corpus/Essays/E2.TXT"), "two");
  EXPECT_FALSE(fs::exists(files / "C/Corpus/Essays/notes.doc"));
  EXPECT_FALSE(fs::exists(files / "C/Corpus/Essays/deeper"));
  EXPECT_FALSE(fs::exists(files / "C/Annotations/Essays"));
  TempDir empty;
  // An empty folder gives an error reply.
  EXPECT_EQ(reply("sendData", "projectid=2&aspect=addFolder&folder=" + percentEncode(empty.path())),
            "Error: no text files in specified folder.");
}

TEST_F(ProjectCommandsTest, ChangeFileAspectChangesMetadataAndIncorporation) {
  // files is "0&1" encoded: ids joined by "&". Incorporating gives one.txt the default metadata
  // while two.txt keeps its own; this command replies in lower case.
  EXPECT_EQ(reply("sendData", "projectid=1&aspect=changeFileAspect&action=incorp&files=0%261"),
            "success");
  EXPECT_EQ(fileBytes(files / "B/Annotations/S/one.txt/Metadata.idx"), "english\tutf-8\tArial\t14");
  EXPECT_EQ(reply("sendData",
                  "projectid=1&aspect=changeFileAspect&action=filefont&files=0%261"
                  "&fontface=Times+New+Roman&fontsize=12"),
            "success");
  // The font face is stored in lower case for both texts, and the encoding of two.txt stays
  // latin-1.
  EXPECT_EQ(reply("getData", "projectid=1&aspect=filefont&fid=0"), "times new roman\t12");
  EXPECT_EQ(reply("getData", "projectid=1&aspect=filefont&fid=1"), "times new roman\t12");
  EXPECT_EQ(reply("getData", "projectid=1&aspect=fileencoding&fid=1"), "latin-1");
  // Unincorporating removes the text's annotation folder but keeps its corpus text.
  EXPECT_EQ(reply("sendData", "projectid=1&aspect=changeFileAspect&action=unincorp&files=1"),
            "success");
  EXPECT_FALSE(fs::exists(files / "B/Annotations/S/two.txt"));
  EXPECT_TRUE(fs::exists(files / "B/Corpus/S/two.txt"));
}

}  // namespace
}  // namespace lemvara
