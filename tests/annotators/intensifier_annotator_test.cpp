// The intensifier annotator on hand-made Mood trees, with dictionaries written into a
// temporary application folder, and the shipped English dictionary against its scheme.
#include "annotators/intensifier_annotator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/files.h"
#include "scheme/network.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::TempDir;

// The path is relative to the application folder passed to the annotator, with one file per
// language.
std::string dictionaryPath(const std::string& language) {
  return "Resources/Lexicons/" + language + "/Intensifiers.txt";
}

// Each line holds a word, a tab, its type and optional further tab-separated fields, such as
// "postposed" for "enough". The tests only look at the type.
const char* const kDictionary =
    "very\thigh\n"
    "enough\tat-expectation\tpostposed\n"
    "more\tincreasing\n";

// Unlike the event tests' helper, this one sets no lemma: the intensifier annotator reads the word
// from the text.
std::unique_ptr<Tree> makeNode(std::int64_t id, std::int64_t start, std::int64_t end,
                               std::string pos, std::optional<std::string> role,
                               std::vector<std::string> features = {}) {
  auto node = std::make_unique<Tree>(id, start, end, std::move(pos), std::move(role));
  node->features = std::move(features);
  return node;
}

// "It is <premod> <head>.": a clause whose Complement is a group of the modifier (as
// given) and a head word.
struct Group {
  // The annotator takes the premodifier's characters from this text, so node spans must index into
  // it.
  std::u32string text;
  std::vector<std::unique_ptr<Tree>> trees;
};

// For "very", the text is "It is very big." (15 code points). The premodifier spans 6..10, the
// head 11..14, the group 6..14 and the period 14..15.
Group makeGroup(const std::string& premod, const std::string& pos, const std::string& role,
                const std::string& groupFeature, const std::string& headRole = "Head") {
  Group g;
  g.text = toU32("It is " + premod + " big.");
  // Offsets are counted in UTF-32 code points, so a non-ASCII dictionary word still gets the right
  // span.
  const auto premodEnd = static_cast<std::int64_t>(6 + toU32(premod).size());
  const std::int64_t end = static_cast<std::int64_t>(g.text.size());
  auto clause = makeNode(7, 0, end, "clause", std::nullopt, {"clause"});
  clause->addChild(makeNode(1, 0, 2, "np", "Subj", {"group", "nominal-group"}));
  clause->addChild(makeNode(2, 3, 5, "verb:ind:sing:3:pres:fin", "Pred", {"word", "verb"}));
  Tree* group =
      clause->addChild(makeNode(6, 6, end - 1, "adjp", "Complement", {"group", groupFeature}));
  group->addChild(makeNode(3, 6, premodEnd, pos, role, {"word", "adverb"}));
  group->addChild(makeNode(4, premodEnd + 1, end - 1, "adj:pos", headRole, {"word", "adjective"}));
  clause->addChild(makeNode(5, end - 1, end, "punct", "Punct", {"punctuation", "period"}));
  g.trees.push_back(std::move(clause));
  return g;
}

struct PremodCase {
  const char* premod;
  const char* pos;
  const char* role;
  const char* groupFeature;
  const char* headRole;
  std::vector<std::string> features;  // empty: no record
  const char* logged;                 // the log line, or nullptr
};

// Prints the fields that tell the cases apart, so failures name the failing case.
void PrintTo(const PremodCase& c, std::ostream* out) {
  *out << c.premod << " " << c.pos << " " << c.role << " " << c.groupFeature;
}

class IntensifierCaseTest : public ::testing::TestWithParam<PremodCase> {};

