#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/coding_changes.h"
#include "services/extended_project.h"
#include "services/services_fixtures.h"
#include "store/codings.h"

namespace lemvara {
namespace {

using testing::fileBytes;
using testing::ProjectWorld;

class ChangeCodingsTest : public ::testing::Test {
 protected:
  std::string change(const std::string& changes) {
    return world.project()->changeCodings("sub", "a.txt", "Manual", changes);
  }
  // The stored store, read anew and expanded.
  std::unique_ptr<Codings> stored() {
    std::string error;
    auto codings = world.project()->getCodings("sub", "a.txt", "Manual", error);
    EXPECT_NE(codings, nullptr) << error;
    EXPECT_FALSE(codings->error());
    codings->expandCodings();
    return codings;
  }
  // Segments 3 (0..12, role "Clause") and 5 (13..30) as a starting point.
  void seed() {
    ASSERT_EQ(change("addSeg\t3\t0\t12\tclause;declarative\tClause\t\t\tfalse\ttrue\n"
                     "addSeg\t5\t13\t30\tclause\t\t\t\tfalse\ttrue\n"),
              "Success");
  }

  ProjectWorld world;
};

TEST_F(ChangeCodingsTest, AddSegWithEverything) {
  seed();
  ASSERT_EQ(change("addSeg\t12\t0\t42\tclause;declarative\tSubject\t3\tnot%20sure+at+all\t"
                   "lemma=be&note=x=y\ttrue"),
            "Success");
  auto codings = stored();
  const Segment* s = codings->getSegment(12);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->start, 0);
  EXPECT_EQ(s->end, 42);
  EXPECT_TRUE(s->active);
  EXPECT_TRUE(s->hasFeature("clause"));
  EXPECT_TRUE(s->hasFeature("declarative"));
  EXPECT_EQ(s->comment, "not sure at all");
  ASSERT_NE(s->getField("lemma"), nullptr);
  EXPECT_EQ(*s->getField("lemma"), "be");
  ASSERT_NE(s->getField("note"), nullptr);
  EXPECT_EQ(*s->getField("note"), "x=y");
  EXPECT_EQ(s->parent, 3);
  EXPECT_EQ(s->role, "Subject");
}

TEST_F(ChangeCodingsTest, AddSegKeepsSpanAndSetsParentOnlyWithRole) {
  seed();
  // Span over white space is kept as sent; a parent without a role is not set.
  ASSERT_EQ(change("addSeg\t7\t12\t16\tclause\t\t3\t\tfalse\tfalse"), "Success");
  auto codings = stored();
  const Segment* s = codings->getSegment(7);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->start, 12);  // "  Di": not trimmed
  EXPECT_EQ(s->end, 16);
  EXPECT_FALSE(s->active);
  EXPECT_FALSE(s->parent);
  EXPECT_FALSE(s->role);
  EXPECT_FALSE(s->comment);
  EXPECT_TRUE(s->fields().empty());
}

TEST_F(ChangeCodingsTest, EachOperationChangesTheStoredSegment) {
  seed();
  ASSERT_EQ(change("changeRole\t5\tObject\n"
                   "changeParent\t5\t3\n"
                   "changeField\t5\tlemma\trun\n"
                   "changeComment\t5\tkept%20as+sent\n"
                   "addFeature\t5\tinterrogative\n"
                   "changeExtent\t5\t14\tleft\n"
                   "changeExtent\t5\t29\tright\n"
                   "changeFeatures\t3\tclause;negative\n"
                   "   \n"
                   "\n"),
            "Success");
  auto codings = stored();
  const Segment* five = codings->getSegment(5);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five->role, "Object");
  EXPECT_EQ(five->parent, 3);  // and the role stayed
  EXPECT_EQ(*five->getField("lemma"), "run");
  EXPECT_EQ(five->comment, "kept%20as+sent");
  EXPECT_TRUE(five->hasFeature("interrogative"));
  EXPECT_EQ(five->start, 14);
  EXPECT_EQ(five->end, 29);
  const Segment* three = codings->getSegment(3);
  EXPECT_TRUE(three->hasFeature("negative"));
  EXPECT_FALSE(three->hasFeature("declarative"));

  ASSERT_EQ(change("delSeg\t5"), "Success");
  EXPECT_EQ(stored()->getSegment(5), nullptr);
  EXPECT_NE(stored()->getSegment(3), nullptr);
}

