// What a user sees when the disk or the project folder fails under the server: a disk
// that fills up, a project folder that becomes read-only or is deleted while the server
// runs, and a text changed on disk behind the server's back. Each must end in a clear
// error and leave every saved coding as it was.
//
// The full and read-only disks are small tmpfs mounts; where the tests may not mount (not
// root, or no mount rights in a container) they are skipped, saying so.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/text.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace lemvara::testing {
namespace {

namespace fs = std::filesystem;

const std::string kText = "The cat sat on the mat. Did it purr?";

std::string form(const std::string& text) {
  return percentEncode(text, "");
}

// A tmpfs of 1 MiB mounted on a fresh folder for one test, taken away at the end.
class SmallDisk {
 public:
  SmallDisk() {
    mounted_ = ::mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return folder_.path(); }
  bool setReadOnly(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", folder_.path().c_str(), "tmpfs", flags, "size=1m") == 0;
  }
  // Writes a file until the disk is full.
  void fill() {
    std::ofstream out(path() + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), block.size())) {
    }
  }
  void unfill() { fs::remove(path() + "/filler"); }

 private:
  TempDir folder_;
  bool mounted_ = false;
};

class FailuresE2e : public ::testing::Test {
 protected:
  std::string post(const std::string& command, const std::string& body) {
    return server.post(command, "user=Standalone&" + body).text;
  }
  std::string run(const std::string& command, const std::string& body) {
    const std::string started = post(command, body);
    if (started.rfind("STARTED\t", 0) != 0) return started;
    const std::string ticket = started.substr(8);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string answer;
    do {
      answer = post("checkTicket", "ticket=" + ticket);
      if (answer != "PROCESSING\t" + ticket) return answer;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "ticket " << ticket << " still processing";
    return answer;
  }
  // The project Demo in the folder, with S/a.txt and the manual layer Notes holding two
  // segments.
  void makeProject(const std::string& folder) {
    project = folder + "/Demo";
    ASSERT_EQ(post("addnewproject", "name=Demo&folder=" + form(folder)), "Success");
    ASSERT_EQ(post("sendData", "projectid=0&aspect=addFile&subcorp=S&fname=a.txt&lang=english&text=" +
                                   form(kText)),
              "Success");
    ASSERT_EQ(post("sendData", "projectid=0&aspect=createLayer&layername=Notes"), "Success");
    ASSERT_EQ(changeCodings("addSeg\t1\t0\t23\tnotes-1\t\t\t\tfalse\ttrue\n"
                            "addSeg\t2\t24\t36\tnotes-2\t\t\t\tfalse\ttrue\n"),
              "RESULT Success");
    listing = annotations();
    ASSERT_NE(listing.find("\n2\t24\t36\tnotes;notes-2\t"), std::string::npos) << listing;
  }
  std::string changeCodings(const std::string& changes) {
    return run("sendData", "projectid=0&aspect=changeCodings&subcorp=S&fname=a.txt&layer=Notes&changes=" +
                               form(changes));
  }
  std::string annotations() {
    return run("getData", "projectid=0&aspect=annotations&subcorp=S&fname=a.txt&layer=Notes");
  }
  std::string store() const { return project + "/Annotations/S/a.txt/Notes.idx"; }
  // Names of files below the project that are not the project's own (temporary files).
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> stray;
    for (const auto& [path, content] : snapshot(project)) {
      const std::string name = fs::path(path).filename().string();
      if (name.find(".tmp") != std::string::npos || name.find("tmp.") != std::string::npos ||
          name.find(".~w.") != std::string::npos || name.find(".new.") != std::string::npos) {
        stray.push_back(path);
      }
    }
    return stray;
  }

  TempDir files;
  ServerProcess server;
  std::string project;
  std::string listing;
};

