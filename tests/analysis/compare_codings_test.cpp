/*
 * Checks compareCodings, which reads one document's layer from a student project and from a
 * teacher project and returns either an HTML page pairing the two sides' segments or a one-line
 * refusal. SideProject builds each project on disk: a project file with one layer, a two-system
 * scheme, and the text incorporated into a subcorpus. Its code() then stores segments through
 * Codings. Both projects share one TempDir. Expected pages are built byte for byte from kHead and
 * the student()/teacher() block builders, so any change to the page's markup must be mirrored
 * there. getRelevantComment, which filters a teacher's comment by the student's features, is also
 * tested on its own.
 */
#include "analysis/compare_codings.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/codings.h"
#include "store/document.h"
#include "store/project_manager.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::TempDir;
using testing::writeFile;

// Offsets used throughout: "The cat sat." is 0–12, a space sits at 12, and "Did it sleep?" is
// 13–26, 26 characters in all.
constexpr const char* kText = "The cat sat. Did it sleep?";

// The root feature is `root`; FINITENESS (finite/nonfinite) enters from the root, and MOOD
// (declarative/interrogative) enters only from finite. Passing another root lets a test make the
// two networks start differently.
std::string moodScheme(const std::string& root) {
  return "<NETWORK>\n  <ROOT><FEATURE><NAME>" + root +
         "</NAME></FEATURE></ROOT>\n  <SYSTEMS>\n"
         "    <SYSTEM><NAME>FINITENESS</NAME><EC>" +
         root +
         "</EC><FEATURES>\n"
         "      <FEATURE><NAME>finite</NAME></FEATURE>\n"
         "      <FEATURE><NAME>nonfinite</NAME></FEATURE>\n"
         "    </FEATURES></SYSTEM>\n"
         "    <SYSTEM><NAME>MOOD</NAME><EC>finite</EC><FEATURES>\n"
         "      <FEATURE><NAME>declarative</NAME></FEATURE>\n"
         "      <FEATURE><NAME>interrogative</NAME></FEATURE>\n"
         "    </FEATURES></SYSTEM>\n  </SYSTEMS>\n</NETWORK>";
}

// One segment to store: a span with the end exclusive, features from the root down, and a comment
// that is set only when not empty.
struct Seg {
  std::int64_t start, end;
  std::vector<std::string> features;
  std::string comment;
};

// A project with the manual layer "Mood" (or `layer`) and one text sub1/text1.txt.
class SideProject {
 public:
  SideProject(const TempDir& dir, const std::string& name, const std::string& text,
              const std::string& layer = "Mood", const std::string& root = "clause",
              const std::string& subcorpus = "sub1")
      : dir_(dir), name_(name) {
    // The project file names one layer, and its scheme file is named after the layer and written
    // next.
    writeFile(dir, name + "/" + name + ".lv3",
              "<?xml version='1.0' encoding='utf-8'?>\n<project>\n  <layer version='3'>\n"
              "    <name>" +
                  layer +
                  "</name>\n    <segtype>segment</segtype>\n"
                  "    <segmentation>None</segmentation>\n    <autocode>None</autocode>\n"
                  "    <special>None</special>\n    <scheme>" +
                  layer + ".xml</scheme>\n  </layer>\n</project>");
    writeFile(dir, name + "/Schemes/" + layer + ".xml", moodScheme(root));
    // Creates the log directory before ProjectManager is given it.
    writeFile(dir, "log/.keep", "");
    project_ = std::make_unique<ProjectManager>(dir / (name + "/" + name + ".lv3"), dir / "app",
                                                dir / "data", dir / "log");
    // The text is written only once the manager exists and is then incorporated under the
    // subcorpus, which code() reuses.
    writeFile(dir, name + "/Corpus/" + subcorpus + "/text1.txt", text);
    project_->incorporateFile(subcorpus, "text1.txt");
    subcorpus_ = subcorpus;
  }

