#include "services/annotation_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "scheme/editable_network.h"
#include "services/extended_project.h"
#include "services/services_fixtures.h"
#include "store/codings.h"

namespace lemvara {
namespace {

using testing::fileBytes;
using testing::ProjectWorld;
using testing::existsWithPrefix;
using testing::writeFile;

// Root "clause"; TYPE (major, minor); MAJOR-TYPE under major (free, bound); MINOR-TYPE
// under minor (elliptic, fragment); POLARITY (positive, negative).
const std::string kTypeScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>clause</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>TYPE</NAME><EC>clause</EC><FEATURES>
      <FEATURE><NAME>major</NAME></FEATURE>
      <FEATURE><NAME>minor</NAME></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>MAJOR-TYPE</NAME><EC>major</EC><FEATURES>
      <FEATURE><NAME>free</NAME></FEATURE>
      <FEATURE><NAME>bound</NAME></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>MINOR-TYPE</NAME><EC>minor</EC><FEATURES>
      <FEATURE><NAME>elliptic</NAME></FEATURE>
      <FEATURE><NAME>fragment</NAME></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>POLARITY</NAME><EC>clause</EC><FEATURES>
      <FEATURE><NAME>positive</NAME></FEATURE>
      <FEATURE><NAME>negative</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

std::uint32_t readU32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

void writeU32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

class AnnotationManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(world.dir, "proj/Schemes/Manual.xml", kTypeScheme);
    writeFile(world.dir, "proj/Corpus/sub/b.txt", "Another text here. And more.");
    project = world.project();
    project->incorporateFile("sub", "b.txt");
  }

  void seed(const std::string& file, const std::string& changes) {
    ASSERT_EQ(project->changeCodings("sub", file, "Manual", changes), "Success");
  }
  std::string idx(const std::string& file) const {
    return world.dir / ("proj/Annotations/sub/" + file + "/Manual.idx");
  }

  // Edits the layer's scheme as the changeScheme command does, then propagates.
  void edit(const std::string& op, const std::vector<std::string>& args,
            const std::string& layer = "Manual") {
    std::unique_ptr<EditableNetwork> network = project->getEditableNetwork(layer);
    ASSERT_NE(network, nullptr) << project->lastError();
    const std::vector<std::string> namesBefore = network->currentFeatureNames();
    ASSERT_EQ(network->changeScheme(op, args), "Success");
    AnnotationManager manager(*project);
    manager.handleSchemeChange(layer, std::shared_ptr<EditableNetwork>(std::move(network)), op,
                               args, namesBefore);
  }

  // The stored features of a segment, read anew with the scheme on file.
  std::vector<std::string> featuresOf(const std::string& file, std::int64_t sid) {
    std::string error;
    auto codings = world.project()->getCodings("sub", file, "Manual", error);
    EXPECT_NE(codings, nullptr) << error;
    if (codings == nullptr) return {};
    EXPECT_TRUE(codings->expandCodings());
    const Segment* s = codings->getSegment(sid);
    EXPECT_NE(s, nullptr) << "segment " << sid;
    if (s == nullptr) return {};
    std::vector<std::string> features = s->features;
    std::sort(features.begin(), features.end());
    return features;
  }

  ProjectWorld world;
  std::unique_ptr<ExtendedProject> project;
};

using Names = std::vector<std::string>;

TEST_F(AnnotationManagerTest, RenameRewritesOnlyTheFeatureNameBlockOfEveryStore) {
  seed("a.txt",
       "addSeg\t3\t0\t12\tclause;major;free;positive\t\t\tnote\tfalse\ttrue\n"
       "addSeg\t5\t13\t30\tclause;minor;fragment\t\t\t\tfalse\ttrue\n");
  seed("b.txt", "addSeg\t1\t0\t18\tclause;major;free\t\t\t\tfalse\ttrue\n");

  std::vector<std::string> expected;
  for (const std::string file : {"a.txt", "b.txt"}) {
    const std::string before = fileBytes(idx(file));
    const std::uint32_t featLen = readU32(before, 4);
    std::vector<std::string> names = split(before.substr(24, featLen), ";");
    const auto at = std::find(names.begin(), names.end(), "free");
    ASSERT_NE(at, names.end());
    *at = "independent";
    const std::string block = join(names, ";");
    std::string after = before.substr(0, 24) + block + before.substr(24 + featLen);
    writeU32(after, 4, static_cast<std::uint32_t>(block.size()));
    expected.push_back(after);
  }

  edit("renameFeature", {"free", "independent"});

  // Header length of the name block aside, every other byte (segment, field, role and
  // comment blocks) is as it was.
  EXPECT_EQ(fileBytes(idx("a.txt")), expected[0]);
  EXPECT_EQ(fileBytes(idx("b.txt")), expected[1]);
  EXPECT_EQ(featuresOf("a.txt", 3), (Names{"clause", "independent", "major", "positive"}));
  EXPECT_EQ(featuresOf("a.txt", 5), (Names{"clause", "fragment", "minor"}));
  EXPECT_EQ(featuresOf("b.txt", 1), (Names{"clause", "independent", "major"}));
  EXPECT_FALSE(existsWithPrefix(idx("a.txt") + "tmp"));
}

