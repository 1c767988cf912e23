// The tree maker's surgery, traversals, word lists and scheme-driven features.
#include "annotators/basic_sfl_tree_maker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "scheme/network.h"
#include "store/project_manager.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::TempDir;
using ::testing::UnorderedElementsAre;

// A tree maker with a fixed set of defaults, as a converter sets them.
class TestMaker : public BasicSFLTreeMaker {
 public:
  using BasicSFLTreeMaker::BasicSFLTreeMaker;
  using BasicSFLTreeMaker::setNetwork;
  // Each pair names a rank feature and the default features offered for it; addDefaultFeatures
  // reads them in list order.
  void setDefaults(std::vector<std::pair<std::string, std::vector<std::string>>> defaults) {
    defaultFeats_ = std::move(defaults);
  }
  // Counts initLanguage calls, so the test can see when language data is made again.
  int languagesMade = 0;

 protected:
  // Called when a language's data is first made. Each functdat entry is keyed by a child's role
  // and pairs a feature the child must carry (empty for none) with a feature to give the parent.
  void initLanguage(LangDat& data) override {
    ++languagesMade;
    data.functdat["Pred"].push_back({"", "clause"});
    data.functdat["Thing"].push_back({"plural-noun", "plural-group"});
  }
};

class TreeMakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeFile(dir_, "log/.keep", "");
    // The text is held as UTF-32, and 10 is the largest id in use, so nodes made later start at
    // 11. SetUp also makes the English data once.
    maker_.setup("english", std::make_shared<const std::u32string>(toU32(kText)), 10);
  }

  // top(0-13) [ a(0-3) [ w1(0-3) ], b(4-13) [ w2(4-8), w3(9-13) ] ]
  std::unique_ptr<Tree> makeTree() {
    // Tree arguments are id, start, end, category and an optional role. Offsets index kText: w2
    // 4-8 is " fed" and w3 9-13 is " the".
    auto top = std::make_unique<Tree>(1, 0, 13, "clause");
    Tree* a = top->addChild(std::make_unique<Tree>(2, 0, 3, "np", "nsubj"));
    a->addChild(std::make_unique<Tree>(3, 0, 3, "pron", "head"));
    Tree* b = top->addChild(std::make_unique<Tree>(4, 4, 13, "np", "obj"));
    b->addChild(std::make_unique<Tree>(5, 4, 8, "noun", "amod"));
    b->addChild(std::make_unique<Tree>(6, 9, 13, "noun", "head"));
    return top;
  }

  // The double space and the newline test whitespace handling: getTokenStripped over 0-13 gives
  // "She fed the".
  static constexpr const char* kText = "She  fed\n the cats";
  TempDir dir_;
  ProjectManager project_{dir_ / "proj/proj.lv3", dir_ / "app", dir_ / "data", dir_ / "log"};
  TestMaker maker_{project_};
};

TEST_F(TreeMakerTest, SwapParentMovesANodeAndFixesBothSpans) {
  auto top = makeTree();
  Tree* a = top->children[0].get();
  Tree* b = top->children[1].get();
  Tree* w2 = b->children[0].get();
  // Moving w2 (4-8) under a (0-3) widens a to 0-8 and shrinks b from 4-13 to 9-13, the span of w3,
  // its only child left.
  maker_.swapParent(*w2, *a);
  EXPECT_EQ(w2->parent, a);
  ASSERT_EQ(a->children.size(), 2u);
  EXPECT_EQ(a->children[1].get(), w2);
  EXPECT_EQ(a->end, 8) << "the new parent widens";
  EXPECT_EQ(b->start, 9) << "the old parent shrinks to its remaining children";

  // Moving the only child out leaves the old parent with its span, not an empty one.
  Tree* w3 = b->children[0].get();
  // b loses its last child here, yet keeps its 9-13 span instead of collapsing.
  maker_.swapParent(*w3, *a);
  EXPECT_TRUE(b->children.empty());
  EXPECT_EQ(b->start, 9);
  EXPECT_EQ(b->end, 13);
  EXPECT_EQ(a->end, 13);
}

TEST_F(TreeMakerTest, AddNodeWidensEveryAncestorAndTakesTheNextId) {
  auto top = makeTree();
  Tree* b = top->children[1].get();
  // Adds a 14-18 node ("cats") under w3, which widens w3, b and top to end at 18 in turn.
  Tree* added = maker_.addNode(14, 18, "noun", *b->children[1], std::string("dep"));
  EXPECT_EQ(added->id, 11) << "ids continue after the largest id given to setup";
  EXPECT_EQ(b->children[1]->end, 18);
  EXPECT_EQ(b->end, 18);
  EXPECT_EQ(top->end, 18);

  // Inserts a node between b and w2: it takes w2's span and role, holds w2 as its only child and
  // takes w2's place in b.
  Tree* above = maker_.addNodeAbove(*b->children[0], "complex");
  EXPECT_EQ(above->id, 12);
  EXPECT_EQ(above->role, "amod") << "the new node takes the node's role";
  EXPECT_EQ(above->start, 4);
  EXPECT_EQ(above->end, 8);
  ASSERT_EQ(above->children.size(), 1u);
  EXPECT_EQ(above->children[0]->id, 5);
  EXPECT_EQ(b->children[0].get(), above) << "children stay in order of start";
}

