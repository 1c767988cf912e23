// The automatic annotator's dispatch on a real project folder whose document already has
// its parse and token files (written here by hand), so no tagging takes place.
#include "annotators/auto_annotator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "scheme/editable_network.h"
#include "store/document.h"
#include "store/layer_spec.h"
#include "store/project_manager.h"
#include "support/record_file.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::TempDir;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// She has been singing. Is he here?
const char* kText = "She has been singing. Is he here?";
const char* kParse =
    "7\t0\t21\tclause\t0\troot\n"
    "6\t0\t3\tNP\t7\tnsubj\n"
    "1\t0\t3\tpron:nom:fem:sing:3:prs\t6\thead\n"
    "2\t4\t7\tverb:ind:sing:3:pres:fin\t7\taux\n"
    "3\t8\t12\tverb:past:part\t7\taux\n"
    "4\t13\t20\tverb:pres:part\t7\thead\n"
    "5\t20\t21\tpunct\t7\tpunct\n"
    "13\t22\t33\tclause\t0\troot\n"
    "8\t22\t24\tverb:ind:sing:3:pres:fin\t13\thead\n"
    "12\t25\t27\tNP\t13\tnsubj\n"
    "9\t25\t27\tpron:nom:masc:sing:3:prs\t12\thead\n"
    "10\t28\t32\tadv\t13\tComplem\n"
    "11\t32\t33\tpunct\t13\tpunct\n";

// Fixture that builds a project in a temporary folder: a log folder, an empty project file, an
// application folder whose Resources link to the source tree, and one English text added as
// sub/a.txt.
class AutoAnnotatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writing a placeholder creates the log folder, where log() later reads LOG.txt.
    testing::writeFile(dir_, "log/.keep", "");
    testing::writeFile(dir_, "proj/proj.lv3",
                       "<?xml version='1.0' encoding='utf-8'?>\n<project>\n</project>");
    // The application folder shows the source tree's resources.
    std::filesystem::create_directories(dir_ / "app");
    // The link lets both scheme() and the project's application folder read the schemes and
    // lexicons in place, without copying them.
    std::filesystem::create_symlink(std::string(LEMVARA_SOURCE_DIR) + "/resources",
                                    dir_ / "app/Resources");
    // addFile reports its outcome as a string, and the fixture stops here unless that string is
    // "Success".
    ASSERT_EQ(project_.addFile("sub", "a.txt", kText, "english"), "Success");
  }

  // Writes the document's metadata with the given language, then uses a first Document only to
  // learn its annotation folder. It fills that folder with the parse file, the token records, the
  // tags and the lemmas, and returns a new Document built after those files exist. Each call
  // writes the files again, so every test can ask for a fresh document before each getSegments
  // call.
  Document document(const std::string& language = "english") {
    project_.writeMetadata("sub", "a.txt", language, "utf-8", "Arial", "14");
    Document doc("sub", "a.txt", project_);
    const std::string folder = doc.annotationFolder();
    writeBytes(folder + "/UDParse.dat", kParse);
    // One span per word of kText, in text order, matching the nine word rows of kParse; for
    // example {8, 12} is "been".
    const std::vector<std::pair<int, int>> spans = {{0, 3},   {4, 7},   {8, 12},  {13, 20},
                                                    {20, 21}, {22, 24}, {25, 27}, {28, 32},
                                                    {32, 33}};
    std::vector<std::vector<std::uint32_t>> records;
    // Each record is start, end and the word index twice; the third word gives {8, 12, 2, 2}.
    for (std::uint32_t i = 0; i < spans.size(); ++i) {
      records.push_back({static_cast<std::uint32_t>(spans[i].first),
                         static_cast<std::uint32_t>(spans[i].second), i, i});
    }
    writeBytes(folder + "/UDToken.tok", testing::recordBytes(records));
    // Tags and lemmas hold one line per record, in the same order as the spans above.
    writeBytes(folder + "/UDToken.tok.tags", "pron\naux\naux\nverb\npunct\naux\npron\nadv\npunct\n");
    writeBytes(folder + "/UDToken.tok.lemmas", "she\nhave\nbe\nsing\n.\nbe\nhe\nhere\n?\n");
    return Document("sub", "a.txt", project_);
  }

  // The autocode picks the annotator that getSegments dispatches to. special is set only when it
  // is given, so otherwise the LayerSpec keeps its own value.
  LayerSpec layer(const std::string& autocode, const std::string& special = "") {
    LayerSpec layerSpec(LayerFolders{project_.schemeFolder(), project_.applicationFolder()});
    layerSpec.name = "L";
    layerSpec.autocode = autocode;
    if (!special.empty()) layerSpec.special = special;
    return layerSpec;
  }

  // EXPECT_NE is used because gtest's ASSERT macros cannot sit in a function that returns a value;
  // the load error is printed with the failure.
  std::unique_ptr<EditableNetwork> scheme(const std::string& name) {
    std::string error;
    auto network = EditableNetwork::load(dir_ / ("app/Resources/Schemes/Internal/" + name + ".xml"),
                                         error);
    EXPECT_NE(network, nullptr) << error;
    return network;
  }

  std::string log() const { return testing::fileBytes(dir_ / "log/LOG.txt"); }

  // Members are built in declaration order, so dir_ exists before project_ uses its paths and
  // project_ exists before annotator_ takes it.
  TempDir dir_;
  ProjectManager project_{dir_ / "proj/proj.lv3", dir_ / "app", dir_ / "data", dir_ / "log"};
  AutoAnnotator annotator_{project_};
};

