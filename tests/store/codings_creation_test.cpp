// Making a store on first access: whole-document layers, produced segments of every
// form, and the failures that leave no file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "scheme/extended_network.h"
#include "store/codings.h"
#include "store/codings_test_util.h"

namespace lemvara {
namespace {

using testing::CodingsWorld;
using testing::fileBytes;
using testing::existsWithPrefix;
using testing::writeFile;
using Names = std::vector<std::string>;

// Stands in for the segmenter and the annotators that the services hub will supply.
class FakeProducer : public SegmentProducer {
 public:
  // When set, this is handed back as the produced segments; when empty, produceSegments reports
  // `failure` through its error argument and returns nothing.
  std::optional<SegmentData> result;
  std::string failure;
  // Makes produceSegments throw after the request has been recorded, so a test can still see that
  // the store asked.
  bool throws = false;
  // Every request the store made, in call order, so tests can check both what was asked and how
  // many times.
  std::vector<ProducerRequest> requests;

  // Records the request before anything else, so failing and throwing calls are counted too; it
  // then throws if asked, and otherwise returns `result`, copying `failure` into `error` only when
  // `result` is empty.
  std::optional<SegmentData> produceSegments(const ProducerRequest& request,
                                             std::string& error) override {
    requests.push_back(request);
    if (throws) throw std::runtime_error("parse file unreadable");
    if (!result) error = failure;
    return result;
  }
};

// Builds a flat item with only a span, features and lemma; identifier, parent and role keep the
// SegmentItem defaults, as the span forms need.
SegmentItem spanItem(std::int64_t start, std::int64_t end, Names features, std::string lemma = "") {
  SegmentItem item;
  item.start = start;
  item.end = end;
  item.features = std::move(features);
  item.lemma = std::move(lemma);
  return item;
}

// Adds identifier, parent and role to a span item; a parent of 0 reads back as no parent, as the
// tree test below shows for identifier 10.
SegmentItem treeItem(std::int64_t sid, std::int64_t start, std::int64_t end, std::int64_t parent,
                     std::string role, Names features, std::string lemma = "") {
  SegmentItem item = spanItem(start, end, std::move(features), std::move(lemma));
  item.sid = sid;
  item.parent = parent;
  item.role = std::move(role);
  return item;
}

// forLayer chooses the source from the segment type first: "document" gives a whole-document plan
// even with an autocode, and empty strings count the same as absent options, giving kEmpty.
TEST(CodingsCreationTest, PlansFollowTheLayerSpecification) {
  FakeProducer producer;
  struct Case {
    std::string segType;
    std::optional<std::string> autocode, segmentation;
    CreationPlan::Source source;
  };
  const Case cases[] = {
      {"document", "udtagger", std::nullopt, CreationPlan::Source::kWholeDocument},
      {"segment", "sfl-mood", "clause", CreationPlan::Source::kProducer},
      {"segment", std::nullopt, "sentence", CreationPlan::Source::kProducer},
      {"segment", "", "", CreationPlan::Source::kEmpty},
      {"segment", std::nullopt, std::nullopt, CreationPlan::Source::kEmpty},
  };
  for (const Case& c : cases) {
    CreationPlan plan = CreationPlan::forLayer(c.segType, c.autocode, c.segmentation, &producer);
    EXPECT_EQ(plan.source, c.source) << c.segType;
  }
  // When both options are given, the plan keeps the autocode and drops the segmentation, so the
  // producer gets a single instruction.
  CreationPlan mood = CreationPlan::forLayer("segment", "sfl-mood", "clause", &producer);
  EXPECT_EQ(mood.autocode, "sfl-mood");
  EXPECT_FALSE(mood.segmentation);
}

// With no plan, opening writes an empty store file at once and reports the scheme's features, root
// first.
TEST(CodingsCreationTest, AManualLayerStartsEmptyAndIsWrittenAtOnce) {
  CodingsWorld world;
  auto codings = world.open(world.scheme());
  ASSERT_FALSE(codings->error());
  EXPECT_TRUE(std::filesystem::exists(world.idxPath()));
  EXPECT_EQ(codings->stage(), Codings::Stage::kRaw);
  ASSERT_TRUE(codings->expandCodings());
  EXPECT_TRUE(codings->getSegments().empty());
  EXPECT_EQ(codings->features(), (Names{"root", "a", "b", "c"}));
  // Zero text loads shows that an empty layer is made without reading the text.
  EXPECT_EQ(world.textLoads, 0);
}

TEST(CodingsCreationTest, ADocumentLayerHasOneSegmentWithItsPlaceInTheCorpus) {
  CodingsWorld world;
  world.text = "One text.";
  CreationPlan plan = CreationPlan::forLayer("document", std::nullopt, std::nullopt, nullptr);
  auto codings = world.open(world.scheme(), plan);
  ASSERT_FALSE(codings->error()) << *codings->error();
  ASSERT_TRUE(codings->expandCodings());
  auto segments = codings->getSegments();
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0]->sid, 1);
  EXPECT_EQ(segments[0]->start, 0);
  // "One text." has 9 characters, so the single segment spans 0 to 9.
  EXPECT_EQ(segments[0]->end, 9);
  EXPECT_EQ(segments[0]->features, Names{"root"});
  EXPECT_TRUE(segments[0]->active);
  // The fields name the text's place in the corpus, subcorpus "sub" and file "a.txt", matching the
  // store path sub/a.txt.
  EXPECT_EQ(segments[0]->fields(), (std::vector<std::pair<std::string, std::string>>{
                                       {"subcorp", "sub"}, {"filename", "a.txt"}}));
  // A second opening reads the file; it does not make it again.
  world.text = "Changed text that is longer.";
  auto again = world.open(world.scheme(), plan);
  ASSERT_TRUE(again->expandCodings());
  // The end stays 9 although the text is now 28 characters long, which shows the saved file was
  // read and not rebuilt.
  EXPECT_EQ(again->getSegment(1)->end, 9);
}

