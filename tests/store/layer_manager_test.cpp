/*
 * Tests LayerManager, which reads a project file's layers, adds layers from form arguments or a
 * LayerRecord, deletes layers together with their codings, and rewrites the project file. Each
 * test starts from a project file holding only a header, next to an application folder whose
 * scheme files each use their own file name as root feature. That lets a test tell which scheme a
 * layer received from the copied bytes alone. Results are judged from the exact bytes of the
 * project file, the scheme folder's contents, a fresh manager opened on the same file, and
 * lastError's text.
 */
#include "store/layer_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/xml.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::fileBytes;
using testing::TempDir;
using testing::existsWithPrefix;
using testing::writeFile;

// The header every written project file keeps unchanged ahead of its layers; the tests compare
// whole files against it.
const std::string kHead =
    "<?xml version='1.0' encoding='utf-8'?>\n<project>\n  <lvversion>5.0</lvversion>\n\n"
    "  <mediatype>text</mediatype>\n";
const std::string kNewProject = kHead + "</project>";

// The smallest scheme text with a single root feature, used both for the fixture's shipped files
// and for expected copies.
std::string schemeWithRoot(const std::string& root) {
  return "<NETWORK>\n  <ROOT>\n    <FEATURE>\n      <NAME>" + root +
         "</NAME>\n    </FEATURE>\n  </ROOT>\n</NETWORK>";
}

// A project folder "proj" with an empty project file, and an application folder "app"
// whose Resources hold one small scheme per shipped or internal file the tests choose.
class LayerManagerTest : public ::testing::Test {
 protected:
  LayerManagerTest() {
    projectFile = writeFile(dir, "proj/proj.lv3", kNewProject);
    std::filesystem::create_directories(dir / "proj/Schemes");
    // Internal schemes are picked by annotator; the rest, under Resources/Schemes, are the error
    // and appraisal schemes that form choices name.
    for (const char* name : {"SFL-Mood", "Extended-Mood", "UDPIPE", "EventSemantics"}) {
      writeFile(dir, std::string("app/Resources/Schemes/Internal/") + name + ".xml",
                schemeWithRoot(name));
    }
    for (const char* name :
         {"Error-Granger", "Error-Vaskor", "Error-Vaskor-simplified", "Ostrel-Attitude",
          "Ostrel-Engagement", "Ostrel-Graduation", "Appraisal_max", "Bednarek-Affect"}) {
      writeFile(dir, std::string("app/Resources/Schemes/") + name + ".xml", schemeWithRoot(name));
    }
  }

  // Each call makes a new manager that reads the project file afresh, so opening again shows only
  // what was saved.
  LayerManager open() { return LayerManager(projectFile, dir / "app"); }
  std::string scheme(const std::string& layer) {
    return fileBytes(dir / ("proj/Schemes/" + layer + ".xml"));
  }
  // Lists the scheme folder's file names, sorted so comparisons do not depend on directory order.
  std::vector<std::string> schemeFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "proj/Schemes")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  std::string projectFile;
};

// Form values are trimmed and mapped to stored words: " SFL-Mood " becomes autocode sfl-mood and
// "Clauses" becomes segmentation clause. The layer is written in version 3 form just before
// </project>, and the internal SFL-Mood scheme is copied as Mood.xml.
TEST_F(LayerManagerTest, MoodFormGivesProjectFileAndInternalScheme) {
  LayerManager manager = open();
  ASSERT_TRUE(manager.createNewLayer({{"user", "me"},
                                      {"layername", "Mood"},
                                      {"parse-type", " SFL-Mood "},
                                      {"segmentation-type", "Clauses"}}))
      << manager.lastError();
  EXPECT_EQ(fileBytes(projectFile), kHead +
                                        "  <layer version='3'>\n"
                                        "    <name>Mood</name>\n"
                                        "    <segtype>segment</segtype>\n"
                                        "    <segmentation>clause</segmentation>\n"
                                        "    <autocode>sfl-mood</autocode>\n"
                                        "    <special>None</special>\n"
                                        "    <scheme>Mood.xml</scheme>\n"
                                        "  </layer>\n"
                                        "</project>");
  EXPECT_EQ(scheme("Mood"), schemeWithRoot("SFL-Mood"));
  // Saving goes through a temporary file beside the project file, and none may be left behind.
  EXPECT_FALSE(existsWithPrefix(projectFile + ".tmp"));

  // A second reader sees the same layer.
  LayerManager again = open();
  ASSERT_EQ(again.layers().size(), 1u);
  EXPECT_EQ(again.layers()[0].getLayerDescription(), "Mood\tautomatic\tsfl-mood\tNo\tNo");
}