TEST_F(AnnotationManagerTest, MovedFeatureTakesItsNewPathAndDropsExcludedFeatures) {
  seed("a.txt",
       "addSeg\t3\t0\t12\tclause;major;free;positive\t\t\t\tfalse\ttrue\n"
       "addSeg\t5\t13\t30\tclause;major;bound\t\t\t\tfalse\ttrue\n"
       "addSeg\t7\t32\t47\tclause;minor;elliptic;negative\t\t\t\tfalse\ttrue\n");
  // A store in which no segment has the moved feature is not rewritten.
  seed("b.txt", "addSeg\t1\t0\t18\tclause;major;bound\t\t\t\tfalse\ttrue\n");
  const std::string untouched = fileBytes(idx("b.txt"));

  // free moves from below major to below minor, beside elliptic and fragment.
  edit("changeFeatureSystem", {"MINOR-TYPE", "free"});

  EXPECT_EQ(featuresOf("a.txt", 3), (Names{"clause", "free", "minor", "positive"}));
  EXPECT_EQ(featuresOf("a.txt", 5), (Names{"bound", "clause", "major"}));
  EXPECT_EQ(featuresOf("a.txt", 7), (Names{"clause", "elliptic", "minor", "negative"}));
  EXPECT_EQ(fileBytes(idx("b.txt")), untouched);
}

TEST_F(AnnotationManagerTest, MovedFeatureReplacesItsCoFeatureInTheNewSystem) {
  seed("a.txt", "addSeg\t3\t0\t12\tclause;major;free\t\t\t\tfalse\ttrue\n");
  // A segment that has elliptic (now a co-feature of free) as well loses it.
  AnnotationManager manager(*project);
  auto network = std::shared_ptr<EditableNetwork>(project->getEditableNetwork("Manual"));
  ASSERT_NE(network, nullptr);
  manager.fixAfterFeatureMove("sub", "a.txt", "Manual", network, "elliptic",
                              {"elliptic", "minor", "clause"}, {"fragment", "major"});
  EXPECT_EQ(featuresOf("a.txt", 3), (Names{"clause", "free", "major"}));

  seed("a.txt", "addSeg\t4\t0\t5\tclause;minor;elliptic;free\t\t\t\tfalse\ttrue\n");
  manager.fixAfterFeatureMove("sub", "a.txt", "Manual", network, "free",
                              {"free", "minor", "clause"}, {"elliptic", "fragment", "major"});
  EXPECT_EQ(featuresOf("a.txt", 4), (Names{"clause", "free", "minor"}));
}

TEST_F(AnnotationManagerTest, ReplacedFeatureGivesWayToTheMovedOne) {
  seed("a.txt",
       "addSeg\t3\t0\t12\tclause;minor;elliptic;positive\t\t\t\tfalse\ttrue\n"
       "addSeg\t5\t13\t30\tclause;major;free;negative\t\t\t\tfalse\ttrue\n"
       "addSeg\t7\t32\t47\tclause;major;bound\t\t\t\tfalse\ttrue\n");

  // minor goes with everything below it; free takes its place in TYPE beside major.
  edit("replaceFeature", {"minor", "free"});

  // minor's sub-feature elliptic is gone from the saved store; the rest is kept.
  EXPECT_EQ(featuresOf("a.txt", 3), (Names{"clause", "free", "positive"}));
  EXPECT_EQ(featuresOf("a.txt", 5), (Names{"clause", "free", "negative"}));
  EXPECT_EQ(featuresOf("a.txt", 7), (Names{"bound", "clause", "major"}));
  const std::string stored = fileBytes(idx("a.txt"));
  const std::string names = stored.substr(24, readU32(stored, 4));
  EXPECT_EQ(names.find("elliptic"), std::string::npos) << names;
  EXPECT_EQ(names.find("minor"), std::string::npos) << names;
}

TEST_F(AnnotationManagerTest, LayerWithoutStoresChangesNothing) {
  seed("a.txt", "addSeg\t3\t0\t12\tclause;major;free\t\t\t\tfalse\ttrue\n");
  const std::string manual = fileBytes(idx("a.txt"));
  // Sentences has a scheme but no store anywhere.
  for (const auto& [op, args] : std::vector<std::pair<std::string, Names>>{
           {"renameFeature", {"declarative", "statement"}},
           {"changeFeatureSystem", {"POLARITY", "interrogative"}},
           {"deleteFeature", {"negative"}}}) {
    SCOPED_TRACE(op);
    edit(op, args, "Sentences");
  }
  EXPECT_FALSE(std::filesystem::exists(world.idxPath("Sentences")));
  EXPECT_FALSE(std::filesystem::exists(world.dir / "proj/Annotations/sub/b.txt/Sentences.idx"));
  EXPECT_EQ(fileBytes(idx("a.txt")), manual);
}