TEST_F(ChangeCodingsTest, AFailingLineLeavesTheStoreUntouched) {
  seed();
  const std::string before = fileBytes(world.idxPath("Manual"));
  struct Case {
    std::string changes;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"changeRole\t3\tX\nchangeParent\t99\t3\nchangeRole\t5\tY", "no segment 99"},
           {"addSeg\t8\t0\t4\tclause\t\t\t\tfalse\ttrue\nchangeExtent\t3\tten\tleft",
            "not a number"},
           {"changeRole\t3\tX\nchangeField\t3\tlemma", "needs 3 fields"},
           {"addSeg\t3\t0\t4\tclause\t\t\t\tfalse\ttrue", "already exists"},
           {"addSeg\t9\t0\t4\tclause\t\t\t\tlemma\ttrue", "has no '='"},
           {"addSeg\t70000\t0\t4\tclause\t\t\t\tfalse\ttrue", "outside 1 to 65535"},
           {"changeRole\tx\tY", "not a number"},
           {"delSeg", "needs 1 fields"},
           // Spans the text cannot hold (it has 48 characters).
           {"addSeg\t8\t20\t10\tclause\t\t\t\tfalse\ttrue",
            "addSeg: segment 8 would end (at 10) before it starts (at 20)"},
           {"addSeg\t8\t40\t49\tclause\t\t\t\tfalse\ttrue",
            "addSeg: segment 8 would end at 49, beyond the end of the text (48 characters)"},
           {"addSeg\t8\t60\t70\tclause\t\t\t\tfalse\ttrue", "beyond the end of the text"},
           {"changeExtent\t5\t31\tleft", "segment 5 would end (at 30) before it starts (at 31)"},
           {"changeExtent\t5\t12\tright", "segment 5 would end (at 12) before it starts (at 13)"},
           {"changeExtent\t5\t100\tright", "segment 5 would end at 100, beyond the end"},
       }) {
    const std::string reply = change(c.changes);
    EXPECT_EQ(reply.rfind("Error: change coding failed", 0), 0u) << reply;
    EXPECT_NE(reply.find(c.reason), std::string::npos) << reply;
    EXPECT_EQ(fileBytes(world.idxPath("Manual")), before) << c.changes;
  }
}

TEST_F(ChangeCodingsTest, UnknownOperationsAreLoggedAndSkipped) {
  seed();
  EXPECT_EQ(change("frobnicate\t3\tx\nchangeRole\t3\tTheme"), "Success");
  EXPECT_NE(world.log().find("- Codings op not handled: frobnicate"), std::string::npos);
  EXPECT_EQ(stored()->getSegment(3)->role, "Theme");
}

TEST_F(ChangeCodingsTest, StoresThatCannotBeOpenedAreReported) {
  auto project = world.project();
  const std::string refused = "Error: Porblem in changeCodings: could not open codings for: ";
  EXPECT_EQ(project->changeCodings("sub", "a.txt", "NoSuchLayer", "delSeg\t1"),
            refused + "sub/a.txt layer: NoSuchLayer");
  EXPECT_EQ(project->changeCodings("..", "a.txt", "Manual", "delSeg\t1"),
            refused + "../a.txt layer: Manual");
  // An automatic layer whose annotator is not there: nothing is written.
  EXPECT_EQ(project->changeCodings("sub", "a.txt", "Tags", "delSeg\t1"),
            refused + "sub/a.txt layer: Tags");
  EXPECT_FALSE(std::filesystem::exists(world.idxPath("Tags")));
}

TEST(ChangeText, LinesAndFields) {
  EXPECT_EQ(parseChangeText("a\t1\t\tx\r\n  \n\t\nb\t2\n"),
            (std::vector<std::vector<std::string>>{{"a", "1", "", "x"}, {"b", "2"}}));
  EXPECT_TRUE(parseChangeText("").empty());
}

}  // namespace
}  // namespace lemvara