// The 13 items match the 13 rows of kParse, in file order: item 0 is clause 7, item 2 is the word
// row with id 1 under NP 6, and item 7 is clause 13.
TEST_F(AutoAnnotatorTest, MoodLayersGiveTreeRecordsWithLemmasUnderTheirOwnScheme) {
  Document doc = document();
  auto simpleScheme = scheme("SFL-Mood");
  std::optional<SegmentData> simple = annotator_.getSegments(doc, layer("sfl-mood"), *simpleScheme);
  ASSERT_TRUE(simple) << annotator_.error().value_or("");
  EXPECT_EQ(simple->form, SegmentData::Form::kTreeWithLemma);
  ASSERT_EQ(simple->items.size(), 13u);
  const SegmentItem& top = simple->items[0];
  EXPECT_EQ(top.sid, 7);
  EXPECT_EQ(top.parent, 0);
  EXPECT_EQ(top.role, "Root");
  EXPECT_THAT(top.features, Contains("present-progressive-perfect"));
  EXPECT_EQ(simple->items[2].lemma, "she");
  EXPECT_EQ(simple->items[2].parent, 6);
  EXPECT_THAT(simple->items[7].features, Contains("interrogative-clause"));

  // An extended layer takes the same path; only its scheme keeps more features.
  Document again = document();
  auto extendedScheme = scheme("Extended-Mood");
  std::optional<SegmentData> extended =
      annotator_.getSegments(again, layer("sfl-mood", "extended"), *extendedScheme);
  ASSERT_TRUE(extended);
  // Both schemes must yield the same tree, node for node, and may differ only in features.
  ASSERT_EQ(extended->items.size(), simple->items.size());
  for (std::size_t i = 0; i < extended->items.size(); ++i) {
    const SegmentItem& a = simple->items[i];
    const SegmentItem& b = extended->items[i];
    // std::tie compares all six fields at once, so any mismatch reports the whole tuple.
    EXPECT_EQ(std::tie(a.sid, a.start, a.end, a.parent, a.role, a.lemma),
              std::tie(b.sid, b.start, b.end, b.parent, b.role, b.lemma));
    // Every feature of the simple result must also be in the extended one, which may hold more.
    for (const std::string& f : a.features) EXPECT_THAT(b.features, Contains(f));
  }
  EXPECT_THAT(simple->items[2].features, Not(Contains("nominative-pronoun")));
  EXPECT_THAT(extended->items[2].features, Contains("nominative-pronoun"));
}