// Identifiers follow the order the producer returned the items (sleep 1, cats 2, punct 3), while
// the store orders them by start, so cats at 0 comes first and the order is 2, 1, 3.
TEST(CodingsCreationTest, ProducedSpansAreNumberedInItemOrderAndPlacedInTextOrder) {
  CodingsWorld world;
  world.text = "Cats sleep.";
  FakeProducer producer;
  producer.result =
      SegmentData{SegmentData::Form::kSpansWithLemma,
                  {spanItem(5, 10, {"verb"}, "sleep"), spanItem(0, 4, {"noun", "plural"}, "cat"),
                   spanItem(10, 11, {"punct"}, "")}};
  auto scheme = world.scheme({"noun", "verb", "plural"});
  CreationPlan plan = CreationPlan::forLayer("segment", "udtagger", std::nullopt, &producer);
  // The third argument is the layer name, which reaches the producer as request.layerName.
  auto codings = world.open(scheme, plan, "POS");
  ASSERT_FALSE(codings->error()) << *codings->error();
  ASSERT_EQ(producer.requests.size(), 1u);
  EXPECT_EQ(producer.requests[0].autocode, "udtagger");
  EXPECT_EQ(producer.requests[0].layerName, "POS");
  // The request carries the very scheme object given to open, not a copy.
  EXPECT_EQ(producer.requests[0].scheme, scheme.get());

  ASSERT_TRUE(codings->expandCodings());
  EXPECT_EQ(codings->segmentIds(), (std::vector<std::int64_t>{2, 1, 3}));
  const Segment& cats = *codings->getSegment(2);
  // "root" always leads, followed by the item's features in the order the producer gave them.
  EXPECT_EQ(cats.features, (Names{"root", "noun", "plural"}));
  EXPECT_EQ(*cats.getField("lemma"), "cat");
  // The span forms carry no parent, so produced spans never get one.
  EXPECT_FALSE(cats.parent);
  // Every token gets its lemma field, even an empty one; "punct" is not in the scheme.
  ASSERT_NE(codings->getSegment(3)->getField("lemma"), nullptr);
  EXPECT_EQ(codings->getSegment(3)->features, Names{"root"});
  // A layer made with lemmas declares a "lemma" field on the root feature of its scheme.
  EXPECT_EQ(scheme->declaredFields("root"), Names{"lemma"});
}

