/*
 * Tests LayerSpec, the description of one annotation layer. It covers reading a <layer> element
 * while normalising older autocode spellings, the tab-separated description, which processing
 * steps a layer needs, the internal scheme each annotator maps to, and the generated placeholder
 * scheme. It also covers building a layer from a LayerRecord, which writes its scheme file into
 * the project's scheme folder. Table-driven cases run as parameterised suites whose test names
 * come from each row's label. Each LayerSpec gets a scheme folder and an application folder, as
 * the dictionary tests' layout shows.
 */
#include "store/layer_spec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/xml.h"
#include "scheme/network.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::fileBytes;
using testing::TempDir;
using testing::writeFile;

using Opt = std::optional<std::string>;

// Wraps the fragment in a <project> root so it parses as a whole document, then reads its first
// <layer> child.
LayerSpec readLayer(const std::string& layerXml) {
  pugi::xml_document doc = parseXML("<project>" + layerXml + "</project>");
  return LayerSpec::loadFromXML(doc.document_element().child("layer"), {"/s", "/app"});
}

// One row of the reading table: the XML given and the field values expected afterwards, with
// nullopt where a field should stay unset.
struct ReadCase {
  const char* label;
  std::string xml;
  std::string segType;
  Opt segmentation;
  Opt autocode;
  Opt special;
  Opt other;
};

class LayerReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(LayerReadTest, ReadsAndNormalisesTheLayerElement) {
  const ReadCase& c = GetParam();
  LayerSpec layer = readLayer(c.xml);
  EXPECT_EQ(layer.segType, c.segType);
  EXPECT_EQ(layer.segmentation, c.segmentation);
  EXPECT_EQ(layer.autocode, c.autocode);
  EXPECT_EQ(layer.special, c.special);
  EXPECT_EQ(layer.other, c.other);
}

// Builds a version 3 layer named L with segment type "segment" and scheme L.xml; extra is appended
// as further child elements such as <other>.
std::string layerXml(const std::string& segmentation, const std::string& autocode,
                     const std::string& special, const std::string& extra = "") {
  return "<layer version='3'><name>L</name><segtype>segment</segtype><segmentation>" +
         segmentation + "</segmentation><autocode>" + autocode + "</autocode><special>" + special +
         "</special><scheme>L.xml</scheme>" + extra + "</layer>";
}

