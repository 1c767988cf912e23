/*
 * Tests ExtendedProject on a ProjectWorld that holds one incorporated text, sub/a.txt. It checks
 * several behaviours. Automatic sentence, paragraph and word layers are made on the first
 * getCodings and stored as .idx files. Layers that need a tagging model are refused and not
 * written. The tokeniser and segmenter are kept once per project. Documents can be listed and
 * fetched. Extended and internal schemes are looked up by name, and names with "../" are refused.
 * StatsRequest reads form arguments, and getStats returns the statistics messages as errors.
 */
#include "services/extended_project.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nlp/segmenter.h"
#include "nlp/tokeniser.h"
#include "scheme/editable_network.h"
#include "scheme/network.h"
#include "services/services_fixtures.h"
#include "services/stats_request.h"
#include "store/codings.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::ProjectWorld;
using testing::writeFile;

// Keeps the order getSegments gives, so a whole layer can be compared against one expected vector.
std::vector<std::string> segmentTexts(Codings& codings) {
  std::vector<std::string> texts;
  for (const Segment* segment : codings.getSegments()) texts.push_back(segment->getText());
  return texts;
}

// Members initialise in declaration order, so world and its folder exist before world.project()
// builds the project on them; each test gets a fresh folder.
class ExtendedProjectTest : public ::testing::Test {
 protected:
  ProjectWorld world;
  std::unique_ptr<ExtendedProject> project = world.project();
};

TEST_F(ExtendedProjectTest, SegmentedLayersAreMadeByTheSegmenter) {
  struct Case {
    std::string layer;
    std::vector<std::string> texts;
  };
  // Sentences keep the two spaces that lie between them inside the first paragraph, while the word
  // layer drops the punctuation.
  for (const Case& c : std::vector<Case>{
           {"Sentences", {"The cat sat.", "Did the dog run?", "A new paragraph."}},
           {"Paragraphs", {"The cat sat.  Did the dog run?", "A new paragraph."}},
           {"Words", {"The", "cat", "sat", "Did", "the", "dog", "run", "A", "new", "paragraph"}},
       }) {
    std::string error;
    std::unique_ptr<Codings> codings = project->getCodings("sub", "a.txt", c.layer, error);
    ASSERT_NE(codings, nullptr) << error;
    ASSERT_FALSE(codings->error()) << *codings->error();
    ASSERT_TRUE(codings->expandCodings());
    EXPECT_EQ(segmentTexts(*codings), c.texts) << c.layer;
    for (const Segment* segment : codings->getSegments()) {
      // Segments made by the segmenter carry only the scheme's root feature "clause".
      EXPECT_EQ(segment->features, std::vector<std::string>{"clause"}) << c.layer;
    }
    EXPECT_TRUE(fs::exists(world.idxPath(c.layer)));
  }
}

TEST_F(ExtendedProjectTest, AutomaticLayersThatCannotBeMadeAreRefusedAndNotWritten) {
  // English clauses need the Mood analysis and udtagger the token data: both need the
  // tagging model, which this application folder lacks.
  for (const char* layer : {"Clauses", "Tags"}) {
    std::string error;
    std::unique_ptr<Codings> codings = project->getCodings("sub", "a.txt", layer, error);
    ASSERT_NE(codings, nullptr) << error;
    // A refused layer still comes back as a Codings object, and the failure is carried by error().
    ASSERT_TRUE(codings->error()) << layer;
    EXPECT_FALSE(fs::exists(world.idxPath(layer))) << layer;
  }
  std::string error;
  // Asking again still fails, and the message names the missing model.
  EXPECT_NE(project->getCodings("sub", "a.txt", "Clauses", error)->error()->find("model"),
            std::string::npos);

  // A language without a parser takes its clauses as sentences.
  project->writeMetadata("sub", "a.txt", "italian", "utf-8", "Arial", "14");
  // After the metadata switches the text to italian, the same Clauses request succeeds and gives
  // one clause per sentence, hence 3.
  std::unique_ptr<Codings> italian = project->getCodings("sub", "a.txt", "Clauses", error);
  ASSERT_FALSE(italian->error()) << *italian->error();
  italian->expandCodings();
  EXPECT_EQ(segmentTexts(*italian).size(), 3u);
}