  // Opens the document's codings for `layer`, adds each Seg in order, puts any comment on the
  // returned id, and saves. An ASSERT failure returns from this helper, not the test, so later
  // segments are not stored.
  void code(const std::vector<Seg>& segments, const std::string& layer = "Mood") {
    Document doc(subcorpus_, "text1.txt", *project_);
    std::unique_ptr<Codings> store = doc.getCodings(layer, nullptr, true);
    ASSERT_TRUE(store && !store->error());
    for (const Seg& seg : segments) {
      std::optional<std::int64_t> sid =
          store->addSegment(std::nullopt, seg.start, seg.end, seg.features, true, false);
      ASSERT_TRUE(sid);
      if (!seg.comment.empty()) {
        ASSERT_TRUE(store->changeComment(*sid, seg.comment));
      }
    }
    ASSERT_TRUE(store->saveCodings()) << store->lastError();
  }

  ProjectManager& project() { return *project_; }

 private:
  const TempDir& dir_;
  std::string name_;
  std::string subcorpus_;
  std::unique_ptr<ProjectManager> project_;
};

// The red and green marks the page puts before a refusal and before a match; the tests look for
// them next to fixed sentences.
const std::string kCross = "<font style=' font-size: 22pt; color: red;' >&#10007;</font>";
const std::string kTick = "<font style=' font-size: 22pt; color: green;' >&#10003;</font>";

// The fixed start of every page for sub1/text1.txt on layer Mood, up to the first segment block.
const std::string kHead =
    "<html>\n  <head>\n    <meta http-equiv='content-type' content='text/html; charset=UTF-8'/>\n"
    " <style>\n"
    " body{background: #333;font-family:\"Nova "
    "Square\";font-size:16px;font-size:100%;line-height:1.1em}\n"
    "*,h1,h2,h3,h4,p,span,ul,ol,table{font-family:\"Nova Square\",arial,sans-serif; color:white;}\n"
    "div.table2{width:75%;padding:20px;overflow:hidden;padding-top:0;clear:both;padding-bottom:0px}"
    "\n"
    "div.table2 "
    "table{-webkit-border-radius:8px;-moz-border-radius:8px;border-radius:8px;-webkit-box-shadow:0 "
    "5px 15px rgba(0,0,0,0.5);-o-box-shadow:0 5px 15px rgba(0,0,0,0.5);-moz-box-shadow:0 5px 15px "
    "rgba(0,0,0,0.5);box-shadow:0 5px 15px rgba(0,0,0,0.5);background: "
    "green;border-collapse:separate;border-color:#555 #333 "
    "#202020;display:block;font-size:16px;margin-bottom:10px;margin-left:38px;table-layout:auto}\n"
    "div.table2 table tr{border:0; padding: 6 0}\n"
    "div.table2.teacher table {background-color: blue; margin-bottom: 40px;}\n"
    "div.table2.student table {background-color: green;}\n"
    "div.table2.teacher {margin-left: 100px;}\n"
    "div.table2.student {margin-left: 20px;}\n"
    "div.table2.teacher  td {padding-right: 10px;}\n"
    ".info {background: white;  text-align: left; width: 90%; padding-left: 10px; }\n"
    ".info * { color: black; vertical-align: middle; margin: 2px}\n"
    ".info ul {margin: 0; padding-top: 0}\n"
    "  </style>\n </head>\n  <body><h1>Comparison with Tutor's coding</h1>"
    "\n   <p><b>File:</b>: sub1/text1.txt\n"
    "\n   <p><b>Layer:</b>: Mood\n";

// A student block around `c`. Blocks come in pairs, a student block and then a teacher block, in
// the order of segment starts.
std::string student(const std::string& c) {
  return "\n<div class='table2 student'>\n  <table width=80%>\n    <tr><td align=center>Student"
         "<td class='info'><p>" +
         c + "\n  </p></table>\n</div>\n";
}
// The teacher block puts its content on the left and the label on the right, unlike the student
// block.
std::string teacher(const std::string& c) {
  return "\n<div class='table2 teacher'>\n  <table width=80%>\n    <tr><td class='info'><p>" + c +
         "</p><td style='text-align: right;'>Teacher\n  </table>\n</div>\n";
}