TEST_F(AnnotationManagerTest, DeletionsTidyTheDeletedNamesOutOfEveryStore) {
  seed("a.txt", "addSeg\t3\t0\t12\tclause;major;free;positive\t\t\tnote\tfalse\ttrue\n");
  seed("b.txt", "addSeg\t1\t0\t18\tclause;minor;elliptic\t\t\t\tfalse\ttrue\n");
  edit("deleteFeature", {"positive"});
  edit("deleteSystem", {"MINOR-TYPE"});
  for (const std::string file : {"a.txt", "b.txt"}) {
    std::string error;
    auto codings = project->getCodings("sub", file, "Manual", error);
    ASSERT_NE(codings, nullptr) << error;
    const Names names = codings->storedFeatureNames();
    for (const char* deleted : {"positive", "elliptic", "fragment"}) {
      EXPECT_FALSE(std::count(names.begin(), names.end(), deleted)) << file << ": " << deleted;
    }
  }
  EXPECT_EQ(featuresOf("a.txt", 3), (Names{"clause", "free", "major"}));
  EXPECT_EQ(featuresOf("b.txt", 1), (Names{"clause", "minor"}));
}

// A deleted feature's name, left in a store, must not bring its codings back when a
// feature is later renamed to that name or added under it: neither after a deletion
// through the editor, nor in a store that an older version left with the name in it.
TEST_F(AnnotationManagerTest, ANameOfADeletedFeatureDoesNotReviveItsCodings) {
  struct Case {
    std::string deleted;  // takes the place of "positive" in the scheme
    std::string op;
    Names args;
  };
  const Case cases[] = {
      {"positive", "renameFeature", {"negative", "positive"}},
      {"positive", "addFeature", {"POLARITY", "positive"}},
      {"feature1", "addSystemUnder", {"free"}},  // adds feature1 and feature2
  };
  for (const Case& c : cases) {
    for (const bool byEditor : {true, false}) {
      SCOPED_TRACE(c.op + (byEditor ? " after deleteFeature" : " in an older store"));
      const std::string line = "<FEATURE><NAME>" + c.deleted + "</NAME></FEATURE>";
      std::string scheme = kTypeScheme;
      scheme.replace(scheme.find("<FEATURE><NAME>positive</NAME></FEATURE>"),
                     std::string("<FEATURE><NAME>positive</NAME></FEATURE>").size(), line);
      writeFile(world.dir, "proj/Schemes/Manual.xml", scheme);
      std::filesystem::remove(idx("a.txt"));
      seed("a.txt", "addSeg\t3\t0\t12\tclause;major;free;" + c.deleted +
                        "\t\t\t\tfalse\ttrue\n"
                        "addSeg\t5\t13\t30\tclause;minor;fragment;negative\t\t\t\tfalse\ttrue\n");
      if (byEditor) {
        edit("deleteFeature", {c.deleted});
      } else {
        scheme.erase(scheme.find(line), line.size());
        writeFile(world.dir, "proj/Schemes/Manual.xml", scheme);
      }
      edit(c.op, c.args);
      EXPECT_EQ(featuresOf("a.txt", 3), (Names{"clause", "free", "major"}));
      const Names five = featuresOf("a.txt", 5);
      if (c.op == "renameFeature") {
        EXPECT_EQ(five, (Names{"clause", "fragment", "minor", "positive"}));
      } else {
        EXPECT_EQ(five, (Names{"clause", "fragment", "minor", "negative"}));
      }
    }
  }
}

TEST_F(AnnotationManagerTest, AnUnreadableStoreIsNamedBeforeAnythingChanges) {
  seed("a.txt", "addSeg\t3\t0\t12\tclause;major;free\t\t\t\tfalse\ttrue\n");
  seed("b.txt", "addSeg\t1\t0\t18\tclause;major;free\t\t\t\tfalse\ttrue\n");
  std::string damaged = fileBytes(idx("b.txt"));
  writeU32(damaged, 0, 7);  // seven bitmap words for a handful of names
  writeFile(world.dir, "proj/Annotations/sub/b.txt/Manual.idx", damaged);
  AnnotationManager manager(*project);
  std::shared_ptr<EditableNetwork> network = project->getEditableNetwork("Manual");
  const std::optional<std::string> problem = manager.checkStores("Manual", network);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->find("the codings of sub/b.txt cannot be read: "), 0u) << *problem;
  EXPECT_EQ(problem->find("sub/a.txt"), std::string::npos) << *problem;

  writeFile(world.dir, "proj/Annotations/sub/b.txt/Manual.idx", fileBytes(idx("a.txt")));
  EXPECT_FALSE(manager.checkStores("Manual", network));
}

}  // namespace
}  // namespace lemvara