// In the tree forms the producer's identifiers are kept as given rather than renumbered.
TEST(CodingsCreationTest, ProducedTreesKeepTheirIdentifiersParentsAndRoles) {
  CodingsWorld world;
  world.text = "Cats sleep.";
  FakeProducer producer;
  producer.result = SegmentData{
      SegmentData::Form::kTreeWithLemma,
      {treeItem(10, 0, 11, 0, "", {"clause"}), treeItem(12, 5, 10, 10, "Pred", {"word"}, "sleep"),
       treeItem(11, 0, 4, 10, "Subj", {"word"}, "cat"), treeItem(13, 0, 11, 10, "", {"clause"})}};
  auto scheme = world.scheme({"clause", "word"});
  CreationPlan plan = CreationPlan::forLayer("segment", "sfl-mood", std::nullopt, &producer);
  auto codings = world.open(scheme, plan);
  ASSERT_FALSE(codings->error()) << *codings->error();
  ASSERT_TRUE(codings->expandCodings());
  // Equal spans keep their order; the container comes before what it holds.
  EXPECT_EQ(codings->segmentIds(), (std::vector<std::int64_t>{10, 13, 11, 12}));
  const Segment& subject = *codings->getSegment(11);
  EXPECT_EQ(subject.parent, 10);
  EXPECT_EQ(subject.role, "Subj");
  EXPECT_EQ(*subject.getField("lemma"), "cat");
  // Identifier 10 was given parent 0 and an empty role, and neither becomes a value.
  EXPECT_FALSE(codings->getSegment(10)->parent);
  EXPECT_FALSE(codings->getSegment(10)->role);
  EXPECT_EQ(codings->getSegment(10)->getField("lemma"), nullptr);  // no lemma, no field
  EXPECT_TRUE(codings->getSegment(12)->active);
  // For lemma trees the field is declared on "word", so a scheme without that feature makes
  // creation fail; see the failure cases below.
  EXPECT_EQ(scheme->declaredFields("word"), Names{"lemma"});
}

// Each failure must leave neither the store file nor any temporary file, and a store whose
// expandCodings fails and which holds no segments.
TEST(CodingsCreationTest, FailuresLeaveNoFileAndAClearError) {
  struct Case {
    const char* what;
    std::function<void(FakeProducer&)> setUp;
    Names schemeFeatures;
    bool withProducer;
    std::string error;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"no producer yet",
       [](FakeProducer&) {},
       {"a"},
       false,
       "No annotator is available yet",
       " - createAnnotationFile: "},
      {"producer failure",
       [](FakeProducer& p) { p.failure = "No parser available"; },
       {"a"},
       true,
       "No parser available",
       " - createAnnotationFile: No parser available"},
      {"producer exception",
       [](FakeProducer& p) { p.throws = true; },
       {"a"},
       true,
       "Some problem auto-annotating file: sub/a.txt for layer: L: parse file unreadable",
       "PROBLEM WITH auto-annotate: parse file unreadable"},
      {"lemma trees without the feature word",
       [](FakeProducer& p) {
         p.result = SegmentData{SegmentData::Form::kTreeWithLemma,
                                {treeItem(1, 0, 3, 0, "", {"a"}, "the")}};
       },
       {"a"},
       true,
       "no feature \"word\"",
       " - createAnnotationFile: "},
      {"identifier too large",
       [](FakeProducer& p) {
         // 65536 is one past the highest allowed identifier, 65535.
         p.result = SegmentData{SegmentData::Form::kTree, {treeItem(65536, 0, 3, 0, "", {"a"})}};
       },
       {"a"},
       true,
       "identifier outside 1 to 65535",
       "Error in save codings: sub/a.txt: [65536"},
      {"parent too large",
       [](FakeProducer& p) {
         // A parent is held to the same range as an identifier, so 70000 is refused.
         p.result =
             SegmentData{SegmentData::Form::kTree, {treeItem(1, 0, 3, 70000, "Subj", {"a"})}};
       },
       {"a"},
       true,
       "parent identifier",
       "Error: "},
      {"identifier given twice",
       [](FakeProducer& p) {
         // Two items with identifier 4 are refused rather than merged.
         p.result = SegmentData{SegmentData::Form::kTree,
                                {treeItem(4, 0, 3, 0, "", {"a"}), treeItem(4, 4, 7, 0, "", {"a"})}};
       },
       {"a"},
       true,
       "identifier 4 is given twice",
       " - createAnnotationFile: "},
  };
  // Each case gets a fresh world so that a file left by one case cannot hide a failure in the
  // next.
  for (const Case& c : cases) {
    CodingsWorld world;
    FakeProducer producer;
    c.setUp(producer);
    CreationPlan plan = CreationPlan::forLayer("segment", "sfl-mood", std::nullopt,
                                               c.withProducer ? &producer : nullptr);
    auto codings = world.open(world.scheme(c.schemeFeatures), plan);
    ASSERT_TRUE(codings->error()) << c.what;
    EXPECT_NE(codings->error()->find(c.error), std::string::npos)
        << c.what << ": " << *codings->error();
    EXPECT_NE(world.log().find(c.logged), std::string::npos) << c.what << ": " << world.log();
    EXPECT_FALSE(std::filesystem::exists(world.idxPath())) << c.what;
    // Checks that no temporary file is left whose name starts with the store path followed by
    // "tmp".
    EXPECT_FALSE(existsWithPrefix(world.idxPath() + "tmp")) << c.what;
    EXPECT_TRUE(codings->getSegments().empty());
    EXPECT_FALSE(codings->expandCodings());
  }
}