// dir_ is declared first so that it is built before, and destroyed after, the two projects that
// keep a reference to it.
class CompareCodingsTest : public ::testing::Test {
 protected:
  TempDir dir_;
  SideProject student_{dir_, "student", kText};
  SideProject teacher_{dir_, "teacher", kText};

  std::string compare() {
    return compareCodings(student_.project(), teacher_.project(), "sub1", "text1.txt", "Mood");
  }
};

// Both sides code alike. Each block underlines the segment within the whole text and lists the
// features after the root, joined by ": ". The summary gives 2 of 2 as 100.0%, and zero rows read
// " 0.0%".
TEST_F(CompareCodingsTest, IdenticalCodingsGiveTheWholePage) {
  const std::vector<Seg> segs = {{0, 12, {"clause", "finite", "declarative"}, ""},
                                 {13, 26, {"clause", "finite", "interrogative"}, ""}};
  student_.code(segs);
  teacher_.code(segs);
  const std::string expected =
      kHead +
      student(
          "<b>Segment</b>: ...<i><u>The cat sat.</u> Did it sleep?</i>...\n"
          "   <br><b>Features</b>: finite: declarative") +
      teacher("\n" + kTick + " Your coding matches the example!") +
      student(
          "<b>Segment</b>: ...<i>The cat sat. <u>Did it sleep?</u></i>...\n"
          "   <br><b>Features</b>: finite: interrogative") +
      teacher("\n" + kTick + " Your coding matches the example!") +
      "\n\n<h2>Summary</h2>\n<div class='table2 teacher'>\n  <table border width=80%>"
      "\n\n<tr><td class='info'><p>Segments identified by teacher:<td class='info'><p>2<td "
      "class='info'>"
      "\n\n<tr><td class='info'><p>Segments identified by student:<td class='info'><p>2<td "
      "class='info'>"
      "\n\n<tr><td class='info'><p>Student segments that match teacher's:<td  class='info'><p>2<td "
      " class='info'><p>100.0%"
      "\n\n<tr><td class='info'><p>Teacher segments not identified by student:<td  "
      "class='info'><p>0<td  class='info'><p> 0.0%"
      "\n\n<tr><td class='info'><p>Student segments not identified by teacher:<td  "
      "class='info'><p>0<td  class='info'><p> 0.0%"
      "\n\n<tr><td class='info'><p>Correctly identified segments but coded differently:<td  "
      "class='info'><p>0<td  class='info'><p> 0.0%"
      "\n</table></div>\n</body></html>";
  EXPECT_EQ(compare(), expected);
}

