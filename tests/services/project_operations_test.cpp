/*
 * Tests the project operations. fixSegmentBounds widens and merges sentence bounds so that no
 * coded segment crosses one. getSentenceBoundaries reads sentence.dat, whose records are two
 * little-endian 32-bit offsets each; when the project has sentence layers, the first one answers
 * instead, and otherwise the bounds are computed and the file is written. writeSentenceFile
 * refuses offsets above 32 bits. makeProjectArchive zips a project folder under its own name.
 */
#include "services/project_operations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/files.h"
#include "core/zip_archive.h"
#include "services/services_fixtures.h"
#include "store/codings.h"

namespace lemvara::testing {
namespace {

namespace fs = std::filesystem;

// Character offsets of a segment to add with addSegment, kept signed 64-bit as the test data gives
// them.
struct Span {
  std::int64_t start;
  std::int64_t end;
};

// The sentence file's bytes for the bounds: little-endian start and end per record.
std::string sentenceBytes(const std::vector<Bound>& bounds) {
  // Each record takes 8 bytes, so {0, 12} becomes 00 00 00 00 0C 00 00 00, lowest byte first.
  std::string bytes;
  for (const Bound& bound : bounds) {
    for (std::size_t value : {bound.start, bound.end}) {
      // The shifts 0, 8, 16 and 24 emit only the low 32 bits of each value.
      for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>(value >> shift));
    }
  }
  return bytes;
}

TEST(FixSegmentBounds, BoundsGrowAndMergeSoThatNoSegmentCrossesOne) {
  const std::vector<Bound> three = {{0, 10}, {11, 20}, {21, 30}};
  struct Case {
    const char* name;
    std::vector<Bound> bounds;
    std::vector<Span> segments;
    std::vector<Bound> expected;
  };
  // "segment in a gap" is {10, 11}, lying between the bounds {0, 10} and {11, 20}: the second
  // bound is pulled back to start at 10. "no bounds" turns the segments themselves into bounds.
  const Case cases[] = {
      {"segment across the first two", three, {{5, 15}}, {{0, 20}, {21, 30}}},
      {"segment after the last bound", three, {{5, 15}, {32, 40}}, {{0, 20}, {21, 30}, {32, 40}}},
      {"segment in a gap", three, {{10, 11}}, {{0, 10}, {10, 20}, {21, 30}}},
      {"segment over all", three, {{0, 30}}, {{0, 30}}},
      {"container and contained", three, {{0, 30}, {5, 15}}, {{0, 30}}},
      {"segment running past the last bound", {{0, 10}, {11, 20}}, {{15, 25}}, {{0, 10}, {11, 25}}},
      {"segments inside their bounds", three, {{1, 9}, {12, 19}}, three},
      {"no segments", three, {}, three},
      {"no bounds", {}, {{2, 5}, {8, 9}}, {{2, 5}, {8, 9}}},
  };
  ProjectWorld world;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing Manual.idx and building a new project makes each case start from an empty Manual
    // layer.
    fs::remove(world.idxPath("Manual"));
    auto project = world.project();
    std::string error;
    std::unique_ptr<Codings> codings = project->getCodings("sub", "a.txt", "Manual", error);
    ASSERT_NE(codings, nullptr) << error;
    ASSERT_TRUE(codings->expandCodings());
    for (const Span& span : c.segments) {
      ASSERT_TRUE(codings->addSegment(std::nullopt, span.start, span.end, {"clause"}, true, false));
    }
    // Bounds the segments already stay inside are returned unchanged, as the "segments inside
    // their bounds" case shows.
    EXPECT_EQ(fixSegmentBounds(c.bounds, *codings), c.expected);
  }
}

TEST(FixSegmentBounds, AStoreNotYetDecodedIsDecodedFirst) {
  ProjectWorld world;
  auto project = world.project();
  // The tab-separated addSeg line gives segment id 1, start 5, end 15 and feature clause, and goes
  // straight to the store without an expandCodings here.
  ASSERT_EQ(project->changeCodings("sub", "a.txt", "Manual",
                                   "addSeg\t1\t5\t15\tclause\t\t\t\tfalse\ttrue"),
            "Success");
  std::string error;
  std::unique_ptr<Codings> codings = project->getCodings("sub", "a.txt", "Manual", error);
  ASSERT_NE(codings, nullptr) << error;
  // The segment 5..15 crosses both bounds, so they merge into {0, 20}, which proves the stored
  // segment was decoded and seen.
  EXPECT_EQ(fixSegmentBounds({{0, 10}, {11, 20}}, *codings), (std::vector<Bound>{{0, 20}}));
}

