/*
 * Checks how ProjectManager reads the layers listed in a project file and the scheme networks each
 * layer names under Schemes. The fixture's project has three layers, and only Mood and Tags get
 * scheme files, so Notes shows how a missing scheme is handled. The tests expect a missing scheme
 * to be written to disk as the dummy scheme, while a broken scheme or a layer name that is not one
 * plain path component fails with a message in lastError and leaves files alone. A last test
 * checks that log lines go only to the log folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/files.h"
#include "core/text.h"
#include "scheme/editable_network.h"
#include "scheme/network.h"
#include "store/layer_spec.h"
#include "store/project_manager.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::TempDir;
using testing::writeFile;

// Builds project-file XML in which the given layer elements follow the version and media type; an
// empty string gives a project with no layers, as the log test uses.
std::string projectFileWith(const std::string& layers) {
  return "<?xml version='1.0' encoding='utf-8'?>\n<project>\n  <lvversion>5.0</lvversion>\n\n"
         "  <mediatype>text</mediatype>\n" +
         layers + "</project>";
}

// The scheme file is named after the layer, so layer("Mood") points to Mood.xml. With autocode
// "None" the layer list shows the layer as manual with its segment type; any other value shows it
// as automatic with the autocode in that column.
std::string layer(const std::string& name, const std::string& autocode = "None") {
  return "  <layer version='3'>\n    <name>" + name +
         "</name>\n    <segtype>segment</segtype>\n    <segmentation>None</segmentation>\n"
         "    <autocode>" +
         autocode + "</autocode>\n    <special>None</special>\n    <scheme>" + name +
         ".xml</scheme>\n  </layer>\n";
}

// Root "clause"; MOOD (declarative, interrogative) entered by clause; POLARITY (positive,
// negative) entered by clause, listed first.
const std::string kMoodScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>clause</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>POLARITY</NAME><EC>clause</EC><FEATURES>
      <FEATURE><NAME>positive</NAME></FEATURE>
      <FEATURE><NAME>negative</NAME></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>MOOD</NAME><EC>clause</EC><FEATURES>
      <FEATURE><NAME>interrogative</NAME><GLOSS>asks</GLOSS></FEATURE>
      <FEATURE><NAME>declarative</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

class ProjectLayersTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir exists before writeFile uses it, and the
  // project file is on disk before ProjectManager is constructed.
  ProjectLayersTest()
      : projectFile(
            writeFile(dir, "proj/proj.lv3",
                      projectFileWith(layer("Mood") + layer("Notes") + layer("Tags", "udtagger")))),
        project(projectFile, dir / "app", dir / "data", dir / "log") {
    writeFile(dir, "proj/Schemes/Mood.xml", kMoodScheme);
    writeFile(dir, "proj/Schemes/Tags.xml", dummySchemeText("word"));
  }

  TempDir dir;
  std::string projectFile;
  ProjectManager project;
};

// Systems come out sorted, MOOD;POLARITY, even though POLARITY comes first in the scheme; features
// are sorted and joined with semicolons.
TEST_F(ProjectLayersTest, LayerListGivesDescriptionFeaturesAndSystems) {
  // Notes has no scheme file: it becomes the dummy scheme, and stays on disk.
  EXPECT_EQ(project.getLayerData(),
            "Mood\tmanual\tsegment\tNo\tNo\t"
            "clause;declarative;interrogative;negative;positive\tMOOD;POLARITY\n"
            "Notes\tmanual\tsegment\tNo\tNo\tfeature;feature-1;feature-2\tFEATURE-TYPE\n"
            "Tags\tautomatic\tudtagger\tNo\tNo\tword;word-1;word-2\tWORD-TYPE\n");
  EXPECT_EQ(fileBytes(dir / "proj/Schemes/Notes.xml"), dummySchemeText("feature"));
}

TEST_F(ProjectLayersTest, SingleLayerLine) {
  // This is the layer-list line without the systems column.
  EXPECT_EQ(project.getSingleLayerData("Mood"),
            "Mood\tmanual\tsegment\tNo\tNo\tclause;declarative;interrogative;negative;positive\n");
  // Unlike the Notes layer in the full list, an unknown name gets only an error and no dummy
  // scheme file.
  EXPECT_EQ(project.getSingleLayerData("Theme"), "Error: no layer of name: Theme");
  EXPECT_FALSE(exists(dir / "proj/Schemes/Theme.xml"));
  EXPECT_TRUE(startsWith(project.getSingleLayerData("../proj"), "Error: "));
}

TEST_F(ProjectLayersTest, LayersAreReadAnewOnEachCall) {
  ASSERT_EQ(project.getLayers().size(), 3u);
  EXPECT_EQ(project.getLayer("Tags")->autocode, "udtagger");
  EXPECT_FALSE(project.getLayer("Theme").has_value());

  // The manager is not rebuilt, so the changed results below show the layer list is read from disk
  // again at each call.
  writeFile(dir, "proj/proj.lv3", projectFileWith(layer("Theme", "halliday-theme")));
  ASSERT_EQ(project.getLayers().size(), 1u);
  EXPECT_EQ(project.getLayer("Theme")->autocode, "halliday-theme");
  EXPECT_FALSE(project.getLayer("Mood").has_value());
}

TEST_F(ProjectLayersTest, SchemesOpenPlainOrEditable) {
  std::unique_ptr<Network> plain = project.getNetwork("Mood");
  ASSERT_NE(plain, nullptr) << project.lastError();
  EXPECT_EQ(plain->root()->name, "clause");
  // Without the second argument the result is a plain Network, not the editable subclass; passing
  // true gives an EditableNetwork behind the same pointer type.
  EXPECT_EQ(dynamic_cast<EditableNetwork*>(plain.get()), nullptr);

  std::unique_ptr<Network> extended = project.getNetwork("Mood", true);
  ASSERT_NE(dynamic_cast<EditableNetwork*>(extended.get()), nullptr);
  std::unique_ptr<EditableNetwork> editable = project.getEditableNetwork("Mood");
  ASSERT_NE(editable, nullptr);
  EXPECT_EQ(editable->changeScheme("renameFeature", {"declarative", "statement"}), "Success");
  // A fresh plain load sees the renamed feature, so the change made through the editable network
  // was written to the scheme file.
  EXPECT_NE(project.getNetwork("Mood")->getFeature("statement"), nullptr);
}

TEST_F(ProjectLayersTest, MissingSchemesBecomeTheDummyScheme) {
  // With the whole Schemes folder gone, the manager recreates it and writes a dummy scheme whose
  // features are built on the name "feature".
  fs::remove_all(dir / "proj/Schemes");
  std::unique_ptr<Network> network = project.getNetwork("Mood");
  ASSERT_NE(network, nullptr) << project.lastError();
  EXPECT_EQ(network->allFeatureNamesSorted(),
            (std::vector<std::string>{"feature", "feature-1", "feature-2"}));
  EXPECT_EQ(fileBytes(dir / "proj/Schemes/Mood.xml"), dummySchemeText("feature"));

  const std::string elsewhere = dir / "other/place/scheme.xml";
  // Given true, getNetworkFromFile creates the missing parent folders of an arbitrary path and
  // writes the dummy scheme there.
  ASSERT_NE(project.getNetworkFromFile(elsewhere, true), nullptr);
  EXPECT_EQ(fileBytes(elsewhere), dummySchemeText("feature"));
}

TEST_F(ProjectLayersTest, BrokenSchemesAndBadLayerNamesFailWithAMessage) {
  // A truncated scheme fails to parse but is not missing, so it must not be replaced by the dummy
  // scheme; after that the whole layer list fails instead of leaving Mood out.
  writeFile(dir, "proj/Schemes/Mood.xml", "<NETWORK><ROOT>");
  EXPECT_EQ(project.getNetwork("Mood"), nullptr);
  EXPECT_FALSE(project.lastError().empty());
  EXPECT_EQ(fileBytes(dir / "proj/Schemes/Mood.xml"), "<NETWORK><ROOT>");  // not replaced
  EXPECT_TRUE(startsWith(project.getLayerData(), "Error: "));

  // Each name either points outside Schemes, is empty, or holds a control character; both the
  // plain and the editable lookup must refuse it with the same kind of message.
  for (std::string name : {"../Mood", "..", "", "a/b", "a\\b", "M\x01"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(project.getNetwork(name), nullptr);
    EXPECT_EQ(project.getEditableNetwork(name), nullptr);
    EXPECT_NE(project.lastError().find("cannot be used"), std::string::npos);
  }
  // These confirm that "../Mood" and ".." did not leave a dummy scheme one folder up or a file
  // named "..xml".
  EXPECT_FALSE(exists(dir / "proj/Mood.xml"));
  EXPECT_FALSE(exists(dir / "proj/Schemes/..xml"));
}

// ---- The project log

TEST(ProjectLogTest, LinesGoToTheLogFolderOnly) {
  TempDir dir;
  const std::string projectFile = writeFile(dir, "proj/proj.lv3", projectFileWith(""));
  ProjectManager logged(projectFile, dir / "app", dir / "data", dir / "log");
  // The test creates the log folder itself before logging.
  fs::create_directories(dir / "log");
  logged.log("Opened", "proj", 3);
  logged.log("déjà vu");
  // Each argument is written with a space after it and each call ends with a newline; both calls
  // append to the same LOG.txt, and non-ASCII text keeps its bytes.
  EXPECT_EQ(fileBytes(dir / "log/LOG.txt"), "Opened proj 3 \ndéjà vu \n");

  // An empty log folder turns logging off: LOG.txt keeps its earlier content and nothing appears
  // in the project or data folder.
  ProjectManager silent(projectFile, dir / "app", dir / "data", "");
  silent.log("nowhere");
  EXPECT_EQ(fileBytes(dir / "log/LOG.txt"), "Opened proj 3 \ndéjà vu \n");
  EXPECT_FALSE(exists(dir / "proj/LOG.txt"));
  EXPECT_FALSE(exists(dir / "data/LOG.txt"));
}

}  // namespace
}  // namespace lemvara
