// The parse featuriser on parse files read back with readParseTrees, under real scheme
// files in a temporary folder.
#include "annotators/parse_featuriser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "annotators/annotator_fixtures.h"
#include "core/encoding.h"
#include "scheme/editable_network.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::fixtures::internalScheme;
using testing::fixtures::nodeWithId;
using testing::fixtures::readTrees;

// A copy of an internal scheme, as a new layer gets it.
std::string copyScheme(const TempDir& dir, const std::string& name) {
  // Copies the bytes of the named internal scheme into Schemes/<name>.xml under the temporary
  // folder and returns the new path, so each test works on its own copy.
  return testing::writeFile(dir, "Schemes/" + name + ".xml",
                            testing::fileBytes(internalScheme(name)));
}

// Two sentences that use categories UDParse.xml lacks: "s" (a sentence node of the older
// parse source), a verb and an adverb label, and the punctuation labels "." and "!".
// The first sentence runs over a line break.
const std::u32string kText = U"Dogs\nbark loudly. Cats run quickly!";
// Rows are id, start, end, category, parent id and relation, separated by tabs. The two roots span
// 0-17 and 18-35, so the newline at offset 4 falls inside the first sentence.
const char* const kParseFile =
    "6\t0\t17\tS\t0\troot\n"
    "1\t0\t4\tnoun:plur\t6\tnsubj\n"
    "2\t5\t9\tverb:ind:plur:pres:fin\t6\thead\n"
    "3\t10\t16\tadv:pos\t6\tadvmod\n"
    "4\t16\t17\t.\t6\tpunct\n"
    "12\t18\t35\tS\t0\troot\n"
    "7\t18\t22\tnoun:plur\t12\tnsubj\n"
    "8\t23\t26\tverb:ind:plur:pres:fin\t12\thead\n"
    "9\t27\t34\tadv:pos\t12\tadvmod\n"
    "10\t34\t35\t!\t12\tpunct\n";

// The worked example of the parse file: "The big cat sat on the mat."
const std::u32string kExampleText = U"The big cat sat on the mat.";
// Ids 1 to 12 cover every row, which the shipped-scheme test walks one by one.
const char* const kExampleParse =
    "12\t0\t27\tclause\t0\troot\n"
    "9\t0\t11\tNP\t12\tnsubj\n"
    "1\t0\t3\tdet:def:art\t9\tdet\n"
    "2\t4\t7\tadj:pos\t9\tamod\n"
    "3\t8\t11\tnoun:sing\t9\thead\n"
    "4\t12\t15\tverb:ind:past:fin\t12\thead\n"
    "11\t16\t26\tPP\t12\tobl\n"
    "5\t16\t18\tadp\t11\thead\n"
    "10\t19\t26\tNP\t11\tPrepComp\n"
    "6\t19\t22\tdet:def:art\t10\tdet\n"
    "7\t23\t26\tnoun:sing\t10\thead\n"
    "8\t26\t27\tpunct\t12\tpunct\n";

// Pushes the file's modification time a day back, so that a save during the test changes
// last_write_time even on a filesystem with coarse timestamps.
void makeOld(const std::string& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24));
}

// Only the listed punctuation labels are renamed. Everything else, including "!" and "-", is
// expected back unchanged.
TEST(ParseFeaturiserTest, FeatureNamesMapThePunctuationLabels) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {",", "comma"},     {"``", "openquote"},        {"''", "closequote"}, {"\"", "doublequote"},
      {"-lrb-", "lrb"},   {"-rrb-", "rrb"},           {".", "period"},      {"#", "hatch"},
      {":", "colon"},     {";", "semicolon"},         {"$", "dollarsign"},  {"np", "np"},
      {"punct", "punct"}, {"noun:sing", "noun:sing"}, {"!", "!"},           {"-", "-"}};
  for (const auto& [pos, name] : cases) EXPECT_EQ(ParseFeaturiser::featureName(pos), name) << pos;
}