TEST(SentenceBoundaries, TheFirstRequestWritesTheSentenceFileAndLaterOnesReadIt) {
  // The sentences are 0..12 "The cat sat.", 14..30 after the two spaces, and 32..48 after the
  // blank line.
  ProjectWorld world;  // "The cat sat.  Did the dog run?\n\nA new paragraph."
  const std::string path = world.dir / "proj/Annotations/sub/a.txt/sentence.dat";
  const std::vector<Bound> expected = {{0, 12}, {14, 30}, {32, 48}};
  std::string error;
  auto first = getSentenceBoundaries("sub", "a.txt", *world.project(), error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(*first, expected);
  // Three records of 8 bytes, 24 bytes in all.
  EXPECT_EQ(fileBytes(path), sentenceBytes(expected));
  // No temporary file beginning with sentence.dat.tmp is left behind after writing.
  EXPECT_FALSE(testing::existsWithPrefix(path + ".tmp"));

  // A later request takes the stored records as they are, whatever the text says.
  const std::vector<Bound> stored = {{1, 2}, {70000, 4294967295u}};
  writeBytes(path, sentenceBytes(stored));
  auto second = getSentenceBoundaries("sub", "a.txt", *world.project(), error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(*second, stored);
}

TEST(SentenceBoundaries, ADamagedSentenceFileFailsTheReading) {
  ProjectWorld world;
  const std::string path = world.dir / "proj/Annotations/sub/a.txt/sentence.dat";
  // 8 bytes plus 4 stray bytes make 12, which is not a multiple of 8.
  writeBytes(path, sentenceBytes({{0, 12}}) + "1234");
  std::string error;
  EXPECT_FALSE(getSentenceBoundaries("sub", "a.txt", *world.project(), error));
  EXPECT_NE(error.find("12 bytes are not a whole number of 8-byte records"), std::string::npos)
      << error;
  // A failed read neither truncates nor rewrites the file.
  EXPECT_EQ(fileBytes(path).size(), 12u);  // left as it was

  error.clear();
  EXPECT_FALSE(readSentenceFile(world.dir / "missing.dat", error));
  EXPECT_FALSE(error.empty());
}

TEST(SentenceBoundaries, RefusedNamesAndUnreadableTextsFailWithTheirReason) {
  ProjectWorld world;
  std::string error;
  // ".." as the subcorpus is refused, and the message quotes it.
  EXPECT_FALSE(getSentenceBoundaries("..", "a.txt", *world.project(), error));
  EXPECT_NE(error.find(".."), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(getSentenceBoundaries("sub", "missing.txt", *world.project(), error));
  EXPECT_FALSE(error.empty());
  // A text that cannot be read leaves no annotation folder behind.
  EXPECT_FALSE(fs::exists(world.dir / "proj/Annotations/sub/missing.txt"));
}

TEST(SentenceBoundaries, AnOffsetBeyondThirtyTwoBitsIsNotWritten) {
  TempDir dir;
  const std::string path = dir / "sentence.dat";
  // 4294967296 is 2^32, one past the 32-bit range; the throw comes before any file exists.
  EXPECT_THROW(writeSentenceFile(path, {{0, 5}, {6, 4294967296u}}), std::out_of_range);
  EXPECT_FALSE(fs::exists(path));
}

// A project whose first sentence layer is coded by hand, with a stray sentence file.
TEST(SentenceBoundaries, TheFirstSentenceLayerDecidesWhenTheProjectHasOne) {
  ProjectWorld world;
  // Manual is coded by hand, Spans is a sentence layer with no automatic segmentation, and Later
  // is an automatic sentence layer.
  writeFile(world.dir, "proj/proj.lv3",
            "<?xml version='1.0' encoding='utf-8'?>\n<project>\n" + layerXml("Manual") +
                layerXml("Spans", "sentence") + layerXml("Later", "sentence", "sentence") +
                "</project>");
  writeFile(world.dir, "proj/Schemes/Spans.xml", kClauseScheme);
  writeFile(world.dir, "proj/Schemes/Later.xml", kClauseScheme);
  // This stray file would give {0, 48} if it were read; the expected result shows it is ignored.
  writeBytes(world.dir / "proj/Annotations/sub/a.txt/sentence.dat", sentenceBytes({{0, 48}}));
  auto project = world.project();
  ASSERT_EQ(project->changeCodings("sub", "a.txt", "Spans",
                                   "addSeg\t1\t20\t30\tclause\t\t\t\tfalse\ttrue\n"
                                   "addSeg\t2\t0\t19\tclause\t\t\t\tfalse\tfalse\n"
                                   "addSeg\t3\t0\t8\tclause\t\t\t\tfalse\ttrue\n"),
            "Success");
  std::string error;
  auto bounds = getSentenceBoundaries("sub", "a.txt", *world.project(), error);
  ASSERT_TRUE(bounds) << error;
  // The Spans segments come back ordered by start, with the longer of two at the same start first:
  // sid 2, then sid 3, then sid 1.
  EXPECT_EQ(*bounds, (std::vector<Bound>{{0, 19}, {0, 8}, {20, 30}}));
  // Only the first sentence layer is consulted, so Later is never made.
  EXPECT_FALSE(fs::exists(world.idxPath("Later")));
}

TEST(SentenceBoundaries, ASentenceLayerIsMadeOnFirstUse) {
  ProjectWorld world;
  writeFile(world.dir, "proj/proj.lv3",
            "<?xml version='1.0' encoding='utf-8'?>\n<project>\n" +
                layerXml("Sentences", "sentence", "sentence") + "</project>");
  std::string error;
  auto bounds = getSentenceBoundaries("sub", "a.txt", *world.project(), error);
  ASSERT_TRUE(bounds) << error;
  EXPECT_EQ(*bounds, (std::vector<Bound>{{0, 12}, {14, 30}, {32, 48}}));
  // The bounds come from the Sentences layer, which is made and stored, so no sentence.dat is
  // written.
  EXPECT_TRUE(fs::exists(world.idxPath("Sentences")));
  EXPECT_FALSE(fs::exists(world.dir / "proj/Annotations/sub/a.txt/sentence.dat"));

  // A sentence layer whose store cannot be made fails the bounds.
  fs::remove(world.idxPath("Sentences"));
  fs::remove(world.dir / "proj/Schemes/Sentences.xml");
  // With an unreadable scheme the layer store cannot be made, and the failure reaches the caller.
  writeFile(world.dir, "proj/Schemes/Sentences.xml", "not a scheme");
  EXPECT_FALSE(getSentenceBoundaries("sub", "a.txt", *world.project(), error));
  EXPECT_FALSE(error.empty());
}

TEST(ProjectArchive, TheProjectFolderIsTheArchivesOnlyTopLevelFolder) {
  TempDir dir;
  writeFile(dir, "Demo/Demo.lv3", "<project/>");
  writeFile(dir, "Demo/Corpus/sub/a.txt", "A text.");
  // The lock file must not appear among the archive's entries.
  writeFile(dir, "Demo/.lemvara.lock", "");  // not project data: left out
  writeFile(dir, "Demo/Annotations/sub/a.txt/Manual.idx", std::string("\0\1\2\xff", 4));
  fs::create_directories(dir / "Demo/Results");
  writeFile(dir, "secret.txt", "outside");
  // A link to a file outside the project and a link to the parent folder are both left out of the
  // archive.
  fs::create_symlink(dir / "secret.txt", dir / "Demo/Corpus/sub/link.txt");
  fs::create_directory_symlink(dir.path(), dir / "Demo/Corpus/up");
  fs::create_directories(dir / "out");
  // An existing archive of the same name at the destination is replaced.
  writeFile(dir, "out/Demo.zip", "an older archive");

  // Given with a final "/", the folder still names the archive.
  EXPECT_EQ(makeProjectArchive(dir / "Demo/", dir / "out"), "Demo.zip");
  EXPECT_FALSE(testing::existsWithPrefix(dir / "out/Demo.zip.tmp"));
  EXPECT_FALSE(fs::exists(dir / "Demo.zip"));

  ZipReader zip = ZipReader::open(dir / "out/Demo.zip");
  std::map<std::string, std::string> entries;
  for (const ZipEntry& entry : zip.entries()) entries[entry.name] = zip.read(entry);
  // Folders appear as entries ending in "/" with no content, the empty Results folder included;
  // the binary bytes are kept as they are.
  const std::map<std::string, std::string> expected = {
      {"Demo/", ""},
      {"Demo/Annotations/", ""},
      {"Demo/Annotations/sub/", ""},
      {"Demo/Annotations/sub/a.txt/", ""},
      {"Demo/Annotations/sub/a.txt/Manual.idx", std::string("\0\1\2\xff", 4)},
      {"Demo/Corpus/", ""},
      {"Demo/Corpus/sub/", ""},
      {"Demo/Corpus/sub/a.txt", "A text."},
      {"Demo/Demo.lv3", "<project/>"},
      {"Demo/Results/", ""},
  };
  EXPECT_EQ(entries, expected);
}

TEST(ProjectArchive, AMissingFolderOrDestinationFailsAndLeavesNothing) {
  TempDir dir;
  EXPECT_THROW(makeProjectArchive(dir / "Nope", dir.path()), FileError);
  writeFile(dir, "Demo/Demo.lv3", "<project/>");
  // A missing destination throws and creates none of the missing folders.
  EXPECT_ANY_THROW(makeProjectArchive(dir / "Demo", dir / "no/such/folder"));
  EXPECT_FALSE(fs::exists(dir / "Nope.zip"));
  EXPECT_FALSE(fs::exists(dir / "no"));
}

}  // namespace
}  // namespace lemvara::testing