// Each case writes the dictionary into its own temporary application folder. The callback collects
// every log line the annotator emits.
TEST_P(IntensifierCaseTest, CodesListedPremodifiersOfAdjectivalAndAdverbialGroups) {
  const PremodCase& c = GetParam();
  TempDir app;
  testing::writeFile(app, dictionaryPath("english"), kDictionary);
  std::vector<std::string> log;
  IntensifierAnnotator annotator(app.path(), [&log](const std::string& l) { log.push_back(l); });
  Group g = makeGroup(c.premod, c.pos, c.role, c.groupFeature, c.headRole);

  auto records = annotator.annotate(g.trees, g.text, "english");
  if (c.features.empty()) {
    EXPECT_TRUE(records.empty());
  } else {
    ASSERT_EQ(records.size(), 1u);
    // Every coded record starts at the premodifier's offset 6, and its end must cut out exactly
    // the premodifier's text.
    EXPECT_EQ(records[0].start, 6);
    EXPECT_EQ(toUtf8(g.text.substr(6, records[0].end - 6)), c.premod);
    EXPECT_EQ(records[0].features, c.features);
  }
  // Known words log nothing. An unknown premodifier logs one line with the word in lower case.
  EXPECT_EQ(log, c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{});
}

using Features = std::vector<std::string>;

// A record needs all of these: a part of speech whose class before any colon is "adv", the role
// PreMod, an adjectival or adverbial group, and a head with the role Head. Lookup ignores case
// ("Very", "Truly"). An unknown word is only logged when every other test passes, as the final
// nominal-group case shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntensifierCaseTest,
    ::testing::Values(
        PremodCase{"very", "adv", "PreMod", "adjectival-group", "Head",
                   Features{"intensifiers", "scaled", "high"}, nullptr},
        PremodCase{"Very", "adv", "PreMod", "adjectival-group", "Head",
                   Features{"intensifiers", "scaled", "high"}, nullptr},
        PremodCase{"enough", "adv", "PreMod", "adverbial-group", "Head",
                   Features{"intensifiers", "relative", "at-expectation"}, nullptr},
        // UD labels carry values after the word class.
        PremodCase{"more", "adv:cmp", "PreMod", "adjectival-group", "Head",
                   Features{"intensifiers", "comparative", "increasing"}, nullptr},
        PremodCase{"truly", "adv", "PreMod", "adjectival-group", "Head", Features{},
                   "UNKNOWN PREMOD truly"},
        PremodCase{"Truly", "adv", "PreMod", "adverbial-group", "Head", Features{},
                   "UNKNOWN PREMOD truly"},
        // Every other test failing: neither a record nor a log line.
        PremodCase{"very", "adverb", "PreMod", "adjectival-group", "Head", Features{}, nullptr},
        PremodCase{"very", "adj:pos", "PreMod", "adjectival-group", "Head", Features{}, nullptr},
        PremodCase{"very", "adv", "Adjunct", "adjectival-group", "Head", Features{}, nullptr},
        PremodCase{"very", "adv", "PreMod", "nominal-group", "Head", Features{}, nullptr},
        PremodCase{"very", "adv", "PreMod", "adjectival-group", "Thing", Features{}, nullptr},
        PremodCase{"truly", "adv", "PreMod", "nominal-group", "Head", Features{}, nullptr}));

// The group holds a single adverb, so there is nothing for it to intensify. Whether its role is
// Head or PreMod, and though "very" is in the dictionary, no record and no log line result.
TEST(IntensifierAnnotatorTest, ALoneAdverbHeadingItsGroupIsNoIntensifier) {
  TempDir app;
  testing::writeFile(app, dictionaryPath("english"), kDictionary);
  std::vector<std::string> log;
  IntensifierAnnotator annotator(app.path(), [&log](const std::string& l) { log.push_back(l); });
  // Both roles share one annotator; SCOPED_TRACE tells which role failed.
  for (const char* role : {"Head", "PreMod"}) {
    SCOPED_TRACE(role);
    const std::u32string text = U"Go very.";
    std::vector<std::unique_ptr<Tree>> trees;
    trees.push_back(makeNode(5, 0, 8, "clause", std::nullopt, {"clause"}));
    trees[0]->addChild(makeNode(1, 0, 2, "verb:imp:fin", "Pred", {"word", "verb"}));
    Tree* group =
        trees[0]->addChild(makeNode(4, 3, 7, "advp", "Adjunct", {"group", "adverbial-group"}));
    group->addChild(makeNode(2, 3, 7, "adv", role, {"word", "adverb"}));
    EXPECT_TRUE(annotator.annotate(trees, text, "english").empty());
  }
  EXPECT_TRUE(log.empty());
}