// Blocks follow start order. Student 0–7 has no teacher segment at its start. Teacher 4–12 has no
// student one, so its comment keeps only the text after if-not-identified. At 13–26 the two sides
// agree on finite and differ in MOOD.
TEST_F(CompareCodingsTest, DifferentCodingAndUnmatchedSegmentsOnBothSides) {
  // Student: "The cat" unmatched, "Did it sleep?" coded differently.
  student_.code({{0, 7, {"clause", "finite"}, "my guess"},
                 {13, 26, {"clause", "finite", "declarative"}, ""}});
  // Teacher: "cat sat." unmatched, "Did it sleep?" interrogative.
  teacher_.code({{4, 12, {"clause", "nonfinite"}, "if-not-identified Look again."},
                 {13, 26, {"clause", "finite", "interrogative"}, ""}});
  // The teacher's own segment block has no indent before its Features line, while the student's
  // has three spaces. With two segments on each side, each count of 1 shows as 50.0%.
  const std::string expected =
      kHead +
      student(
          "<b>Segment</b>: ...<i><u>The cat</u> sat. Did it sleep?</i>...\n"
          "   <br><b>Features</b>: finite\n   <br><b>Comment</b>: my guess") +
      teacher(kCross + " Teacher did not identify this segment") +
      student(kCross + " Student did not identify this segment") +
      teacher(
          "<b>Segment</b>: ...<i>The <u>cat sat.</u> Did it sleep?</i>...\n"
          "<br><b>Features</b>: nonfinite\n   <br><b>Comment</b>: Look again.") +
      student(
          "<b>Segment</b>: ...<i>The cat sat. <u>Did it sleep?</u></i>...\n"
          "   <br><b>Features</b>: finite: declarative") +
      teacher("<b>Coded the same</b>: finite<br>\n " + kCross +
              "<b>Coded differently</b>: \n<ul>\n <li><i>You</i>: declarative\n"
              " <li><i>Teacher</i>: interrogative\n</ul>") +
      "\n\n<h2>Summary</h2>\n<div class='table2 teacher'>\n  <table border width=80%>"
      "\n\n<tr><td class='info'><p>Segments identified by teacher:<td class='info'><p>2<td "
      "class='info'>"
      "\n\n<tr><td class='info'><p>Segments identified by student:<td class='info'><p>2<td "
      "class='info'>"
      "\n\n<tr><td class='info'><p>Student segments that match teacher's:<td  class='info'><p>0<td "
      " class='info'><p> 0.0%"
      "\n\n<tr><td class='info'><p>Teacher segments not identified by student:<td  "
      "class='info'><p>1<td  class='info'><p>50.0%"
      "\n\n<tr><td class='info'><p>Student segments not identified by teacher:<td  "
      "class='info'><p>1<td  class='info'><p>50.0%"
      "\n\n<tr><td class='info'><p>Correctly identified segments but coded differently:<td  "
      "class='info'><p>1<td  class='info'><p>50.0%"
      "\n</table></div>\n</body></html>";
  EXPECT_EQ(compare(), expected);
}

// Student 0–12 includes the full stop and teacher 0–11 stops before it. Once the trailing
// punctuation is dropped the ends agree, so the page reports neither a segmentation difference nor
// an unmatched segment.
TEST_F(CompareCodingsTest, TrailingPunctuationIsTrimmedBeforeEndsAreCompared) {
  student_.code({{0, 12, {"clause", "finite"}, ""}});  // "The cat sat."
  teacher_.code({{0, 11, {"clause", "finite"}, ""}});  // "The cat sat"
  const std::string page = compare();
  EXPECT_NE(page.find(kTick + " Your coding matches the example!"), std::string::npos);
  EXPECT_EQ(page.find("Segmentation difference"), std::string::npos);
  EXPECT_EQ(page.find("did not identify"), std::string::npos);
}

// Student 0–12 and 0–7 face teacher 0–7. The longer student segment is reported as unmatched
// rather than paired with a segmentation difference, and the next one pairs exactly.
TEST_F(CompareCodingsTest, OverlongStudentSegmentIsLeftUnmatchedWhenTheNextFitsTheTeacher) {
  // In store order the longer of two segments at one start comes first.
  student_.code({{0, 12, {"clause", "finite"}, ""}, {0, 7, {"clause", "nonfinite"}, ""}});
  teacher_.code({{0, 7, {"clause", "nonfinite"}, ""}});
  const std::string page = compare();
  const std::string unmatched =
      student(
          "<b>Segment</b>: ...<i><u>The cat sat.</u> Did it sleep?</i>...\n"
          "   <br><b>Features</b>: finite") +
      teacher(kCross + " Teacher did not identify this segment");
  const std::string matched = student(
                                  "<b>Segment</b>: ...<i><u>The cat</u> sat. Did it sleep?</i>...\n"
                                  "   <br><b>Features</b>: nonfinite") +
                              teacher("\n" + kTick + " Your coding matches the example!");
  // The two pairs must be the very first blocks after kHead.
  EXPECT_EQ(page.substr(kHead.size(), unmatched.size() + matched.size()), unmatched + matched);
}