// The rows show the normalisation. Segmentation "no" or "None" and autocode "None" become unset. A
// "-extended" suffix or "extended-" prefix moves to special as "extended". "stanford", "pos" and
// "pos-tt" become tagger names. When children are missing, the string fields read as empty strings
// while <other> stays unset, as it also does when empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerReadTest,
    ::testing::Values(
        ReadCase{"plain", layerXml("clause", "None", "error"), "segment", "clause", std::nullopt,
                 "error", std::nullopt},
        ReadCase{"segmentationNo", layerXml("no", "None", "None"), "segment", std::nullopt,
                 std::nullopt, "None", std::nullopt},
        ReadCase{"segmentationNone", layerXml("None", "sfl-mood", "None"), "segment", std::nullopt,
                 "sfl-mood", "None", std::nullopt},
        ReadCase{"stanfordExtended", layerXml("None", "stanford-extended", "None"), "segment",
                 std::nullopt, "stanford-tagger", "extended", std::nullopt},
        ReadCase{"moodExtended", layerXml("None", "sfl-mood-extended", "None"), "segment",
                 std::nullopt, "sfl-mood", "extended", std::nullopt},
        ReadCase{"extendedMood", layerXml("None", "extended-mood", ""), "segment", std::nullopt,
                 "sfl-mood", "extended", std::nullopt},
        ReadCase{"legacyPos", layerXml("None", "pos", "None"), "segment", std::nullopt,
                 "stanford-tagger", "None", std::nullopt},
        ReadCase{"legacyTreeTagger", layerXml("None", "pos-tt", "None"), "segment", std::nullopt,
                 "treetagger", "None", std::nullopt},
        ReadCase{"otherKept", layerXml("None", "None", "None", "<other>note &amp; more</other>"),
                 "segment", std::nullopt, std::nullopt, "None", "note & more"},
        ReadCase{"emptyOtherIsUnset", layerXml("None", "None", "None", "<other></other>"),
                 "segment", std::nullopt, std::nullopt, "None", std::nullopt},
        ReadCase{"missingChildrenReadEmpty", "<layer><name>L</name></layer>", "", "", "", "",
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// One row of the description table: the layer's fields and the exact line getLayerDescription
// should give.
struct DescriptionCase {
  const char* label;
  std::string segType;
  Opt segmentation;
  Opt autocode;
  Opt special;
  std::string expected;
};

class LayerDescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(LayerDescriptionTest, GivesFiveTabSeparatedFields) {
  const DescriptionCase& c = GetParam();
  LayerSpec layer({"/s", "/app"});
  layer.name = "L";
  layer.segType = c.segType;
  layer.segmentation = c.segmentation;
  layer.autocode = c.autocode;
  layer.special = c.special;
  EXPECT_EQ(layer.getLayerDescription(), c.expected);
}

// The fields are name, "manual" or "automatic", then the segment type of a manual layer or the
// autocode of an automatic one, then segmentation and special. Unset, "None" and "NONE" show as
// "No". A document layer shows no special. An automatic layer shows "No" for segmentation, and of
// these rows only stanford-tagger shows its special.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerDescriptionTest,
    ::testing::Values(DescriptionCase{"manualSegmented", "segment", "clause", std::nullopt, "error",
                                      "L\tmanual\tsegment\tclause\terror"},
                      DescriptionCase{"manualNoneTextsBecomeNo", "segment", "None", std::nullopt,
                                      "NONE", "L\tmanual\tsegment\tNo\tNo"},
                      DescriptionCase{"manualUnset", "segment", std::nullopt, std::nullopt,
                                      std::nullopt, "L\tmanual\tsegment\tNo\tNo"},
                      DescriptionCase{"documentHidesSpecial", "document", std::nullopt,
                                      std::nullopt, "error", "L\tmanual\tdocument\tNo\tNo"},
                      DescriptionCase{"automaticHidesSegmentation", "segment", "clause", "sfl-mood",
                                      "extended", "L\tautomatic\tsfl-mood\tNo\tNo"},
                      DescriptionCase{"taggerShowsSpecial", "segment", "word", "stanford-tagger",
                                      "extended", "L\tautomatic\tstanford-tagger\tNo\textended"},
                      DescriptionCase{"treetaggerNone", "segment", std::nullopt, "treetagger",
                                      "None", "L\tautomatic\ttreetagger\tNo\tNo"},
                      DescriptionCase{"udtaggerHidesSpecial", "segment", std::nullopt, "udtagger",
                                      "extended", "L\tautomatic\tudtagger\tNo\tNo"}),
    [](const auto& info) { return std::string(info.param.label); });

// Word and token segmentation need tokenising; udtagger and modality need tagging;
// sfl-transitivity, berry-theme and stanford need parsing; sentence segmentation and
// halliday-theme need none of the three.
TEST(LayerSpecTest, DerivedNeedsFollowSegmentationAndAutocode) {
  struct Case {
    Opt segmentation;
    Opt autocode;
    bool tokens, tagging, parsing;
  };
  const Case cases[] = {
      {"word", std::nullopt, true, false, false},
      {"token", std::nullopt, true, false, false},
      {"sentence", std::nullopt, false, false, false},
      {std::nullopt, "udtagger", false, true, false},
      {std::nullopt, "modality", false, true, false},
      {std::nullopt, "sfl-transitivity", false, false, true},
      {std::nullopt, "berry-theme", false, false, true},
      {std::nullopt, "stanford", false, false, true},
      {std::nullopt, "halliday-theme", false, false, false},
  };
  for (const Case& c : cases) {
    LayerSpec layer({"/s", "/app"});
    layer.segmentation = c.segmentation;
    layer.autocode = c.autocode;
    // Labels each failure with its row, with "-" standing for an unset field.
    SCOPED_TRACE(c.segmentation.value_or("-") + " " + c.autocode.value_or("-"));
    EXPECT_EQ(layer.tokenisationNeeded(), c.tokens);
    EXPECT_EQ(layer.taggingNeeded(), c.tagging);
    EXPECT_EQ(layer.parsingNeeded(), c.parsing);
  }
}

// The scheme file follows the autocode, and special chooses between the plain and extended mood
// schemes but not for udtagger; an annotator with no internal scheme, such as agreement, gives
// nullopt.
TEST(LayerSpecTest, InternalSchemeOfEachAnnotator) {
  EXPECT_EQ(LayerSpec::internalSchemeFile("sfl-mood", "None"), "SFL-Mood.xml");
  EXPECT_EQ(LayerSpec::internalSchemeFile("sfl-mood", "extended"), "Extended-Mood.xml");
  EXPECT_EQ(LayerSpec::internalSchemeFile("halliday-theme", std::nullopt), "SFL-Theme.xml");
  EXPECT_EQ(LayerSpec::internalSchemeFile("treetagger", std::nullopt), "POS.xml");
  EXPECT_EQ(LayerSpec::internalSchemeFile("udtagger", "extended"), "UDPIPE.xml");
  EXPECT_EQ(LayerSpec::internalSchemeFile("authresponsmarkers", std::nullopt),
            "AuthResponsMarkers.xml");
  EXPECT_EQ(LayerSpec::internalSchemeFile("agreement", std::nullopt), std::nullopt);
}

// The placeholder has the given name as its active root feature and one system, named by the
// upper-cased name plus "-TYPE", entered from the root and offering two active features, name-1
// and name-2.
TEST(LayerSpecTest, DummySchemeText) {
  EXPECT_EQ(dummySchemeText("my_layer"),
            "<NETWORK>\n"
            "  <ROOT>\n"
            "    <FEATURE>\n"
            "      <NAME>my_layer</NAME>\n"
            "      <STATE>active</STATE>\n"
            "    </FEATURE>\n"
            "  </ROOT>\n"
            "  <SYSTEMS>\n"
            "    <SYSTEM>\n"
            "      <NAME>MY_LAYER-TYPE</NAME>\n"
            "      <EC>my_layer</EC>\n"
            "      <FEATURES>\n"
            "        <FEATURE>\n"
            "          <NAME>my_layer-1</NAME>\n"
            "          <STATE>active</STATE>\n"
            "        </FEATURE>\n"
            "        <FEATURE>\n"
            "          <NAME>my_layer-2</NAME>\n"
            "          <STATE>active</STATE>\n"
            "        </FEATURE>\n"
            "      </FEATURES>\n"
            "    </SYSTEM>\n"
            "  </SYSTEMS>\n"
            "</NETWORK>");
}

// Each placeholder is written to disk and loaded with Network::load, so the generated text must
// parse as a real network; the accented case checks that upper-casing the system name also reaches
// non-ASCII letters.
TEST(LayerSpecTest, DummySchemeReadsBackAsAScheme) {
  TempDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {"feature", "FEATURE-TYPE"}, {"my_layer", "MY_LAYER-TYPE"}, {"état", "ÉTAT-TYPE"}};
  for (const auto& [root, systemName] : cases) {
    SCOPED_TRACE(root);
    const std::string path = dir / (root + ".xml");
    createDummyScheme(path, root);
    std::string error;
    auto network = Network::load(path, error);
    ASSERT_NE(network, nullptr) << error;
    EXPECT_EQ(network->root()->name, root);
    EXPECT_TRUE(network->root()->active);
    EXPECT_EQ(network->getAllFeatureNames(),
              (std::vector<std::string>{root, root + "-1", root + "-2"}));
    EXPECT_EQ(network->systemNames(), std::vector<std::string>{systemName});
    const System* system = network->getSystem(systemName);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->entrycond.text(), root);
    EXPECT_TRUE(system->features[0]->active && system->features[1]->active);
  }
}

