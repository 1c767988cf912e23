/*
 * Tests SkippedDocuments, which gathers documents of two kinds, those left out and those counted
 * as having no tokens, and turns them into a note for the end of a result. The note is empty while
 * nothing is recorded. Otherwise it starts with an empty line and gives each kind one heading,
 * worded for one or several documents, with left-out documents first. Each path and reason is kept
 * on one line.
 */
#include "analysis/skipped_documents.h"

#include <gtest/gtest.h>

#include <string>

namespace lemvara {
namespace {

TEST(SkippedDocumentsTest, NothingSkippedAddsNothing) {
  SkippedDocuments skipped;
  EXPECT_TRUE(skipped.empty());
  EXPECT_EQ(skipped.note(), "");
  // clear() drops what was recorded before it, so the note is empty again afterwards.
  skipped.leaveOut("S/a.txt", "gone");
  skipped.clear();
  EXPECT_EQ(skipped.note(), "");
}

TEST(SkippedDocumentsTest, NoteFollowsAnEmptyLineWithOneHeadingPerKind) {
  struct Case {
    int leftOut;
    int withoutTokens;
    std::string note;
  };
  // The last case needs both headings: the left-out heading comes first, and only that first
  // heading follows the empty line.
  const Case cases[] = {
      {1, 0, "\n1 document could not be counted and was left out:\nS/l0.txt: why 0\n"},
      {2, 0,
       "\n2 documents could not be counted and were left out:\nS/l0.txt: why 0\n"
       "S/l1.txt: why 1\n"},
      {0, 1, "\n1 document could not be tagged and counts as having no tokens:\nS/t0.txt: why 0\n"},
      {1, 2,
       "\n1 document could not be counted and was left out:\nS/l0.txt: why 0\n"
       "2 documents could not be tagged and count as having no tokens:\nS/t0.txt: why 0\n"
       "S/t1.txt: why 1\n"},
  };
  for (const Case& c : cases) {
    SkippedDocuments skipped;
    // Interleaved: each kind keeps its own order.
    for (int i = 0; i < std::max(c.leftOut, c.withoutTokens); ++i) {
      const std::string n = std::to_string(i);
      if (i < c.withoutTokens) skipped.countWithoutTokens("S/t" + n + ".txt", "why " + n);
      if (i < c.leftOut) skipped.leaveOut("S/l" + n + ".txt", "why " + n);
    }
    EXPECT_EQ(skipped.note(), c.note) << c.leftOut << " " << c.withoutTokens;
  }
}

TEST(SkippedDocumentsTest, EveryDocumentStaysOnOneLine) {
  SkippedDocuments skipped;
  skipped.leaveOut("S/a.txt", "first\r\nsecond\tthird\rfourth");
  // The one-string form ends up as "S/b.txt: as the search gives it" with no separator added, so
  // the string already holds both the path and the reason.
  skipped.leaveOut({"S/b.txt: as the search\ngives it"});
  // An empty reason is written as "unknown reason".
  skipped.countWithoutTokens("S/c.txt", "");
  EXPECT_EQ(skipped.note(),
            "\n2 documents could not be counted and were left out:\n"
            "S/a.txt: first second third fourth\nS/b.txt: as the search gives it\n"
            "1 document could not be tagged and counts as having no tokens:\n"
            "S/c.txt: unknown reason\n");
}

}  // namespace
}  // namespace lemvara