// Same start and features but ends 7 and 12: the teacher block underlines the teacher's own span
// under "Segmentation difference" and still ticks the coding.
TEST_F(CompareCodingsTest, SegmentationDifferenceIsReportedForUnequalEnds) {
  student_.code({{0, 7, {"clause", "finite"}, ""}});
  teacher_.code({{0, 12, {"clause", "finite"}, ""}});
  const std::string page = compare();
  EXPECT_NE(page.find(teacher("\n" + kCross + "<b>Segmentation difference</b>: " +
                              "...<i><u>The cat sat.</u> Did it sleep?</i>...\n<br>\n \n" + kTick +
                              " Your coding matches the example!")),
            std::string::npos);
}

// Checks that differences in spacing are still compared, while a difference in a word makes the
// comparison refuse.
TEST(CompareCodingsTexts, SpacingDifferencesAreComparedAndWordDifferencesRefused) {
  TempDir dir;
  SideProject mine(dir, "student", kText);
  // The blank line and double space in the tutor's text move "Did  it sleep?" to 14–28, yet it
  // still pairs with the student's 13–26.
  SideProject tutor(dir, "teacher", "The cat sat.\n\nDid  it sleep?");
  mine.code({{13, 26, {"clause", "finite", "interrogative"}, ""}});
  tutor.code({{14, 28, {"clause", "finite", "interrogative"}, ""}});
  const std::string page =
      compareCodings(mine.project(), tutor.project(), "sub1", "text1.txt", "Mood");
  // The snippets come from each side's own text; the pair still matches.
  EXPECT_NE(page.find(student("<b>Segment</b>: ...<i>The cat sat. <u>Did it sleep?</u></i>...\n"
                              "   <br><b>Features</b>: finite: interrogative") +
                      teacher("\n" + kTick + " Your coding matches the example!")),
            std::string::npos);

  // "dog" for "cat" keeps the length, so only the wording differs, and the whole comparison is
  // refused.
  TempDir other;
  SideProject mine2(other, "student", kText);
  SideProject tutor2(other, "teacher", "The dog sat. Did it sleep?");
  mine2.code({{0, 12, {"clause", "finite"}, ""}});
  tutor2.code({{0, 12, {"clause", "finite"}, ""}});
  EXPECT_EQ(compareCodings(mine2.project(), tutor2.project(), "sub1", "text1.txt", "Mood"),
            "Sorry, text files are different, can't match.");
}

// Each block builds fresh projects to meet one failure at a time: a layer missing in the teacher
// project, a document missing from it, a teacher with no segments, a student with no segments, and
// networks with different roots.
TEST(CompareCodingsFailures, EachFailureGivesItsMessage) {
  const std::vector<Seg> coded = {{0, 12, {"clause", "finite"}, ""}};
  {
    TempDir dir;
    SideProject mine(dir, "student", kText);
    SideProject tutor(dir, "teacher", kText, "Other");
    mine.code(coded);
    EXPECT_EQ(compareCodings(mine.project(), tutor.project(), "sub1", "text1.txt", "Mood"),
              "Sorry, no layer of same name in that project.");
  }
  {
    TempDir dir;
    SideProject mine(dir, "student", kText);
    SideProject tutor(dir, "teacher", kText);
    mine.code(coded);
    EXPECT_EQ(compareCodings(mine.project(), tutor.project(), "sub1", "text2.txt", "Mood"),
              "Sorry, no document with same name in that project.");
    // The same projects with the existing document fail only because the teacher stored nothing.
    EXPECT_EQ(compareCodings(mine.project(), tutor.project(), "sub1", "text1.txt", "Mood"),
              "Sorry: No annotations for file/layer in other project.");
  }
  {
    TempDir dir;
    SideProject mine(dir, "student", kText);
    SideProject tutor(dir, "teacher", kText);
    tutor.code(coded);
    EXPECT_EQ(compareCodings(mine.project(), tutor.project(), "sub1", "text1.txt", "Mood"),
              "Sorry: No annotations in the current file for this layer..");
  }
  {
    TempDir dir;
    SideProject mine(dir, "student", kText);
    // The teacher's network starts at group, so the teacher's segment carries group as its root
    // feature.
    SideProject tutor(dir, "teacher", kText, "Mood", "group");
    mine.code(coded);
    tutor.code({{0, 12, {"group", "finite"}, ""}});
    EXPECT_EQ(compareCodings(mine.project(), tutor.project(), "sub1", "text1.txt", "Mood"),
              "Sorry: Networks don't start with same feature.");
  }
}