// Builds layers against proj/Schemes and app inside a fresh temporary directory, so each test sees
// only its own files.
class LoadFromDictTest : public ::testing::Test {
 protected:
  LayerSpec build(const LayerRecord& record) {
    LayerSpec layer({dir / "proj/Schemes", dir / "app"});
    layer.loadFromDict(record);
    return layer;
  }
  // Reads back the raw bytes written for a layer's scheme file.
  std::string scheme(const std::string& layer) {
    return fileBytes(dir / ("proj/Schemes/" + layer));
  }

  TempDir dir;
};

// Segmentation "document" gives a document layer with segmentation unset, while "no" keeps segment
// type "segment" and stores the text "None"; the scheme file name is the layer name plus ".xml".
TEST_F(LoadFromDictTest, SegmentationDecidesSegmentType) {
  LayerSpec document = build({.name = "Doc", .segmentation = "document"});
  EXPECT_EQ(document.segType, "document");
  EXPECT_EQ(document.segmentation, std::nullopt);

  LayerSpec none = build({.name = "Free", .segmentation = "no"});
  EXPECT_EQ(none.segType, "segment");
  EXPECT_EQ(none.segmentation, "None");

  LayerSpec clauses = build({.name = "Clauses", .segmentation = "clause"});
  EXPECT_EQ(clauses.segType, "segment");
  EXPECT_EQ(clauses.segmentation, "clause");
  EXPECT_EQ(clauses.schemeFile, "Clauses.xml");
}