// Without a scheme given, the store reads the layer's scheme file; the lemma field
// declaration of a new token layer is saved into that file.
TEST(CodingsCreationTest, LemmaFieldsAreDeclaredInTheLayersSchemeFile) {
  CodingsWorld world;
  world.text = "Cats";
  // The scheme file names its root feature "pos", so segments of this layer start with "pos"
  // instead of "root".
  const std::string schemePath = writeFile(world.dir, "Schemes/POS.xml",
                                           "<NETWORK><ROOT><FEATURE><NAME>pos</NAME>"
                                           "<STATE>active</STATE></FEATURE></ROOT>"
                                           "<SYSTEMS><SYSTEM><NAME>POS-TYPE</NAME><EC>pos</EC>"
                                           "<FEATURES><FEATURE><NAME>noun</NAME><STATE>active"
                                           "</STATE></FEATURE></FEATURES></SYSTEM></SYSTEMS>"
                                           "</NETWORK>");
  FakeProducer producer;
  producer.result =
      SegmentData{SegmentData::Form::kSpansWithLemma, {spanItem(0, 4, {"noun"}, "cat")}};
  auto codings =
      world.open(nullptr, CreationPlan::forLayer("segment", "udtagger", {}, &producer), "POS");
  ASSERT_FALSE(codings->error()) << *codings->error();
  ASSERT_TRUE(codings->expandCodings());
  EXPECT_EQ(codings->getSegment(1)->features, (Names{"pos", "noun"}));

  std::string error;
  // Reloading from disk shows that the declaration was written to the scheme file, not only added
  // in memory.
  auto reread = ExtendedNetwork::load(schemePath, error);
  ASSERT_NE(reread, nullptr) << error;
  ASSERT_EQ(reread->root()->realisations.size(), 1u);
  EXPECT_EQ(reread->root()->realisations[0].op, "Require_Field");
  EXPECT_EQ(reread->root()->realisations[0].args, "lemma string");
}

TEST(CodingsCreationTest, AMissingSchemeFileIsAnError) {
  CodingsWorld world;
  // Without a scheme argument or a scheme file, opening fails and no store is made for the layer.
  auto codings = world.open(nullptr, {}, "Mood");
  ASSERT_TRUE(codings->error());
  EXPECT_NE(codings->error()->find("Cannot read the scheme of layer Mood"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(world.idxPath("Mood")));
}

}  // namespace
}  // namespace lemvara