// One form submission: the arguments other than the layer name, the expected <layer> body and the
// expected scheme bytes.
struct FormCase {
  const char* label;
  FormArgs args;
  std::string layerLine;  // the written <layer> element without its name line
  std::string schemeText;
};

class LayerFormTest : public LayerManagerTest, public ::testing::WithParamInterface<FormCase> {};

std::string layerBody(const std::string& segType, const std::string& segmentation,
                      const std::string& autocode, const std::string& special) {
  return "    <segtype>" + segType + "</segtype>\n    <segmentation>" + segmentation +
         "</segmentation>\n    <autocode>" + autocode + "</autocode>\n    <special>" + special +
         "</special>\n    <scheme>L.xml</scheme>\n";
}

TEST_P(LayerFormTest, WritesLayerAndChoosesScheme) {
  const FormCase& c = GetParam();
  FormArgs args = c.args;
  // Puts the layer name first, so every row creates a layer named L.
  args.insert(args.begin(), {"layername", "L"});
  LayerManager manager = open();
  ASSERT_TRUE(manager.createNewLayer(args)) << manager.lastError();
  EXPECT_EQ(fileBytes(projectFile), kHead + "  <layer version='3'>\n    <name>L</name>\n" +
                                        c.layerLine + "  </layer>\n</project>");
  EXPECT_EQ(scheme("L"), c.schemeText);
}

// Rows map form choices to fields and schemes. "Extended" POS gives udtagger with special
// extended. Error, rhetorical and syntactic choices set special to error, rst or structure. Error
// and appraisal choices pick a shipped scheme. A layer with neither an annotator scheme nor a
// shipped scheme gets the placeholder built from the lower-cased name, while the Stanford Parse
// row expects empty scheme bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerFormTest,
    ::testing::Values(
        FormCase{"extendedPos",
                 {{"extended-pos", "Extended"}},
                 layerBody("segment", "None", "udtagger", "extended"),
                 schemeWithRoot("UDPIPE")},
        FormCase{"moodExtended",
                 {{"parse-type", "SFL-Mood-Extended"}},
                 layerBody("segment", "None", "sfl-mood", "extended"),
                 schemeWithRoot("Extended-Mood")},
        FormCase{"eventSemantics",
                 {{"other-type", "Event Semantics"}},
                 layerBody("segment", "None", "event-semantics", "None"),
                 schemeWithRoot("EventSemantics")},
        FormCase{"stanfordParseHasNoInternalSchemeHere",
                 {{"parse-type", "Stanford Parse"}},
                 layerBody("segment", "None", "stanford", "None"),
                 ""},
        FormCase{"wholeDocumentDummy",
                 {{"segment-type", "Whole Document"}},
                 layerBody("document", "None", "None", "None"),
                 dummySchemeText("l")},
        FormCase{"louvainErrors",
                 {{"error-type", "Louvain error scheme"}},
                 layerBody("segment", "None", "None", "error"),
                 schemeWithRoot("Error-Granger")},
        FormCase{"vaskorSimplified",
                 {{"error-type", "Ostrel-Vaskor error scheme (simplified)"}},
                 layerBody("segment", "None", "None", "error"),
                 schemeWithRoot("Error-Vaskor-simplified")},
        FormCase{"attitude",
                 {{"segmentation-type", "sentences"}, {"appraisal-type", "Attitude only"}},
                 layerBody("segment", "sentence", "None", "None"),
                 schemeWithRoot("Ostrel-Attitude")},
        FormCase{"bednarekRst",
                 {{"appraisal-type", "Bednarek affect scheme"}, {"kind", "Rhetorical structure"}},
                 layerBody("segment", "None", "None", "rst"),
                 schemeWithRoot("Bednarek-Affect")},
        FormCase{"noSegmentation",
                 {{"segmentation-type", "no"}, {"kind", "Syntactic structure"}},
                 layerBody("segment", "None", "None", "structure"),
                 dummySchemeText("l")},
        FormCase{"schemeText",
                 {{"schemetext", schemeWithRoot("Mine")}},
                 layerBody("segment", "None", "None", "None"),
                 schemeWithRoot("Mine")}),
    [](const auto& info) { return std::string(info.param.label); });