// An extended autocode is split into autocode and special, and the matching internal scheme is
// copied byte for byte from the application folder into the project's scheme folder.
TEST_F(LoadFromDictTest, NormalisesExtendedAutocodesButKeepsPosWords) {
  writeFile(dir, "app/Resources/Schemes/Internal/Extended-Mood.xml", "<NETWORK><ROOT/></NETWORK>");
  LayerSpec mood = build({.name = "Mood", .autocode = "sfl-mood-extended"});
  EXPECT_EQ(mood.autocode, "sfl-mood");
  EXPECT_EQ(mood.special, "extended");
  EXPECT_EQ(scheme("Mood.xml"), "<NETWORK><ROOT/></NETWORK>");

  // "pos" names no annotator here, so the layer gets a dummy scheme.
  LayerSpec pos = build({.name = "Tags", .autocode = "pos"});
  EXPECT_EQ(pos.autocode, "pos");
  // The placeholder uses the lower-cased layer name, "tags" rather than "Tags".
  EXPECT_EQ(scheme("Tags.xml"), dummySchemeText("tags"));
}

// Scheme text given in the record is stored as it stands, with its line breaks and non-ASCII
// feature name kept.
TEST_F(LoadFromDictTest, SchemeTextIsWrittenAsGiven) {
  const std::string text =
      "<NETWORK>\n  <ROOT><FEATURE><NAME>é</NAME></FEATURE></ROOT>\n</NETWORK>";
  build({.name = "Own", .schemetext = text});
  EXPECT_EQ(scheme("Own.xml"), text);
}

// Three sources fail to copy: a file that does not exist, a file that is not XML, and XML whose
// root is not a network. None of them leaves a scheme file, and the layer's other fields still
// load.
TEST_F(LoadFromDictTest, CopyFailureLeavesNoSchemeButKeepsOther) {
  const std::string notAScheme = writeFile(dir, "secret.txt", "password=1");
  const std::string noRoot = writeFile(dir, "other.xml", "<config><key/></config>");
  for (const std::string& source : {dir / "missing.xml", notAScheme, noRoot}) {
    SCOPED_TRACE(source);
    LayerSpec layer = build({.name = "Copied", .scheme = source, .other = "kept"});
    EXPECT_FALSE(exists(dir / "proj/Schemes/Copied.xml"));
    EXPECT_EQ(layer.other, "kept");
  }
}

// A name holding a path separator or ".." throws invalid_argument before anything is written, so
// not even the scheme folder is created.
TEST_F(LoadFromDictTest, RefusesNamesThatAreNotFileNames) {
  EXPECT_THROW(build({.name = "../escape"}), std::invalid_argument);
  EXPECT_FALSE(exists(dir / "proj/escape.xml"));
  EXPECT_FALSE(exists(dir / "proj/Schemes"));
}

}  // namespace
}  // namespace lemvara