TEST_F(TreeMakerTest, TraversalsVisitTheChildrenTheNodeHadWhenItsVisitBegan) {
  auto top = makeTree();
  std::vector<std::int64_t> order;
  // Each word of b is moved to a as it is visited; the walk still visits both, once.
  BasicSFLTreeMaker::applytFunctToTree(
      [&](Tree& n) {
        order.push_back(n.id);
        if (n.parent != nullptr && n.parent->id == 4) maker_.swapParent(n, *top->children[0]);
      },
      *top);
  EXPECT_EQ(order, (std::vector<std::int64_t>{3, 2, 5, 6, 4, 1}));

  std::vector<std::int64_t> leaves;
  auto fresh = makeTree();
  BasicSFLTreeMaker::applytFunctToLeaves([&](Tree& n) { leaves.push_back(n.id); }, *fresh);
  EXPECT_EQ(leaves, (std::vector<std::int64_t>{3, 5, 6}));

  // A node taken out of the tree during the walk is still visited.
  std::vector<std::int64_t> visited;
  auto third = makeTree();
  BasicSFLTreeMaker::applytFunctToTree(
      [&](Tree& n) {
        visited.push_back(n.id);
        // While visiting 5, b's other child, 6, is removed; the walk still visits 6, and b is left
        // with one child.
        if (n.id == 5) maker_.removeNode(*n.parent->children[1]);
      },
      *third);
  EXPECT_EQ(visited, (std::vector<std::int64_t>{3, 2, 5, 6, 4, 1}));
  EXPECT_EQ(third->children[1]->children.size(), 1u);
}

TEST_F(TreeMakerTest, TokensAndNavigation) {
  auto top = makeTree();
  Tree* b = top->children[1].get();
  EXPECT_EQ(maker_.getToken(*b), " fed\n the");
  EXPECT_EQ(maker_.getTokenStripped(*top), "She fed the");
  // nextConstituent gives the following sibling, or null for a last child or for the root.
  EXPECT_EQ(BasicSFLTreeMaker::nextConstituent(*top->children[0]), b);
  EXPECT_EQ(BasicSFLTreeMaker::nextConstituent(*b), nullptr);
  EXPECT_EQ(BasicSFLTreeMaker::nextConstituent(*top), nullptr);
  EXPECT_EQ(BasicSFLTreeMaker::getRole(*top, "obj"), b);
  // Role lookup is case-sensitive: "Obj" does not match "obj".
  EXPECT_EQ(BasicSFLTreeMaker::getRole(*top, "Obj"), nullptr);
}

TEST_F(TreeMakerTest, WordListsGiveSensesAndMissingFilesAreLogged) {
  // Line forms: a word alone; a word, a tab and whitespace-separated features; a third
  // tab-separated field, which is not used; surrounding spaces, which are trimmed; a blank line.
  testing::writeFile(dir_, "app/Resources/Lexicons/english/ExtendedLexicons/verbs.txt",
                     "think\tcognitive\n  like\tplease-type  emotive \textra\n\nsay\n");
  EXPECT_TRUE(maker_.loadDict({"mental"}, "verbs.txt"));
  EXPECT_TRUE(maker_.loadDict({"verbal"}, "verbs.txt"));
  const auto& dict = maker_.lexDict();
  ASSERT_EQ(dict.count("like"), 1u);
  // A sense lists the features passed to loadDict first, then the file's features; so "like" gives
  // mental, please-type, emotive.
  EXPECT_EQ(dict.at("like").front(),
            (std::vector<std::string>{"mental", "please-type", "emotive"}));
  EXPECT_EQ(dict.at("say").front(), (std::vector<std::string>{"mental"}))
      << "a line without a tab gives the given features alone";
  // Two loads of the same file give "think" two senses, one from each load.
  EXPECT_EQ(dict.at("think").size(), 2u) << "every load adds a sense";
  EXPECT_TRUE(maker_.canHaveLexFeat("like", "emotive"));
  EXPECT_FALSE(maker_.canHaveLexFeat("like", "extra"));
  // loadDict2 returns only the set of headwords, with blank lines skipped.
  EXPECT_EQ(maker_.loadDict2("verbs.txt"), (std::set<std::string>{"think", "like", "say"}));

  // A missing file makes loadDict return false and loadDict2 return an empty set, and both log the
  // failure.
  EXPECT_FALSE(maker_.loadDict({"x"}, "missing.txt"));
  EXPECT_TRUE(maker_.loadDict2("missing.txt").empty());
  EXPECT_THAT(testing::fileBytes(dir_ / "log/LOG.txt"),
              ::testing::HasSubstr("Could not load dict: "));
}

