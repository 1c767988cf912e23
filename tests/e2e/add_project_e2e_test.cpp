// "addProject" lists only projects, and "deleteProj" deletes only a project's folder: a
// mistaken add of some other file or folder followed by a delete must never wipe a
// user's folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace lemvara::testing {
namespace {

namespace fs = std::filesystem;

// Percent-encodes with an empty keep list, so "/" and other marks in a path cannot break the form
// body.
std::string form(const std::string& text) {
  return percentEncode(text, "");
}

class AddProjectE2e : public ::testing::Test {
 protected:
  // Every request is posted as the Standalone user, and the reply text is compared whole, either
  // "Success" or an "Error: ..." message.
  std::string post(const std::string& command, const std::string& body) {
    return server.post(command, "user=Standalone&" + body).text;
  }

  TempDir files;
  ServerProcess server;
};

TEST_F(AddProjectE2e, OnlyAProjectFileOrAFolderHoldingOneIsAdded) {
  ASSERT_EQ(post("addnewproject", "name=Demo&folder=" + form(files.path())), "Success");
  const std::string notes = writeFile(files, "Documents/notes.txt", "my notes");
  const std::string fake = writeFile(files, "Fake/fake.lv3", "not a project at all");
  // Both .lv3 files must be refused: one holds plain text, the other well-formed XML that is not a
  // project.
  const std::string other = writeFile(files, "Other/other.lv3", "<root/>");
  fs::create_directories(files / "Empty");

  struct Case {
    std::string path;
    std::string error;
  };
  // Each refusal names the path and its reason: a wrong extension, a folder holding no .lv3 file,
  // or no file at all.
  const std::vector<Case> refused = {
      {"/etc/passwd", "Error: '/etc/passwd' cannot be added as a project: its name does not end in "
                      "\".lv3\". Choose a project's .lv3 file or its folder."},
      {notes, "Error: '" + notes + "' cannot be added as a project: its name does not end in "
                                   "\".lv3\". Choose a project's .lv3 file or its folder."},
      {files / "Documents", "Error: the folder '" + files / "Documents" +
                                "' holds no project file (.lv3); only a project file or a "
                                "project's folder can be added."},
      {files / "Empty", "Error: the folder '" + files / "Empty" +
                            "' holds no project file (.lv3); only a project file or a "
                            "project's folder can be added."},
      {files / "Missing.lv3", "Error: there is no project file at '" + files / "Missing.lv3" + "'."},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(post("addProject", "projfile=" + form(c.path)), c.error) << c.path;
  }
  for (const std::string& bad : {fake, other}) {
    const std::string reply = post("addProject", "projfile=" + form(bad));
    // Only the start of the message is checked for these two files.
    EXPECT_EQ(reply.rfind("Error: '" + bad + "' cannot be added as a project: ", 0), 0u) << reply;
  }
  // None of the refused adds reaches the project list.
  EXPECT_EQ(post("getprojectlist", ""), "Demo");

  // A project's folder adds its project file.
  fs::create_directories(files / "Elsewhere");
  ASSERT_EQ(post("addnewproject", "name=Second&folder=" + form(files / "Elsewhere")), "Success");
  // The newest project is listed first, so index 0 here is Second; hiding it leaves only Demo in
  // the list.
  ASSERT_EQ(post("hideProj", "projectid=0"), "Success");
  EXPECT_EQ(post("getprojectlist", ""), "Demo");
  // The path given is the project's folder, not its .lv3 file, and the project comes back at the
  // head of the list.
  EXPECT_EQ(post("addProject", "projfile=" + form(files / "Elsewhere/Second")), "Success");
  EXPECT_EQ(post("getprojectlist", ""), "Second\nDemo");
}

TEST_F(AddProjectE2e, DeletingAnEntryThatIsNoProjectDeletesNothing) {
  // A list written by an older version may hold any path; the user's folder that holds
  // it is never deleted.
  const std::string notes = writeFile(files, "Documents/notes.txt", "my notes");
  const std::string fake = writeFile(files, "Fake/fake.lv3", "not a project at all");
  for (const std::string& entry : {notes, fake}) {
    writeFile(files, "recent", entry + "\n");
    // Copying over Recent.txt in the server's data folder puts the entry in place as project 0
    // without going through addProject.
    fs::copy_file(files / "recent", server.dataDir() + "/Recent.txt",
                  fs::copy_options::overwrite_existing);
    const std::string reply = post("deleteProj", "projectid=0");
    // The refusal must name the entry and say that nothing was deleted, and the entry itself must
    // still exist.
    EXPECT_EQ(reply.rfind("Error: problem deleting project: '" + entry + "' is not a project file (", 0),
              0u)
        << reply;
    EXPECT_NE(reply.find("nothing was deleted"), std::string::npos) << reply;
    EXPECT_TRUE(fs::exists(entry)) << entry;
  }
  // A real project is still deleted.
  ASSERT_EQ(post("addnewproject", "name=Demo&folder=" + form(files.path())), "Success");
  // A project made by addnewproject lives in a folder named after it, and deleting the project
  // removes that folder.
  EXPECT_EQ(post("deleteProj", "projectid=0"), "Success");
  EXPECT_FALSE(fs::exists(files / "Demo"));
}

}  // namespace
}  // namespace lemvara::testing