// Two trees in one text must each give a record, at offsets within the joined text.
TEST(IntensifierAnnotatorTest, RecordsFollowTheWordsOfEveryTree) {
  TempDir app;
  testing::writeFile(app, dictionaryPath("english"), kDictionary);
  IntensifierAnnotator annotator(app.path());
  Group first = makeGroup("very", "adv", "PreMod", "adjectival-group");
  Group second = makeGroup("enough", "adv", "PreMod", "adverbial-group");
  // The second sentence follows the first in one text.
  const auto offset = static_cast<std::int64_t>(first.text.size()) + 1;
  // This is a depth-first walk with an explicit stack that shifts every node of the second tree,
  // not only its root.
  std::vector<Tree*> stack = {second.trees[0].get()};
  while (!stack.empty()) {
    Tree* node = stack.back();
    stack.pop_back();
    node->start += offset;
    node->end += offset;
    for (auto& child : node->children) stack.push_back(child.get());
  }
  std::vector<std::unique_ptr<Tree>> trees;
  trees.push_back(std::move(first.trees[0]));
  trees.push_back(std::move(second.trees[0]));
  const std::u32string text = first.text + U" " + second.text;

  std::vector<std::string> words;
  // features.back() is the type, the last of the three coded names.
  for (const SegmentItem& item : annotator.annotate(trees, text, "english"))
    words.push_back(toUtf8(text.substr(item.start, item.end - item.start)) + ":" +
                    item.features.back());
  // Records come in tree order, and each one's span picks out the right word in the joined text.
  EXPECT_EQ(words, (std::vector<std::string>{"very:high", "enough:at-expectation"}));
}

TEST(IntensifierAnnotatorTest, GroupsOfTheTypes) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"complete", "scaled"},
                                                                  {"high", "scaled"},
                                                                  {"medium", "scaled"},
                                                                  {"partial", "scaled"},
                                                                  {"above-expectation", "relative"},
                                                                  {"at-expectation", "relative"},
                                                                  {"below-expectation", "relative"},
                                                                  {"increasing", "comparative"},
                                                                  {"decreasing", "comparative"},
                                                                  {"anything", "comparative"}};
  // The last case shows that a type outside the scaled and relative lists, such as "anything",
  // falls into comparative.
  for (const auto& [type, group] : cases) EXPECT_EQ(IntensifierAnnotator::groupOf(type), group);
}

// The expected map shows the rules. CR and trailing spaces are trimmed, and blank or
// whitespace-only lines are skipped. Words are lower-cased ("Quite"). A line without a tab
// ("notype") or with an empty type field ("emptytype") is dropped. A later line for a word
// replaces an earlier one ("very" ends as complete), and non-ASCII words such as "très" are kept.
TEST(IntensifierAnnotatorTest, DictionaryLinesAreRightTrimmedAndSplitAtTabs) {
  const std::string utf8 =
      "very\thigh\r\n"
      "\n"
      "   \t \n"
      "Quite\tmedium\textra \n"
      "notype\n"
      "emptytype\t\thigh\n"
      "très\thigh\n"
      "very\tcomplete\n";
  const IntensifierDictionary expected = {
      {"very", {"complete"}},
      {"quite", {"medium", "extra"}},
      {"très", {"high"}},
  };
  EXPECT_EQ(IntensifierAnnotator::parseDictionary(utf8), expected);
  // The same file with a UTF-8 mark, and as UTF-16LE with its mark.
  EXPECT_EQ(IntensifierAnnotator::parseDictionary("\xEF\xBB\xBF" + utf8), expected);
  // The FF FE mark makes the bytes be decoded as UTF-16LE, giving the same dictionary.
  EXPECT_EQ(IntensifierAnnotator::parseDictionary("\xFF\xFE" + encode(utf8, "UTF-16LE")), expected);
}