// One fresh document per call, each getting the same hand-written parse.
TEST_F(AutoAnnotatorTest, InternalMoodTreesFeedTheSmallAnnotators) {
  Document doc = document();
  auto any = scheme("EventSemantics");
  std::optional<SegmentData> events = annotator_.getSegments(doc, layer("event-semantics"), *any);
  ASSERT_TRUE(events) << annotator_.error().value_or("");
  EXPECT_EQ(events->form, SegmentData::Form::kTree);
  // One event item per clause of kText, and the first item's features are checked in their exact
  // order.
  ASSERT_EQ(events->items.size(), 2u);
  EXPECT_EQ(events->items[0].features,
            (std::vector<std::string>{"process", "event", "present-progressive-perfect",
                                      "realis", "ongoing-process"}));
  EXPECT_THAT(events->items[1].features, Contains("queried-process"));
  EXPECT_THAT(events->items[1].features, Contains("state"));

  Document doc2 = document();
  std::optional<SegmentData> errors = annotator_.getSegments(doc2, layer("autoerror"), *any);
  ASSERT_TRUE(errors);
  EXPECT_EQ(errors->form, SegmentData::Form::kSpans);
  // This text yields no error spans, yet the call still succeeds with span-shaped data.
  EXPECT_TRUE(errors->items.empty());

  Document doc3 = document();
  std::optional<std::vector<std::unique_ptr<Tree>>> trees = annotator_.getSFLMoodTrees(doc3);
  ASSERT_TRUE(trees);
  ASSERT_EQ(trees->size(), 2u);
  EXPECT_THAT((*trees)[1]->features, Contains("interrogative-clause"));
  // Clause 13 holds the largest id in kParse; an empty list gives 0.
  EXPECT_EQ(AutoAnnotator::largestId(*trees), 13);
  EXPECT_EQ(AutoAnnotator::largestId({}), 0);
}

// Each English-only autocode succeeds on a French document but returns no items, and writes the
// case's line to the log.
TEST_F(AutoAnnotatorTest, EnglishOnlyLayersAreEmptyForOtherLanguagesWithALogLine) {
  struct Case {
    const char* autocode;
    const char* logLine;
  };
  const Case cases[] = {
      {"autoerror", "NO Error tagger for language: french"},
      {"event-semantics", "NO Event Semantics Annotator for language: french"},
  };
  auto any = scheme("AutoError");
  for (const Case& c : cases) {
    Document doc = document("french");
    std::optional<SegmentData> data = annotator_.getSegments(doc, layer(c.autocode), *any);
    ASSERT_TRUE(data) << c.autocode;
    EXPECT_TRUE(data->items.empty()) << c.autocode;
    // The log grows across cases, so each check looks for its own line anywhere in the file.
    EXPECT_THAT(log(), HasSubstr(c.logLine));
  }
  // The Mood layer itself serves any language (with the English rules as fallback).
  Document doc = document("french");
  auto mood = scheme("SFL-Mood");
  std::optional<SegmentData> french = annotator_.getSegments(doc, layer("sfl-mood"), *mood);
  ASSERT_TRUE(french);
  // The French Mood result still has one item per kParse row.
  EXPECT_EQ(french->items.size(), 13u);
}

TEST_F(AutoAnnotatorTest, FailuresSayWhy) {
  Document doc = document();
  auto any = scheme("SFL-Mood");
  EXPECT_FALSE(annotator_.getSegments(doc, layer("no-such-code"), *any));
  // An unknown autocode yields no result, and error() names the code.
  EXPECT_EQ(annotator_.error(), "No such autocode option: no-such-code");


  // A text in a language without a parser and without a parse file has no trees.
  project_.writeMetadata("sub", "a.txt", "klingon", "utf-8", "Arial", "14");
  Document unparsed("sub", "a.txt", project_);
  std::filesystem::remove(unparsed.annotationFolder() + "/UDParse.dat");
  // With no parse file for this language, both the layer and the tree call fail.
  EXPECT_FALSE(annotator_.getSegments(unparsed, layer("sfl-mood"), *any));
  EXPECT_THAT(annotator_.error().value_or(""), HasSubstr("No parser available"));
  EXPECT_FALSE(annotator_.getSFLMoodTrees(unparsed));
}

}  // namespace
}  // namespace lemvara
