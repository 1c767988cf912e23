// The segment operations of a decoded store: ordering, deletion and what is selected
// next, trimming, containment, identifiers and the change flags.
#include <gtest/gtest.h>

#include "store/codings.h"
#include "store/codings_test_util.h"

namespace lemvara {
namespace {

using testing::CodingsWorld;
using Ids = std::vector<std::int64_t>;

// Character offsets of a segment, read as the half-open range [start, end), as in the containment
// test's notation.
struct Span {
  std::int64_t start, end;
};

// A store holding the spans in the order given, numbered 1, 2, 3 ... and not trimmed.
std::unique_ptr<Codings> storeWith(CodingsWorld& world, const std::vector<Span>& spans) {
  auto codings = world.open(world.scheme());
  // Segments can only be added once the store is expanded, so a failure here makes every later
  // check meaningless.
  EXPECT_TRUE(codings->expandCodings());
  for (const Span& s : spans) codings->addSegment(std::nullopt, s.start, s.end, {"a"}, true, false);
  return codings;
}

TEST(CodingsOperationsTest, NewSegmentsArePlacedBeforeTheFirstTheyPrecede) {
  struct Case {
    const char* what;
    std::vector<Span> spans;
    Ids order;
  };
  // Segments sort by start, and a longer span goes before a shorter one with the same start. In
  // "container before contained", 2 [0,9) comes first, then 3 [1,4), then 1 [2,3). Identical spans
  // stay in the order they were added.
  const Case cases[] = {
      {"text order", {{10, 15}, {0, 5}, {5, 8}}, {2, 3, 1}},
      {"same start, later end goes first", {{4, 7}, {4, 12}}, {2, 1}},
      {"container before contained", {{2, 3}, {0, 9}, {1, 4}}, {2, 3, 1}},
      {"identical spans keep their arrival order", {{3, 6}, {3, 6}, {3, 6}}, {1, 2, 3}},
      {"appended when it precedes nothing", {{0, 9}, {0, 5}, {6, 9}}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    // A fresh world per case gives each store its own folder, so identifiers start again at 1.
    CodingsWorld world;
    auto codings = storeWith(world, c.spans);
    EXPECT_EQ(codings->segmentIds(), c.order) << c.what;
  }
}

TEST(CodingsOperationsTest, AddingNumbersFromTheSmallestFreeIdentifierAndRefusesUsedOnes) {
  CodingsWorld world;
  auto codings = storeWith(world, {{0, 3}, {4, 7}, {8, 11}});
  // Adding marks no text block for saving.
  EXPECT_FALSE(codings->roledatChanged() || codings->fielddatChanged() ||
               codings->commentsChanged());
  // Deleting 2 frees the lowest identifier, so the next one given out is 2. Once it is reused, 1,
  // 2 and 3 are all taken and the next is 4.
  ASSERT_TRUE(codings->deleteSegment(2));
  EXPECT_EQ(codings->genSegID(), 2);
  EXPECT_EQ(codings->addSegment(std::nullopt, 12, 15, {"b"}), 2);
  EXPECT_EQ(codings->genSegID(), 4);

  // An explicit identifier that is in use is refused, and the return value is empty.
  EXPECT_FALSE(codings->addSegment(3, 0, 1, {"b"}));
  EXPECT_NE(codings->lastError().find("already exists"), std::string::npos);
  EXPECT_EQ(codings->getSegment(3)->start, 8);  // the first segment 3 is untouched
  EXPECT_EQ(codings->segmentIds().size(), 3u);
}

TEST(CodingsOperationsTest, DeletingSelectsTheSegmentNowInItsPlace) {
  struct Case {
    const char* what;
    int segments;
    std::int64_t deleted;
    std::optional<std::int64_t> selected;
  };
  // The result is the identifier now at the deleted segment's position. If the last segment was
  // deleted, it is the one before it. If nothing is left, or the identifier was never there, the
  // result is empty.
  const Case cases[] = {
      {"first of three", 3, 1, 2},
      {"middle of three", 3, 2, 3},
      {"last selects the one before", 3, 3, 2},
      {"only segment selects nothing", 1, 1, std::nullopt},
      {"unknown identifier", 3, 9, std::nullopt},
      {"identifier zero", 3, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    CodingsWorld world;
    std::vector<Span> spans;
    // The spans are [0,3), [4,7), [8,11). They do not overlap and are in text order, so an
    // identifier equals its position plus one.
    for (int i = 0; i < c.segments; ++i) spans.push_back({i * 4, i * 4 + 3});
    auto codings = storeWith(world, spans);
    EXPECT_EQ(codings->deleteSegment(c.deleted), c.selected) << c.what;
  }
  // An unknown identifier leaves the list and the flags as they were, and only writes an error
  // line to the project log.
  CodingsWorld world;
  auto codings = storeWith(world, {{0, 3}});
  codings->deleteSegment(9);
  EXPECT_EQ(codings->segmentIds(), Ids{1});
  EXPECT_FALSE(codings->fielddatChanged());
  EXPECT_NE(world.log().find("ERROR: sid not in list: /9/"), std::string::npos);
}

TEST(CodingsOperationsTest, DeletingHandsChildrenToTheGrandparentAndMarksEveryBlock) {
  CodingsWorld world;
  // Tree built below: 1 [0,20) holds 2 (Clause) and 5 (Adjunct), and 2 holds 3 (Subj) and 4
  // (Pred).
  auto codings = storeWith(world, {{0, 20}, {0, 10}, {0, 4}, {5, 9}, {12, 18}});
  ASSERT_TRUE(codings->changeParent(2, 1, "Clause"));
  ASSERT_TRUE(codings->changeParent(3, 2, "Subj"));
  ASSERT_TRUE(codings->changeParent(4, 2, "Pred"));
  ASSERT_TRUE(codings->changeParent(5, 1, "Adjunct"));
  // Saving here keeps the setup's changes apart from the deletion, whose flags are checked below.
  ASSERT_TRUE(codings->saveCodings());

  // With order 1 2 3 4 5, removing 2 puts 3 in its place. Its children 3 and 4 move up to 1, and 3
  // keeps its role.
  EXPECT_EQ(codings->deleteSegment(2), 3);
  EXPECT_EQ(codings->getSegment(3)->parent, 1);
  EXPECT_EQ(codings->getSegment(3)->role, "Subj");
  EXPECT_EQ(codings->getSegment(4)->parent, 1);
  EXPECT_EQ(codings->getSegment(5)->parent, 1);
  EXPECT_TRUE(codings->roledatChanged() && codings->fielddatChanged() &&
              codings->commentsChanged());

  // The order is now 1 3 4 5, so 3 takes the first place.
  EXPECT_EQ(codings->deleteSegment(1), 3);  // the top one: its children lose their parent
  EXPECT_FALSE(codings->getSegment(3)->parent);
  EXPECT_EQ(codings->segmentIds(), (Ids{3, 4, 5}));
}

TEST(CodingsOperationsTest, TrimmingMovesPastWhiteSpaceOnly) {
  struct Case {
    const char* what;
    std::string text;
    Span given;
    Span trimmed;
    bool changed;
  };
  // "both sides": two leading spaces, then "word" at [2,6), then space, tab, newline. A span that
  // is all white space or empty is left as it is and reports no change. In "é  ü ", é is 0, the
  // spaces are 1 and 2, and ü is 3, so [1,5) trims to [3,4) because the text is held as code
  // points.
  const Case cases[] = {
      {"both sides", "  word \t\n", {0, 9}, {2, 6}, true},
      {"already tight", "a word", {2, 6}, {2, 6}, false},
      {"only white space", "a   b", {1, 4}, {1, 4}, false},
      {"empty span", "abc", {1, 1}, {1, 1}, false},
      {"non-breaking and ideographic spaces", "\u00a0x\u3000", {0, 3}, {1, 2}, true},
      {"offsets counted in characters", "é  ü ", {1, 5}, {3, 4}, true},
  };
  for (const Case& c : cases) {
    CodingsWorld world;
    world.text = c.text;
    auto codings = world.open(world.scheme());
    ASSERT_TRUE(codings->expandCodings());
    // A standalone segment that is not in the store; trimSegment narrows it in place and returns
    // whether it moved.
    Segment segment;
    segment.start = c.given.start;
    segment.end = c.given.end;
    EXPECT_EQ(codings->trimSegment(segment), c.changed) << c.what;
    EXPECT_EQ(segment.start, c.trimmed.start) << c.what;
    EXPECT_EQ(segment.end, c.trimmed.end) << c.what;
  }
}

TEST(CodingsOperationsTest, AddingTrimsUnlessToldNot) {
  CodingsWorld world;
  world.text = "  one  ";
  auto codings = world.open(world.scheme());
  ASSERT_TRUE(codings->expandCodings());
  // The default trims to "one" at [2,5). The untrimmed copy starts earlier at 0, so it sorts
  // first.
  codings->addSegment(std::nullopt, 0, 7, {"a"});
  codings->addSegment(std::nullopt, 0, 7, {"a"}, true, false);
  EXPECT_EQ(codings->getSegment(1)->getText(), "one");
  EXPECT_EQ(codings->getSegment(2)->getText(), "  one  ");
  EXPECT_EQ(codings->segmentIds(), (Ids{2, 1}));
}

TEST(CodingsOperationsTest, ContainmentGivesEachSegmentTheNearestContainerBeforeIt) {
  CodingsWorld world;
  // 1 [0,20) holds 2 [0,10) and 5 [12,18); 2 holds 3 [0,4) and 4 [5,9); 6 and 7 share a
  // span, so the earlier one holds the later; 8 [25,30) stands alone.
  auto codings =
      storeWith(world, {{0, 20}, {0, 10}, {0, 4}, {5, 9}, {12, 18}, {21, 24}, {21, 24}, {25, 30}});
  // Containment is recomputed from the spans. Segment 8 lies outside [0,20), so its stale parent 1
  // is removed.
  codings->getSegment(8)->parent = 1;  // a stale parent is replaced
  codings->ensureContainmentCalculated();
  const std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> expected = {
      {1, std::nullopt}, {2, 1}, {3, 2},           {4, 2}, {5, 1},
      {6, std::nullopt}, {7, 6}, {8, std::nullopt}};
  for (const auto& [sid, parent] : expected) {
    EXPECT_EQ(codings->getSegment(sid)->parent, parent) << "segment " << sid;
  }
  EXPECT_TRUE(codings->containmentCalculated());
}

TEST(CodingsOperationsTest, ContainmentKeepsTheParentsOfAStoreWithRoles) {
  CodingsWorld world;
  {
    auto codings = storeWith(world, {{0, 20}, {0, 10}});
    ASSERT_TRUE(codings->changeRole(2, "Subj"));
    ASSERT_TRUE(codings->saveCodings());
  }
  auto codings = world.open(world.scheme());
  ASSERT_TRUE(codings->expandCodings());
  codings->ensureContainmentCalculated();
  // Once a role has been saved, containment does not give 2 a parent, even though [0,10) lies
  // inside [0,20).
  EXPECT_FALSE(codings->getSegment(2)->parent);
}

TEST(CodingsOperationsTest, EachChangeSetsItsOwnFlag) {
  struct Case {
    const char* what;
    // A plain function pointer, which the captureless lambdas below convert to.
    bool (*change)(Codings&);
    bool roles, fields, comments;
  };
  // Comments and fields each have their own flag. Role and parent changes share the role flag, and
  // features and ignoring set none.
  const Case cases[] = {
      {"comment", [](Codings& c) { return c.changeComment(1, "x"); }, false, false, true},
      {"field", [](Codings& c) { return c.setField(1, "lemma", "x"); }, false, true, false},
      {"role", [](Codings& c) { return c.changeRole(1, "Subj"); }, true, false, false},
      {"parent", [](Codings& c) { return c.changeParent(1, 2, "Subj"); }, true, false, false},
      {"feature", [](Codings& c) { return c.addFeature(1, "b"); }, false, false, false},
      {"ignore", [](Codings& c) { return c.ignoreSegment(1); }, false, false, false},
  };
  for (const Case& c : cases) {
    CodingsWorld world;
    // Two segments, so changeParent(1, 2, ...) names an existing parent.
    auto codings = storeWith(world, {{0, 3}, {4, 7}});
    ASSERT_TRUE(c.change(*codings)) << c.what;
    EXPECT_EQ(codings->roledatChanged(), c.roles) << c.what;
    EXPECT_EQ(codings->fielddatChanged(), c.fields) << c.what;
    EXPECT_EQ(codings->commentsChanged(), c.comments) << c.what;
  }
}

TEST(CodingsOperationsTest, OperationsOnUnknownSegmentsOrUnstorableTextFail) {
  CodingsWorld world;
  auto codings = storeWith(world, {{0, 3}});
  EXPECT_FALSE(codings->changeRole(5, "Subj"));
  EXPECT_NE(codings->lastError().find("No segment 5"), std::string::npos);
  EXPECT_FALSE(codings->changeParent(5, 1, ""));
  EXPECT_FALSE(codings->setField(5, "lemma", "x"));
  EXPECT_FALSE(codings->changeComment(5, "x"));
  EXPECT_FALSE(codings->addFeature(5, "b"));
  EXPECT_FALSE(codings->ignoreSegment(5));
  EXPECT_FALSE(codings->unignoreSegment(5));

  // A tab in a field name, or a newline in a value or role, is refused. The checks after this
  // confirm nothing was stored partly.
  EXPECT_FALSE(codings->setField(1, "a\tb", "x"));
  EXPECT_FALSE(codings->setField(1, "lemma", "two\nlines"));
  EXPECT_FALSE(codings->changeRole(1, "Su\nbj"));
  EXPECT_TRUE(codings->getSegment(1)->fields().empty());
  EXPECT_FALSE(codings->getSegment(1)->role);
}

TEST(CodingsOperationsTest, IgnoringKeepsEverythingAndUnignoringRestores) {
  CodingsWorld world;
  auto codings = storeWith(world, {{0, 3}});
  ASSERT_TRUE(codings->addFeature(1, "b"));
  // Adding a feature the segment already has keeps a single copy.
  ASSERT_TRUE(codings->addFeature(1, "b"));
  EXPECT_EQ(codings->getSegment(1)->features, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(codings->ignoreSegment(1));
  ASSERT_TRUE(codings->saveCodings());
  auto again = world.open(world.scheme());
  ASSERT_TRUE(again->expandCodings());
  EXPECT_FALSE(again->getSegment(1)->active);
  // After saving and reloading, the segment is still inactive, its features are kept, and the root
  // feature now comes first.
  EXPECT_EQ(again->getSegment(1)->features, (std::vector<std::string>{"root", "a", "b"}));
  ASSERT_TRUE(again->unignoreSegment(1));
  EXPECT_TRUE(again->getSegment(1)->active);
}

TEST(CodingsOperationsTest, SortingFeaturesFollowsTheSchemeWithUnknownNamesLast) {
  CodingsWorld world;
  auto codings = storeWith(world, {{0, 3}});
  Segment& segment = *codings->getSegment(1);
  segment.features = {"zz", "c", "root", "yy", "a"};
  segment.sortFeatures();
  // The root comes first, then the scheme's features in scheme order (a before c), then names the
  // scheme does not know, in the order they already had (zz before yy).
  EXPECT_EQ(segment.features, (std::vector<std::string>{"root", "a", "c", "zz", "yy"}));
}

}  // namespace
}  // namespace lemvara