// Each language's dictionary is loaded the first time it is asked for and then cached in the
// annotator.
TEST(IntensifierAnnotatorTest, DictionariesAreReadOncePerLanguage) {
  TempDir app;
  testing::writeFile(app, dictionaryPath("english"), kDictionary);
  testing::writeFile(app, dictionaryPath("french"),
                     "\xFF\xFE" + encode("très\thigh\n", "UTF-16LE"));
  IntensifierAnnotator annotator(app.path());
  EXPECT_EQ(annotator.dictionary("english").size(), 3u);
  // "French" finds the file under "french", so the language name's case does not matter.
  EXPECT_EQ(annotator.dictionary("French").at("très"), std::vector<std::string>{"high"});
  // A missing file gives an empty dictionary, and that empty result is cached too, as the later
  // check on "german" shows.
  EXPECT_TRUE(annotator.dictionary("german").empty());  // no file

  // Kept for the life of the annotator: later changes to the files are not seen.
  testing::writeFile(app, dictionaryPath("english"), "very\tcomplete\n");
  testing::writeFile(app, dictionaryPath("german"), "sehr\thigh\n");
  EXPECT_EQ(annotator.dictionary("english").at("very"), std::vector<std::string>{"high"});
  EXPECT_TRUE(annotator.dictionary("german").empty());
  // A new annotator has no cache, so it reads both files as they are now.
  IntensifierAnnotator fresh(app.path());
  EXPECT_EQ(fresh.dictionary("english").at("very"), std::vector<std::string>{"complete"});
  EXPECT_EQ(fresh.dictionary("german").size(), 1u);
}

// With no dictionary file, every premodifier is unknown, so nothing is coded and each one is
// logged.
TEST(IntensifierAnnotatorTest, WithoutADictionaryEveryPremodifierIsUnknown) {
  TempDir app;
  std::vector<std::string> log;
  IntensifierAnnotator annotator(app.path(), [&log](const std::string& l) { log.push_back(l); });
  Group g = makeGroup("very", "adv", "PreMod", "adjectival-group");
  EXPECT_TRUE(annotator.annotate(g.trees, g.text, "english").empty());
  EXPECT_EQ(log, std::vector<std::string>{"UNKNOWN PREMOD very"});
}

// Every word of the shipped English dictionary, as a pre-modifier, is coded with names
// that the "intensifiers" layer's scheme defines, under the group its type belongs to.
TEST(IntensifierAnnotatorTest, TheShippedDictionaryFitsTheIntensifierScheme) {
  // LEMVARA_SOURCE_DIR is a macro naming the source tree, so the shipped resources are read in
  // place.
  const std::string source = LEMVARA_SOURCE_DIR;
  const IntensifierDictionary shipped = IntensifierAnnotator::parseDictionary(
      readBytes(source + "/resources/Lexicons/english/Intensifiers.txt"));
  // Without this check an empty parse would let the loop below pass without testing anything.
  ASSERT_FALSE(shipped.empty());
  auto scheme = Network::open(source + "/resources/Schemes/Internal/Intensifiers.xml");

  TempDir app;
  // The shipped file is copied into a temporary application folder so the annotator loads it by
  // its usual relative path.
  testing::writeFile(app, dictionaryPath("english"),
                     readBytes(source + "/resources/Lexicons/english/Intensifiers.txt"));
  IntensifierAnnotator annotator(app.path());
  std::set<std::string> types;
  for (const auto& [word, tags] : shipped) {
    SCOPED_TRACE(word);
    Group g = makeGroup(word, "adv", "PreMod", "adjectival-group");
    auto records = annotator.annotate(g.trees, g.text, "english");
    ASSERT_EQ(records.size(), 1u);
    const std::vector<std::string>& features = records[0].features;
    // The three names are the layer's root name, the group and the type.
    ASSERT_EQ(features.size(), 3u);
    for (const std::string& name : features) EXPECT_NE(scheme->getFeature(name), nullptr) << name;
    // The type lies in the system of its group.
    const Feature* type = scheme->getFeature(features[2]);
    ASSERT_NE(type, nullptr);
    // The type's parent feature in the scheme must be the group that groupOf gave for it.
    EXPECT_EQ(type->superFeature()->name, features[1]);
    // tags.front() is the type. The final check requires all nine types to occur in the shipped
    // file.
    types.insert(tags.front());
  }
  EXPECT_EQ(types, (std::set<std::string>{"complete", "high", "medium", "partial",
                                          "above-expectation", "at-expectation",
                                          "below-expectation", "increasing", "decreasing"}));
}

}  // namespace
}  // namespace lemvara