// A given scheme path is copied into the scheme folder under the layer's name.
TEST_F(LayerManagerTest, GivenSchemePathIsCopied) {
  const std::string source = writeFile(dir, "elsewhere/Mine.xml", schemeWithRoot("mine"));
  LayerManager manager = open();
  ASSERT_TRUE(manager.createNewLayer({{"layername", "Own"}, {"scheme", source}}));
  EXPECT_EQ(scheme("Own"), schemeWithRoot("mine"));
}

TEST_F(LayerManagerTest, SchemesWithFeatureNamesAStoreCannotHoldMakeNoLayer) {
  // A store joins its feature names with ";": "a;b" would be read back as two names.
  const std::string bad = schemeWithRoot("a;b");
  const std::string source = writeFile(dir, "elsewhere/Bad.xml", bad);
  struct Case {
    const char* what;
    FormArgs args;
    std::string reason;
  };
  // Each message starts with a fixed prefix naming the layer and contains the reason; a control
  // character in a feature name, here an escaped line break, is refused too.
  const Case cases[] = {
      {"a copied scheme file",
       {{"layername", "Own"}, {"scheme", source}},
       "the scheme " + source + " cannot be used: the feature name \"a;b\" holds \";\""},
      {"a scheme text",
       {{"layername", "Own"}, {"schemetext", bad}},
       "the scheme text cannot be used: the feature name \"a;b\" holds \";\""},
      {"a name with a line break",
       {{"layername", "Own"}, {"schemetext", schemeWithRoot("a&#10;b")}},
       "holds a tab, line break or other control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerManager manager = open();
    EXPECT_FALSE(manager.createNewLayer(c.args));
    EXPECT_EQ(manager.lastError().rfind("The layer 'Own' was not created: ", 0), 0u)
        << manager.lastError();
    EXPECT_NE(manager.lastError().find(c.reason), std::string::npos) << manager.lastError();
    EXPECT_TRUE(manager.layers().empty());
    // A refused layer leaves the project file byte for byte as it was and no scheme file behind.
    EXPECT_EQ(fileBytes(projectFile), kNewProject);
    EXPECT_TRUE(schemeFiles().empty());
  }
}

// The placeholder is built from the name lower-cased with its space turned into "_", while the
// scheme file keeps the name as given.
TEST_F(LayerManagerTest, ManualLayerGetsDummyFromStandardisedName) {
  LayerManager manager = open();
  ASSERT_TRUE(manager.createNewLayer({{"layername", "My layer"}}));
  EXPECT_EQ(scheme("My layer"), dummySchemeText("my_layer"));
  EXPECT_NE(scheme("My layer").find("<NAME>MY_LAYER-TYPE</NAME>"), std::string::npos);
}

// Refused names include empty ones, either kind of path separator, any "..", XML-special
// characters and control characters; each refusal mentions the layer name in its error, and
// nothing reaches disk.
TEST_F(LayerManagerTest, RefusesBadLayerNamesWritingNothing) {
  const char* badNames[] = {"",    "a/b",     "a\\b", "..",        "x..y",       "..\\..\\evil",
                            "a&b", "<layer>", "a>b",  "tab\there", "line\nbreak"};
  for (const char* name : badNames) {
    SCOPED_TRACE(name);
    LayerManager manager = open();
    EXPECT_FALSE(manager.createNewLayer({{"layername", name}, {"schemetext", "<NETWORK/>"}}));
    EXPECT_NE(manager.lastError().find("layer name"), std::string::npos);
    EXPECT_TRUE(manager.layers().empty());
  }
  EXPECT_EQ(fileBytes(projectFile), kNewProject);
  EXPECT_TRUE(schemeFiles().empty());
  EXPECT_FALSE(exists(dir / "proj/evil.xml"));
}

// A duplicate name fails before anything is written, so the first layer's Error-Granger scheme is
// not replaced by a placeholder.
TEST_F(LayerManagerTest, RefusesASecondLayerOfTheSameName) {
  LayerManager manager = open();
  ASSERT_TRUE(
      manager.createNewLayer({{"layername", "Errors"}, {"error-type", "louvain error scheme"}}));
  const std::string fileBefore = fileBytes(projectFile);
  EXPECT_FALSE(manager.createNewLayer({{"layername", "Errors"}}));
  EXPECT_NE(manager.lastError().find("already exists"), std::string::npos);
  EXPECT_EQ(fileBytes(projectFile), fileBefore);
  EXPECT_EQ(scheme("Errors"), schemeWithRoot("Error-Granger"));
}

// addLayer takes a LayerRecord directly; an unreadable scheme path costs only the scheme file,
// while the layer and its other text are saved and read back by a fresh manager.
TEST_F(LayerManagerTest, UnreadableSchemeStillAddsLayer) {
  LayerManager manager = open();
  ASSERT_TRUE(manager.addLayer({.name = "Lost", .scheme = dir / "nowhere.xml", .other = "x"}));
  EXPECT_EQ(open().getLayer("Lost")->other, "x");
  EXPECT_TRUE(schemeFiles().empty());
}

// Reading then saving unchanged must give the same bytes: the readonly access element, the order B
// before A, escaped characters in other and an empty special all survive the round trip.
TEST_F(LayerManagerTest, RewritingKeepsOtherReadOnlyAndLayerOrder) {
  const std::string text = kHead +
                           "\n  <access>readonly</access>\n"
                           "  <layer version='3'>\n"
                           "    <name>B</name>\n"
                           "    <segtype>document</segtype>\n"
                           "    <segmentation>None</segmentation>\n"
                           "    <autocode>None</autocode>\n"
                           "    <special>None</special>\n"
                           "    <scheme>B.xml</scheme>\n"
                           "    <other>teacher &amp; student &lt;v2&gt;</other>\n"
                           "  </layer>\n"
                           "  <layer version='3'>\n"
                           "    <name>A</name>\n"
                           "    <segtype>segment</segtype>\n"
                           "    <segmentation>paragraph</segmentation>\n"
                           "    <autocode>None</autocode>\n"
                           "    <special></special>\n"
                           "    <scheme>A.xml</scheme>\n"
                           "  </layer>\n"
                           "</project>";
  writeFile(dir, "proj/proj.lv3", text);
  LayerManager manager = open();
  EXPECT_TRUE(manager.readOnly());
  EXPECT_EQ(manager.getLayer("B")->other, "teacher & student <v2>");
  ASSERT_TRUE(manager.saveProjFile());
  EXPECT_EQ(fileBytes(projectFile), text);
}

// An older layer is saved in version 3 form: stanford-extended splits into stanford-tagger and
// extended, the absent segmentation is written as an empty element, and unknown children such as
// <junk> are dropped.
TEST_F(LayerManagerTest, OlderAutocodeIsWrittenInItsCurrentForm) {
  writeFile(dir, "proj/proj.lv3",
            kHead +
                "  <layer version='2'><name>T</name><segtype>segment</segtype>"
                "<autocode>stanford-extended</autocode><scheme>T.xml</scheme>"
                "<junk>dropped</junk></layer>\n</project>");
  LayerManager manager = open();
  ASSERT_TRUE(manager.saveProjFile());
  EXPECT_EQ(fileBytes(projectFile), kHead +
                                        "  <layer version='3'>\n"
                                        "    <name>T</name>\n"
                                        "    <segtype>segment</segtype>\n"
                                        "    <segmentation></segmentation>\n"
                                        "    <autocode>stanford-tagger</autocode>\n"
                                        "    <special>extended</special>\n"
                                        "    <scheme>T.xml</scheme>\n"
                                        "  </layer>\n"
                                        "</project>");
}

// The failed save reports an error naming the project file, leaves what stands at its path
// untouched, removes its temporary file and keeps the new layer out of the in-memory list.
TEST_F(LayerManagerTest, FailedSaveLeavesOldFileAndReportsIt) {
  LayerManager manager = open();
  // A folder that is not empty now stands where the project file was, so the written
  // temporary file cannot be renamed over it.
  std::filesystem::remove(projectFile);
  const std::string inside = writeFile(dir, "proj/proj.lv3/keep.txt", "x");
  EXPECT_FALSE(manager.createNewLayer({{"layername", "Mood"}}));
  EXPECT_NE(manager.lastError().find("project file"), std::string::npos);
  EXPECT_EQ(fileBytes(inside), "x");
  EXPECT_FALSE(existsWithPrefix(projectFile + ".tmp"));
  EXPECT_TRUE(manager.layers().empty());
}

// Malformed XML throws XmlError, and a project file that does not exist throws runtime_error, both
// from the constructor.
TEST_F(LayerManagerTest, UnreadableProjectFileThrows) {
  writeFile(dir, "proj/proj.lv3", "<project><layer></project>");
  EXPECT_THROW(open(), XmlError);
  EXPECT_THROW(LayerManager(dir / "none.lv3", dir / "app"), std::runtime_error);
}

// Sets up two layers with codings in three document folders, plus files deletion must leave alone:
// the other layer's codings, Metadata.idx, a .bak copy and a Mood.idx directly in the Annotations
// folder.
class DeleteLayerTest : public LayerManagerTest {
 protected:
  DeleteLayerTest() {
    LayerManager manager = open();
    EXPECT_TRUE(manager.createNewLayer({{"layername", "Mood"}}));
    EXPECT_TRUE(manager.createNewLayer({{"layername", "Theme"}}));
    for (const char* doc : {"A/one.txt", "A/two.txt", "B/three.txt"}) {
      for (const char* file : {"Mood.idx", "Theme.idx", "Metadata.idx", "Mood.idx.bak"}) {
        writeFile(dir, std::string("proj/Annotations/") + doc + "/" + file, "codings");
      }
    }
    writeFile(dir, "proj/Annotations/Mood.idx", "not a document's codings");
  }
  // Counts files with exactly this name anywhere under Annotations.
  int count(const std::string& fileName) {
    int n = 0;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(dir / "proj/Annotations")) {
      if (entry.path().filename() == fileName) ++n;
    }
    return n;
  }
};