// The teacher's text is stored under answers rather than sub1, yet it is found and paired. The
// page still names the student's sub1/text1.txt.
TEST(CompareCodingsDocuments, TeacherDocumentIsFoundInAnotherSubcorpus) {
  TempDir dir;
  SideProject mine(dir, "student", kText);
  SideProject tutor(dir, "teacher", kText, "Mood", "clause", "answers");
  mine.code({{0, 12, {"clause", "finite"}, ""}});
  tutor.code({{0, 12, {"clause", "finite"}, ""}});
  const std::string page =
      compareCodings(mine.project(), tutor.project(), "sub1", "text1.txt", "Mood");
  EXPECT_NE(page.find("<p><b>File:</b>: sub1/text1.txt\n"), std::string::npos);
  EXPECT_NE(page.find(kTick + " Your coding matches the example!"), std::string::npos);
}

// Three lines: one kept only when the student coded declarative, one kept only when the student
// did not identify the segment, and one always kept.
constexpr const char* kComment =
    "if-coded-as declarative: Good.\nif-not-identified You missed this.\nNote the irony.";

// The teacher codes 0–12 as declarative with kComment. A student segment with only the root clause
// gets the same text as no segment at all. In the no-segment case the student codes 13–26 instead,
// so the student side still has annotations and is not refused.
TEST_F(CompareCodingsTest, TeacherCommentIsFilteredByWhatTheStudentDid) {
  struct Case {
    std::vector<std::string> studentFeatures;  // empty: no student segment
    std::string shown;
  };
  const Case cases[] = {
      {{"clause", "finite", "declarative"}, "Good.\nNote the irony."},
      {{"clause", "finite", "interrogative"}, "Note the irony."},
      {{"clause"}, "You missed this.\nNote the irony."},
      {{}, "You missed this.\nNote the irony."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    SideProject mine(dir, "student", kText);
    SideProject tutor(dir, "teacher", kText);
    if (c.studentFeatures.empty()) {
      mine.code({{13, 26, {"clause"}, ""}});
    } else {
      mine.code({{0, 12, c.studentFeatures, ""}});
    }
    tutor.code({{0, 12, {"clause", "finite", "declarative"}, kComment}});
    const std::string page =
        compareCodings(mine.project(), tutor.project(), "sub1", "text1.txt", "Mood");
    // Anchored at the block's closing markup, so the comment must end exactly with the expected
    // lines.
    EXPECT_NE(page.find("\n   <br><b>Comment</b>: " + c.shown + "</p><td"), std::string::npos)
        << c.shown;
  }
}

// if-coded-as keeps its text only when the named feature is among the student's features; the
// colon is optional, and white space is collapsed and trimmed. if-not-identified keeps its text
// only when the feature list is empty. Lines with neither prefix are kept as they are, joined by
// newlines.
TEST(RelevantComment, KeepsLinesByTheStudentsFeatures) {
  struct Case {
    std::string comment;
    std::vector<std::string> features;
    std::string expected;
  };
  const Case cases[] = {
      {"if-coded-as  positive :  Well   done. ", {"positive"}, "Well done."},
      {"if-coded-as positive Well done.", {"positive"}, "Well done."},
      {"if-coded-as positive:", {"positive"}, ""},
      {"if-coded-as positive", {"positive"}, ""},
      {"if-coded-as negative: No.", {"positive"}, ""},
      {"if-coded-as positive: Yes.", {}, ""},
      {"if-not-identified Missed.", {"positive"}, ""},
      {"if-not-identified Missed.\nplain", {}, "Missed.\nplain"},
      {"first\nsecond", {}, "first\nsecond"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getRelevantComment(c.comment, c.features), c.expected) << c.comment;
  }
}

}  // namespace
}  // namespace lemvara