TEST_F(FailuresE2e, AFullDiskGivesAClearErrorAndKeepsWhatWasSaved) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  makeProject(disk.path());
  const auto before = snapshot(project);
  disk.fill();

  const std::string coded = changeCodings("addSeg\t3\t4\t7\tnotes-1\t\t\t\tfalse\ttrue\n");
  EXPECT_EQ(coded.rfind("Error: Error: the codings of S/a.txt for layer Notes could not be saved: ", 0), 0u)
      << coded;
  EXPECT_NE(coded.find("No space left on device"), std::string::npos) << coded;
  const std::string layer = post("sendData", "projectid=0&aspect=createLayer&layername=More");
  EXPECT_EQ(layer.rfind("Error", 0), 0u) << layer;
  EXPECT_NE(layer.find("No space left on device"), std::string::npos) << layer;
  const std::string scheme =
      run("sendData", "projectid=0&aspect=changeScheme&layer=Notes&change=" +
                          form("renameFeature&notes-2&second"));
  EXPECT_EQ(scheme.rfind("Error: Error: the scheme of layer Notes was not changed: cannot write ", 0), 0u)
      << scheme;
  EXPECT_NE(scheme.find("No space left on device"), std::string::npos) << scheme;

  // Nothing saved was touched, and no half-written file stands beside it.
  EXPECT_EQ(snapshot(project), before);
  EXPECT_EQ(annotations(), listing);

  disk.unfill();
  EXPECT_EQ(changeCodings("addSeg\t3\t4\t7\tnotes-1\t\t\t\tfalse\ttrue\n"), "RESULT Success");
  EXPECT_NE(annotations().find("\n3\t4\t7\tnotes;notes-1\t"), std::string::npos);
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

TEST_F(FailuresE2e, AReadOnlyProjectFolderGivesAClearErrorAndKeepsWhatWasSaved) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  makeProject(disk.path());
  const auto before = snapshot(project);
  ASSERT_TRUE(disk.setReadOnly(true));

  const std::string coded = changeCodings("delSeg\t1\n");
  EXPECT_EQ(coded.rfind("Error: ", 0), 0u) << coded;
  EXPECT_NE(coded.find("Read-only file system"), std::string::npos) << coded;
  const std::string layer = post("sendData", "projectid=0&aspect=createLayer&layername=More");
  EXPECT_NE(layer.find("Read-only file system"), std::string::npos) << layer;
  const std::string text = post("sendData", "projectid=0&aspect=addFile&subcorp=S&fname=b.txt&lang=english&text=Hi.");
  EXPECT_NE(text.find("Read-only file system"), std::string::npos) << text;
  // Reading goes on as before.
  EXPECT_EQ(annotations(), listing);
  EXPECT_EQ(snapshot(project), before);

  ASSERT_TRUE(disk.setReadOnly(false));
  EXPECT_EQ(changeCodings("delSeg\t1\n"), "RESULT Success");
}

TEST_F(FailuresE2e, AProjectFolderDeletedWhileTheServerRunsIsToldAndTheServerGoesOn) {
  makeProject(files.path());
  fs::remove_all(project);

  EXPECT_EQ(post("getprojectlist", ""), "");
  const std::string coded = post("sendData", "projectid=0&aspect=changeCodings&subcorp=S&fname=a.txt&layer=Notes&changes=" +
                                                 form("delSeg\t1\n"));
  EXPECT_EQ(coded,
            "Error in executing task: sendData: There is no project with id 0: the project list "
            "holds 0 projects.");
  // Nothing of the project is made again by the failed command.
  EXPECT_FALSE(fs::exists(project));
  // The server goes on: a new project can be made where the old one was.
  EXPECT_EQ(post("addnewproject", "name=Demo&folder=" + form(files.path())), "Success");
  EXPECT_EQ(post("getprojectlist", ""), "Demo");
}

TEST_F(FailuresE2e, ATextChangedOnDiskIsToldAndItsCodingsAreKept) {
  makeProject(files.path());
  const std::string text = project + "/Corpus/S/a.txt";
  const std::string storeBytes = fileBytes(store());
  writeFile(files, "Demo/Corpus/S/a.txt", "The cat.");

  const std::string expected =
      "the text S/a.txt has 8 characters, but its codings of layer Notes reach character 36: the "
      "text was changed outside Lemvara after it was coded. Its codings are kept as they are; "
      "put back the text they were made on (or delete the text and add it again to code it "
      "anew)";
  EXPECT_EQ(annotations(), "Error: Error: " + expected);
  EXPECT_EQ(changeCodings("addSeg\t3\t0\t3\tnotes-1\t\t\t\tfalse\ttrue\n"),
            "Error: Error: change coding failed: " + expected + "; nothing was changed");
  EXPECT_EQ(fileBytes(store()), storeBytes);

  // With the text it was coded on back in place, every coding is there.
  writeFile(files, "Demo/Corpus/S/a.txt", kText);
  EXPECT_EQ(annotations(), listing);
}

}  // namespace
}  // namespace lemvara::testing