// English data was made in SetUp; french is made once, and english is taken from the cache, so the
// count is 2.
TEST_F(TreeMakerTest, LanguageDataIsMadeOncePerLanguage) {
  EXPECT_EQ(maker_.languagesMade, 1);
  maker_.setLang("english");
  maker_.setLang("french");
  maker_.setLang("english");
  EXPECT_EQ(maker_.languagesMade, 2);
  EXPECT_EQ(maker_.currLangDat().lang, "english");
}

TEST_F(TreeMakerTest, ParentFeaturesFollowTheFunctionTable) {
  auto top = makeTree();
  Tree* b = top->children[1].get();
  b->children[1]->role = "Thing";
  b->children[1]->features = {"plural-noun"};
  b->children[0]->role = "PreMod";
  // Thing with plural-noun matches the initLanguage entry and gives b plural-group; PreMod gives
  // premodified-group, which comes from outside the test's table.
  maker_.recordParentFeatures(*b->children[1]);
  maker_.recordParentFeatures(*b->children[0]);
  EXPECT_EQ(b->features, (std::vector<std::string>{"plural-group", "premodified-group"}));
  b->children[1]->features.clear();
  b->features.clear();
  // Without plural-noun the Thing condition fails, and b gains nothing.
  maker_.recordParentFeatures(*b->children[1]);
  EXPECT_TRUE(b->features.empty()) << "a condition the child lacks adds nothing";
}

// Adds the SFL-Mood scheme; the maker keeps a raw pointer, and scheme_ owns it for the fixture's
// lifetime.
class TreeMakerSchemeTest : public TreeMakerTest {
 protected:
  void SetUp() override {
    TreeMakerTest::SetUp();
    std::string error;
    scheme_ = Network::load(std::string(LEMVARA_SOURCE_DIR) +
                                "/resources/Schemes/Internal/SFL-Mood.xml",
                            error);
    ASSERT_NE(scheme_, nullptr) << error;
    maker_.setNetwork(scheme_.get());
  }
  std::unique_ptr<Network> scheme_;
};

TEST_F(TreeMakerSchemeTest, FeaturePathsKeepOnlyWhatTheSchemeDefines) {
  // getFeaturesPath returns each known feature with all its ancestors in the scheme, and drops
  // names the scheme lacks.
  EXPECT_THAT(maker_.getFeaturesPath({"past-clause", "no-such-feature"}),
              UnorderedElementsAre("past-clause", "finite-clause", "clause", "grammatical-unit"));
  EXPECT_TRUE(maker_.getFeaturesPath({"no-such-feature", "another"}).empty());
  std::vector<std::string> names = {"past-clause", "clause", "grammatical-unit"};
  // Sorting follows scheme depth, from the top feature down to the most specific one.
  maker_.sortByScheme(names);
  EXPECT_EQ(names, (std::vector<std::string>{"grammatical-unit", "clause", "past-clause"}));
}

TEST_F(TreeMakerSchemeTest, DefaultsApplyWhereTheirSystemIsOpenAndStillFree) {
  // Clause defaults are listed before group defaults.
  maker_.setDefaults({{"clause", {"nonfinite-clause", "declarative-clause", "active-clause"}},
                      {"group", {"nominal-group"}}});
  Tree finite(1, 0, 1, "clause");
  finite.features = {"grammatical-unit", "clause", "finite-clause"};
  maker_.addDefaultFeatures(finite);
  // FINITENESS already chosen; MOOD-TYPE opened by finite-clause; VOICE by clause.
  EXPECT_EQ(finite.features,
            (std::vector<std::string>{"grammatical-unit", "clause", "finite-clause",
                                      "declarative-clause", "active-clause"}));

  Tree nonfinite(2, 0, 1, "clause");
  nonfinite.features = {"clause"};
  maker_.addDefaultFeatures(nonfinite);
  // nonfinite-clause is added; declarative-clause's system is not entered.
  EXPECT_EQ(nonfinite.features,
            (std::vector<std::string>{"clause", "nonfinite-clause", "active-clause"}));

  // Only the first rank the node carries counts.
  Tree both(3, 0, 1, "x");
  both.features = {"group", "clause"};
  maker_.addDefaultFeatures(both);
  EXPECT_EQ(both.features,
            (std::vector<std::string>{"group", "clause", "nonfinite-clause", "active-clause"}));

  Tree unknown(4, 0, 1, "clause");
  unknown.features = {"clause"};
  // An unknown default leaves the features unchanged and writes a warning to the log.
  maker_.applyDefault(unknown, "no-such-default");
  EXPECT_EQ(unknown.features, (std::vector<std::string>{"clause"}));
  EXPECT_THAT(testing::fileBytes(dir_ / "log/LOG.txt"),
              ::testing::HasSubstr("WARNING: No such feature in applyDefault: no-such-default"));
}

}  // namespace
}  // namespace lemvara