// Deleting Mood removes its scheme, its layer entry and each Mood.idx inside a document folder;
// matching is by whole file name, so Mood.idx.bak stays.
TEST_F(DeleteLayerTest, RemovesSchemeAndCodingsOfThatLayerOnly) {
  LayerManager manager = open();
  ASSERT_TRUE(manager.deleteLayer("Mood")) << manager.lastError();
  EXPECT_EQ(count("Mood.idx"), 1);  // only the stray file outside any document folder
  EXPECT_EQ(count("Theme.idx"), 3);
  EXPECT_EQ(count("Metadata.idx"), 3);
  EXPECT_EQ(count("Mood.idx.bak"), 3);
  EXPECT_EQ(schemeFiles(), std::vector<std::string>{"Theme.xml"});
  LayerManager again = open();
  ASSERT_EQ(again.layers().size(), 1u);
  EXPECT_EQ(again.layers()[0].name, "Theme");
}

// Deletion fails without changing anything when the layer is unknown, naming that layer in the
// error, or when its scheme file is absent, naming that file; the project file, layer list and
// codings all stay as they were.
TEST_F(DeleteLayerTest, UnknownLayerOrMissingSchemeChangesNothing) {
  std::filesystem::remove(dir / "proj/Schemes/Theme.xml");
  const std::string before = fileBytes(projectFile);
  LayerManager manager = open();
  EXPECT_FALSE(manager.deleteLayer("Transitivity"));
  EXPECT_NE(manager.lastError().find("Transitivity"), std::string::npos);
  EXPECT_FALSE(manager.deleteLayer("Theme"));
  EXPECT_NE(manager.lastError().find("Theme.xml"), std::string::npos);
  EXPECT_EQ(manager.layers().size(), 2u);
  EXPECT_EQ(fileBytes(projectFile), before);
  EXPECT_EQ(count("Theme.idx"), 3);
  EXPECT_EQ(count("Mood.idx"), 4);
}

// A scheme entry pointing out of the scheme folder makes deletion fail rather than remove the file
// it points to.
TEST_F(DeleteLayerTest, SchemeFileOutsideTheSchemeFolderIsNotDeleted) {
  const std::string outside = writeFile(dir, "proj/keep.xml", "<x/>");
  writeFile(dir, "proj/proj.lv3",
            kHead +
                "  <layer version='3'>\n    <name>Odd</name>\n"
                "    <scheme>../keep.xml</scheme>\n  </layer>\n</project>");
  LayerManager manager = open();
  EXPECT_FALSE(manager.deleteLayer("Odd"));
  EXPECT_EQ(fileBytes(outside), "<x/>");
}

}  // namespace
}  // namespace lemvara