// Each line-break form ("\n", "\r\n", a lone "\r" and U+2028) is expected to become one space. An
// end past the text is cut to its length, so "short" 3-99 gives "rt", and a start past the text
// gives an empty quote.
TEST(ParseFeaturiserTest, ExampleGlossesQuoteTheTextOnOneLine) {
  struct Case {
    std::u32string text;
    std::int64_t start, end;
    std::string gloss;
  };
  const std::vector<Case> cases = {
      {U"Dogs\nbark.", 0, 10, "e.g., 'Dogs bark.'"},
      {U"Dogs\r\nbark.", 0, 11, "e.g., 'Dogs bark.'"},
      {U"a\rb\u2028c", 0, 5, "e.g., 'a b c'"},
      {U"a naïve cat", 2, 7, "e.g., 'naïve'"},  // offsets count code points
      {U"short", 3, 99, "e.g., 'rt'"},
      {U"short", 9, 12, "e.g., ''"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseFeaturiser::exampleGloss(c.text, c.start, c.end), c.gloss) << c.gloss;
}

// The copied scheme is backdated before the run, so the later last_write_time comparison shows
// whether it was rewritten.
TEST(ParseFeaturiserTest, UnknownCategoriesAreAddedOnceUnderUnknownAndTheSchemeIsSaved) {
  TempDir dir;
  const std::string path = copyScheme(dir, "UDParse");
  makeOld(path);
  const auto before = fs::last_write_time(path);
  auto scheme = EditableNetwork::open(path);
  auto trees = readTrees(dir, kParseFile);
  std::vector<std::string> log;
  ParseFeaturiser featuriser([&log](const std::string& line) { log.push_back(line); });

  ASSERT_TRUE(featuriser.featurise(trees, kText, "english", *scheme)) << featuriser.error();

  // New names are listed in the order they first appear: node 6's "S" as "s", nodes 2 and 3, node
  // 4's "." under its name "period", then node 10's "!". The second sentence repeats the first
  // one's verb and adverb categories, and these are not added again.
  const std::vector<std::string> added = {"s", "verb:ind:plur:pres:fin", "adv:pos", "period", "!"};
  EXPECT_EQ(featuriser.added(), added);
  EXPECT_EQ(log,
            (std::vector<std::string>{
                "Unknown feat for english s", "Unknown feat for english verb:ind:plur:pres:fin",
                "Unknown feat for english adv:pos", "Unknown feat for english period",
                "Unknown feat for english !"}));

  // Every node carries the path of its category, the category first.
  EXPECT_EQ(nodeWithId(trees, 1)->features,
            (std::vector<std::string>{"noun:plur", "noun", "word", "constituent"}));
  // An unknown category's path runs through "unknown" to "constituent", whereas a known one, like
  // node 1's noun:plur, passes through the scheme's own features.
  EXPECT_EQ(nodeWithId(trees, 6)->features,
            (std::vector<std::string>{"s", "unknown", "constituent"}));
  EXPECT_EQ(nodeWithId(trees, 8)->features,
            (std::vector<std::string>{"verb:ind:plur:pres:fin", "unknown", "constituent"}));
  EXPECT_EQ(nodeWithId(trees, 4)->features,
            (std::vector<std::string>{"period", "unknown", "constituent"}));

  // The file holds all of them, glossed with the first node that carried each.
  EXPECT_NE(fs::last_write_time(path), before);
  auto saved = EditableNetwork::open(path);
  const std::vector<std::pair<std::string, std::string>> glosses = {
      {"s", "e.g., 'Dogs bark loudly.'"},
      {"verb:ind:plur:pres:fin", "e.g., 'bark'"},
      {"adv:pos", "e.g., 'loudly'"},
      {"period", "e.g., '.'"},
      {"!", "e.g., '!'"}};
  const Feature* unknown = saved->getFeature("unknown");
  ASSERT_NE(unknown, nullptr);
  // "unknown" sits in a system entered from the root. All the added names go into the single
  // system it extends, whose size must equal the five names added.
  EXPECT_EQ(unknown->system->entryFeatures().front(), saved->root());
  ASSERT_EQ(unknown->extenders.size(), 1u);
  for (const auto& [name, gloss] : glosses) {
    const Feature* feature = saved->getFeature(name);
    ASSERT_NE(feature, nullptr) << name;
    EXPECT_EQ(feature->gloss, gloss);
    EXPECT_EQ(feature->system, unknown->extenders.front()) << name;
  }
  EXPECT_EQ(unknown->extenders.front()->features.size(), added.size());
}

// The first run, in its own block so that the scheme is released, adds and saves the unknown
// categories. The backdated file is then featurised again and must keep its bytes and its
// timestamp.
TEST(ParseFeaturiserTest, ASchemeThatKnowsEveryCategoryIsNotSaved) {
  TempDir dir;
  const std::string path = copyScheme(dir, "UDParse");
  {
    auto scheme = EditableNetwork::open(path);
    auto trees = readTrees(dir, kParseFile);
    ASSERT_TRUE(ParseFeaturiser().featurise(trees, kText, "english", *scheme));
  }
  makeOld(path);
  const auto before = fs::last_write_time(path);
  const std::string bytes = testing::fileBytes(path);

  auto scheme = EditableNetwork::open(path);
  auto trees = readTrees(dir, kParseFile);
  std::vector<std::string> log;
  ParseFeaturiser featuriser([&log](const std::string& line) { log.push_back(line); });
  ASSERT_TRUE(featuriser.featurise(trees, kText, "english", *scheme));
  EXPECT_TRUE(featuriser.added().empty());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(fs::last_write_time(path), before);
  EXPECT_EQ(testing::fileBytes(path), bytes);
  // Nodes still get their full path through "unknown" when nothing new is added.
  EXPECT_EQ(nodeWithId(trees, 10)->features,
            (std::vector<std::string>{"!", "unknown", "constituent"}));
}

// Both parse schemes that ship for new layers know every category of the worked example.
TEST(ParseFeaturiserTest, TheShippedParseSchemesKnowTheExampleCategories) {
  // Each shipped scheme gets its own temporary copy, and SCOPED_TRACE names the scheme in any
  // failure.
  for (const char* name : {"UDParse", "STNFDParse"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    auto scheme = EditableNetwork::open(copyScheme(dir, name));
    auto trees = readTrees(dir, kExampleParse);
    ParseFeaturiser featuriser;
    ASSERT_TRUE(featuriser.featurise(trees, kExampleText, "english", *scheme));
    EXPECT_TRUE(featuriser.added().empty());
    for (std::int64_t id = 1; id <= 12; ++id) {
      const Tree* node = nodeWithId(trees, id);
      ASSERT_FALSE(node->features.empty()) << id;
      // For every node the path starts with its own category and ends with "constituent"; node 9's
      // path begins with "np".
      EXPECT_EQ(node->features.front(), node->pos) << id;
      EXPECT_EQ(node->features.back(), "constituent") << id;
    }
    EXPECT_EQ(nodeWithId(trees, 3)->features,
              (std::vector<std::string>{"noun:sing", "noun", "word", "constituent"}));
    EXPECT_EQ(nodeWithId(trees, 9)->features,
              (std::vector<std::string>{"np", "phrase", "constituent"}));
  }
}

// The scheme has only the root feature "constituent" and no place for unknown categories.
// Featurising must therefore fail on the first new category, "s", and leave the file as it was.
TEST(ParseFeaturiserTest, ASchemeThatCannotTakeNewFeaturesFails) {
  TempDir dir;
  const std::string path = testing::writeFile(
      dir, "Bare.xml",
      "<NETWORK><ROOT><FEATURE><NAME>constituent</NAME></FEATURE></ROOT></NETWORK>");
  const std::string bytes = testing::fileBytes(path);
  auto scheme = EditableNetwork::open(path);
  auto trees = readTrees(dir, kParseFile);
  ParseFeaturiser featuriser;
  EXPECT_FALSE(featuriser.featurise(trees, kText, "english", *scheme));
  EXPECT_NE(featuriser.error().find("Cannot add the feature s"), std::string::npos)
      << featuriser.error();
  EXPECT_EQ(testing::fileBytes(path), bytes);
}

TEST(ParseFeaturiserTest, ASaveThatFailsIsReported) {
  TempDir dir;
  const std::string path = copyScheme(dir, "UDParse");
  auto scheme = EditableNetwork::open(path);
  // Removing the Schemes folder after opening keeps the scheme in memory but makes its save fail.
  // The error must start with the message and the path; rfind at position 0 tests for a prefix.
  fs::remove_all(dir / "Schemes");
  auto trees = readTrees(dir, kParseFile);
  ParseFeaturiser featuriser;
  EXPECT_FALSE(featuriser.featurise(trees, kText, "english", *scheme));
  EXPECT_EQ(featuriser.error().rfind("Cannot save the scheme " + path, 0), 0u)
      << featuriser.error();
  // A later success clears the error.
  TempDir other;
  auto known = EditableNetwork::open(copyScheme(other, "UDParse"));
  auto example = readTrees(other, kExampleParse);
  EXPECT_TRUE(featuriser.featurise(example, kExampleText, "english", *known));
  EXPECT_TRUE(featuriser.error().empty());
}

}  // namespace
}  // namespace lemvara