TEST_F(ExtendedProjectTest, ServicesAreMadeOnceAndDocumentsComeWired) {
  // The same address on each call shows that one instance is kept by the project.
  EXPECT_EQ(&project->getTokeniser(), &project->getTokeniser());
  EXPECT_EQ(&project->getSegmenter(), &project->getSegmenter());

  // ProjectWorld incorporates only sub/a.txt, so there is exactly one document.
  std::vector<Document> all = project->getAllDocuments();
  ASSERT_EQ(all.size(), 1u);
  std::unique_ptr<Codings> codings = all.front().getCodings("Sentences");
  ASSERT_FALSE(codings->error()) << *codings->error();

  // A name that climbs out of the subcorpus gives an empty optional and sets lastError.
  EXPECT_FALSE(project->getDocument("sub", "../x"));
  EXPECT_FALSE(project->lastError().empty());
  std::optional<Document> doc = project->getDocument("sub", "a.txt");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->getText(), world.text);
}

TEST_F(ExtendedProjectTest, ExtendedNetworkNeedsTheSchemeFile) {
  std::string error;
  // Manual.xml holds kClauseScheme, whose MOOD system has declarative and interrogative.
  std::unique_ptr<EditableNetwork> network = project->getExtendedNetwork("Manual", error);
  ASSERT_NE(network, nullptr) << error;
  EXPECT_EQ(network->getSystemFeatureNames("MOOD"),
            (std::vector<std::string>{"declarative", "interrogative"}));

  fs::remove(world.dir / "proj/Schemes/Manual.xml");
  EXPECT_EQ(project->getExtendedNetwork("Manual", error), nullptr);
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(world.dir / "proj/Schemes/Manual.xml")) << "no dummy is made";
  error.clear();
  EXPECT_EQ(project->getExtendedNetwork("../Manual", error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST_F(ExtendedProjectTest, InternalSchemesComeFromTheApplicationFolder) {
  // Internal schemes are read from app/Resources/Schemes/Internal/<name>.xml.
  writeFile(world.dir, "app/Resources/Schemes/Internal/mood.xml", testing::kClauseScheme);
  std::unique_ptr<Network> mood = project->getInternalScheme("mood");
  ASSERT_NE(mood, nullptr);
  EXPECT_EQ(mood->root()->name, "clause");
  // A missing internal scheme becomes the dummy scheme.
  std::unique_ptr<Network> missing = project->getInternalScheme("absent");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->root()->name, "feature");
  EXPECT_EQ(project->getInternalScheme("../mood"), nullptr);
}

// The %5B, %5D and %20 escapes are decoded, "per1000" becomes "per 1000 tokens", and sets are read
// from set1 up to the first missing number, so set4 is dropped.
TEST(StatsRequest, ArgumentsAreReadAsTheStatisticsManagerTakesThem) {
  const StatsRequest compare = StatsRequest::fromArgs({{"type", "compare"},
                                                       {"statsaspect", "features"},
                                                       {"unit", "%5Bclause%5D"},
                                                       {"counting", "per1000"},
                                                       {"set2", "b%20c"},
                                                       {"set1", "a"},
                                                       {"set4", "never"}});
  EXPECT_EQ(compare.type, "compare");
  EXPECT_EQ(compare.statsaspect, "features");
  EXPECT_EQ(compare.unit, "[clause]");
  EXPECT_EQ(compare.counting, "per 1000 tokens");
  EXPECT_EQ(compare.sets, (std::vector<std::string>{"a", "b c"}));  // up to the missing set3

  // For describe, the counting stays empty and the given set1 is not taken.
  const StatsRequest describe =
      StatsRequest::fromArgs({{"type", "describe"}, {"unit", "x"}, {"set1", "a"}});
  EXPECT_EQ(describe.counting, "");
  EXPECT_TRUE(describe.sets.empty());
}

TEST_F(ExtendedProjectTest, StatisticsAnswerTheManagersMessagesAsErrors) {
  // getStats returns failures as text prefixed with "Error: ", not as an exception.
  EXPECT_EQ(project->getStats({{"type", "describe"}, {"statsaspect", "colour"}, {"unit", "\"x\""}}),
            "Error: Unknown Statistics aspect: colour");
  EXPECT_EQ(project->getStats({{"type", "describe"}, {"statsaspect", "general"}, {"unit", "x"}}),
            "Error: Invalid tokens at end of query: 'x'");
}

}  // namespace
}  // namespace lemvara
