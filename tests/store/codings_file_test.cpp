// The store file: hand-made files read correctly, stores saved by the project read back
// identically, and saving refuses what the file cannot hold.
#include <gtest/gtest.h>

#include <filesystem>

#include "store/codings.h"
#include "store/codings_test_util.h"

namespace lemvara {
namespace {

using testing::CodingsWorld;
using testing::fileBytes;
using testing::record;
using testing::storeFile;
using testing::existsWithPrefix;
using testing::writeFile;

using Names = std::vector<std::string>;

// Returns "root" followed by f1 to f(count-1), which makes count names in all; numbered(65) needs
// two 64-bit words per bitmap.
std::string numbered(int count) {
  std::string names = "root";
  for (int i = 1; i < count; ++i) names += ";f" + std::to_string(i);
  return names;
}

TEST(CodingsFileTest, ReadsTheDocumentedRecordExample) {
  CodingsWorld world;
  // W = 1; identifier 1, no parent, span 0 to 42, active, the first two features.
  const std::string example("\x01\0\0\0\0\0\0\0\x2a\0\0\0\x04\0\0\0\x03\0\0\0\0\0\0\0", 24);
  // The arguments are one bitmap word per record and three stored names.
  writeFile(world.dir, "Annotations/sub/a.txt/L.idx", storeFile(1, "root;a;b", example));

  auto codings = world.open(world.scheme());
  ASSERT_FALSE(codings->error()) << *codings->error();
  ASSERT_TRUE(codings->expandCodings());
  auto segments = codings->getSegments();
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0]->sid, 1);
  EXPECT_FALSE(segments[0]->parent);
  EXPECT_EQ(segments[0]->start, 0);
  EXPECT_EQ(segments[0]->end, 42);
  EXPECT_TRUE(segments[0]->active);
  EXPECT_EQ(segments[0]->features, (Names{"root", "a"}));
  // features() lists every stored name, including "b", which no segment uses.
  EXPECT_EQ(codings->features(), (Names{"root", "a", "b"}));
}

// A store of 65 names (two words per bitmap) written byte by byte: three segments (one
// ignored), a repeated identifier, and text blocks with every case of their lines.
std::string handMadeStore() {
  std::string records = record(1, 0, 0, 24, 4, {1, 8}) +  // bits 64 and 3
                        record(2, 1, 4, 7, 5, {0, 2}) +   // bit 1, has a comment
                        record(3, 1, 8, 11, 1, {0, 4}) +  // bit 2, ignored, has a comment
                        record(2, 0, 30, 40, 4, {0, 1});  // repeated identifier
  // The fields block tests its edge cases: identifier 9 has no segment, "badline" has no tabs, and
  // identifier 0 holds document-level values such as completeness.
  std::string fields =
      "1\tsub corpus\tx\n2\tlemma\tcat\n9\tlemma\tghost\nbadline\n0\tdoc_completeness\tdone";
  // Only the first tab on a role line splits identifier from role, so "Obj\twith tab" keeps its
  // tab; the line with no tab is skipped on reading but kept in the file.
  std::string roles = "2\tSubj\n3\tObj\twith tab\nno tab here";
  // "%NL" decodes to a newline wherever it appears, even with spaces around it.
  std::string comments = "2\tfirst%NLsecond\n3\tliteral %NL here";
  return storeFile(2, numbered(65), records, fields, roles, comments);
}

TEST(CodingsFileTest, FullDecodingOfAHandMadeStore) {
  CodingsWorld world;
  writeFile(world.dir, "Annotations/sub/a.txt/L.idx", handMadeStore());
  auto codings = world.open(world.scheme());
  ASSERT_FALSE(codings->error()) << *codings->error();
  // 65 names need a second word, since one word holds bits 0 to 63.
  EXPECT_EQ(codings->intsNeeded(), 2u);
  ASSERT_TRUE(codings->expandCodings());

  // The repeated identifier 2 does not make a second segment, and identifiers keep the order of
  // their first records.
  ASSERT_EQ(codings->segmentIds(), (std::vector<std::int64_t>{1, 2, 3}));
  const Segment& whole = *codings->getSegment(1);
  // Bit n names the nth stored name, so bits 3 and 64 read as f3 and f64.
  EXPECT_EQ(whole.features, (Names{"root", "f3", "f64"}));
  // The stored name "sub corpus" reads back as "sub_corpus".
  EXPECT_EQ(whole.fields(),
            (std::vector<std::pair<std::string, std::string>>{{"sub_corpus", "x"}}));

  const Segment& cat = *codings->getSegment(2);
  EXPECT_EQ(cat.start, 4);  // the first record of identifier 2 wins
  EXPECT_EQ(cat.end, 7);
  EXPECT_EQ(cat.parent, 1);
  EXPECT_EQ(cat.features, (Names{"root", "f1"}));
  EXPECT_EQ(cat.role, "Subj");
  EXPECT_EQ(cat.comment, "first\nsecond");
  ASSERT_NE(cat.getField("lemma"), nullptr);
  EXPECT_EQ(*cat.getField("lemma"), "cat");
  // getText cuts the world's text at the segment's offsets 4 to 7.
  EXPECT_EQ(cat.getText(), "cat");

  const Segment& ignored = *codings->getSegment(3);
  // Full decoding keeps the ignored segment, marked inactive.
  EXPECT_FALSE(ignored.active);
  EXPECT_TRUE(ignored.hasComment);
  EXPECT_EQ(ignored.features, (Names{"root", "f2"}));
  EXPECT_EQ(ignored.role, "Obj\twith tab");
  EXPECT_EQ(ignored.comment, "literal \n here");

  // Completeness comes from the field line with identifier 0, which makes no segment.
  EXPECT_EQ(codings->completeness(), "done");
  // The field line for identifier 9 does not make a segment.
  EXPECT_EQ(codings->getSegment(9), nullptr);
}

TEST(CodingsFileTest, PartialDecodingLeavesOutIgnoredSegmentsAndUnaskedBlocks) {
  CodingsWorld world;
  writeFile(world.dir, "Annotations/sub/a.txt/L.idx", handMadeStore());
  auto codings = world.open(world.scheme());

  // By default, partial decoding skips ignored segments and decodes only the bitmaps, leaving
  // feature names, roles, comments and fields unread.
  ASSERT_TRUE(codings->partiallyExpandSegmentDat());
  EXPECT_EQ(codings->segmentIds(), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(codings->getSegment(3), nullptr);
  const Segment& whole = *codings->getSegment(1);
  EXPECT_TRUE(whole.features.empty());
  EXPECT_EQ(whole.featBits.bits(), (std::vector<std::size_t>{3, 64}));
  EXPECT_TRUE(codings->features().empty());
  EXPECT_FALSE(codings->getSegment(2)->role);
  EXPECT_FALSE(codings->getSegment(2)->comment);
  EXPECT_EQ(codings->getSegment(2)->getField("lemma"), nullptr);

  // A later call on the same store can widen what is decoded; here features and roles are added
  // while comments and fields stay unread.
  ASSERT_TRUE(codings->partiallyExpandSegmentDat(
      DecodeNeeds{.features = true, .fields = false, .roles = true, .comments = false}));
  EXPECT_EQ(codings->features().size(), 65u);
  EXPECT_EQ(codings->getSegment(2)->role, "Subj");
  EXPECT_FALSE(codings->getSegment(2)->comment);
  EXPECT_EQ(codings->getSegment(2)->getField("lemma"), nullptr);

  // A name the store lacks gets a fresh bit that no segment has.
  EXPECT_EQ(codings->featureBit("f64"), 64u);
  // An unknown name gets the next free index, 65, which is the count of stored names.
  EXPECT_EQ(codings->featureBit("unheard-of"), 65u);
  EXPECT_FALSE(codings->getSegment(1)->featBits.test(65));

  // Saving what a search decoded would lose the ignored segment: refused.
  std::string before = fileBytes(world.idxPath());
  // Saving needs a full decode, because partial decoding dropped segment 3 and writing would lose
  // it.
  EXPECT_FALSE(codings->saveCodings());
  EXPECT_NE(codings->lastError().find("fully decoded"), std::string::npos);
  EXPECT_EQ(fileBytes(world.idxPath()), before);
}

// Builds a store through the operations that a coding session uses.
void fillSession(Codings& codings) {
  ASSERT_EQ(codings.addSegment(std::nullopt, 0, 12, {"root", "a"}), 1);
  // An explicit identifier is used as given; the later store shows this segment saved as active.
  ASSERT_EQ(codings.addSegment(7, 4, 7, {"root", "b", "c"}, true, false), 7);
  // The automatic identifier here is 2, not 8; the false argument makes the segment ignored, and
  // its features are read back in bit order, not the order given here.
  ASSERT_EQ(codings.addSegment(std::nullopt, 15, 24, {"c", "root"}, false), 2);
  // The role keeps its tab through saving, as the layout check below shows.
  ASSERT_TRUE(codings.changeParent(7, 1, "Actor\tmain"));
  ASSERT_TRUE(codings.changeComment(7, "two\nlines"));
  ASSERT_TRUE(codings.setField(7, "lemma", "cat"));
  ASSERT_TRUE(codings.setField(7, "note", "tab\tinside"));
  ASSERT_TRUE(codings.setField(2, "lemma", "dog"));
  ASSERT_TRUE(codings.changeComment(2, "kept while ignored"));
}

TEST(CodingsFileTest, ASavedStoreReadsBackIdenticallyAndResavesByteForByte) {
  CodingsWorld world;
  auto scheme = world.scheme();
  {
    auto codings = world.open(scheme);
    ASSERT_FALSE(codings->error());
    ASSERT_TRUE(codings->expandCodings());
    fillSession(*codings);
    ASSERT_TRUE(codings->saveCodings()) << codings->lastError();
  }
  EXPECT_FALSE(existsWithPrefix(world.idxPath() + "tmp"));
  const std::string saved = fileBytes(world.idxPath());

  auto codings = world.open(scheme);
  ASSERT_TRUE(codings->expandCodings());
  // Segments read back in the order they were added, not by start.
  ASSERT_EQ(codings->segmentIds(), (std::vector<std::int64_t>{1, 7, 2}));
  const Segment& cat = *codings->getSegment(7);
  EXPECT_EQ(cat.features, (Names{"root", "b", "c"}));
  EXPECT_EQ(cat.parent, 1);
  EXPECT_EQ(cat.role, "Actor\tmain");
  EXPECT_EQ(cat.comment, "two\nlines");
  EXPECT_EQ(cat.fields(), (std::vector<std::pair<std::string, std::string>>{
                              {"lemma", "cat"}, {"note", "tab\tinside"}}));
  const Segment& dog = *codings->getSegment(2);
  EXPECT_FALSE(dog.active);
  EXPECT_EQ(dog.features, (Names{"root", "c"}));  // in bit order
  EXPECT_EQ(dog.comment, "kept while ignored");
  EXPECT_EQ(*dog.getField("lemma"), "dog");
  EXPECT_EQ(codings->getSegment(1)->features, (Names{"root", "a"}));

  // The layout, checked by hand: W, block lengths, and the ignored record's flags.
  EXPECT_EQ(saved.substr(0, 4), std::string("\x01\0\0\0", 4));
  // The names block starts after the 24-byte header, and names are joined by ";" in scheme order.
  EXPECT_EQ(saved.substr(24, 10), "root;a;b;c");
  // Offset where the segment block starts, right after the 10-byte names block.
  const std::size_t records = 24 + 10;
  EXPECT_EQ(saved.substr(8, 4), std::string("\x48\0\0\0", 4));          // 3 records of 24 bytes
  EXPECT_EQ(static_cast<unsigned char>(saved[records + 48 + 12]), 1u);  // comment, ignored
  // The fields, roles and comments blocks follow one another with no separator between blocks;
  // inside a block lines are joined by "\n" with none at the end, tabs in values are kept, and a
  // newline in a comment is written as "%NL".
  EXPECT_EQ(saved.substr(records + 72),
            "7\tlemma\tcat\n7\tnote\ttab\tinside\n2\tlemma\tdog"
            "7\tActor\tmain"
            "7\ttwo%NLlines\n2\tkept while ignored");

  // markChanged forces a save of unchanged data, which must match the first save byte for byte.
  codings->markChanged();
  ASSERT_TRUE(codings->saveCodings());
  EXPECT_EQ(fileBytes(world.idxPath()), saved);
}

TEST(CodingsFileTest, SixtyFourNamesTakeTwoWordsPerBitmap) {
  struct Case {
    int names;
    std::uint32_t words;
  };
  // Writing takes one word for 63 names and two for 64, although reading also accepts one word for
  // 64 names.
  for (Case c : {Case{63, 1}, Case{64, 2}}) {
    CodingsWorld world;
    Names others;
    for (int i = 1; i < c.names; ++i) others.push_back("f" + std::to_string(i));
    const std::string last = others.back();
    {
      auto codings = world.open(world.scheme(others));
      ASSERT_TRUE(codings->expandCodings());
      codings->addSegment(std::nullopt, 0, 3, {"root", "f1", last});
      ASSERT_TRUE(codings->saveCodings());
      EXPECT_EQ(codings->intsNeeded(), c.words);
      // A record is 16 bytes plus 8 per bitmap word: 24 for one word, 32 for two.
      EXPECT_EQ(codings->segmentBlockSize(), 16 + 8 * c.words);
    }
    auto codings = world.open(world.scheme(others));
    ASSERT_TRUE(codings->expandCodings());
    EXPECT_EQ(codings->getSegment(1)->features, (Names{"root", "f1", last})) << c.names;
  }
}

TEST(CodingsFileTest, AnOutdatedFeatureListDecodesWithItsOwnNamesAndSavesWithTheSchemes) {
  CodingsWorld world;
  writeFile(world.dir, "Annotations/sub/a.txt/L.idx",
            storeFile(1, "root;old;b", record(1, 0, 0, 3, 4, {0b111})));
  auto codings = world.open(world.scheme({"a", "b"}));
  ASSERT_TRUE(codings->expandCodings());
  // Records decode with the file's own names, so "old" appears although the scheme lacks it.
  EXPECT_EQ(codings->getSegment(1)->features, (Names{"root", "old", "b"}));
  ASSERT_TRUE(codings->saveCodings());

  auto again = world.open(world.scheme({"a", "b"}));
  ASSERT_TRUE(again->expandCodings());
  EXPECT_EQ(again->features(), (Names{"root", "a", "b"}));
  // Saving re-encodes with the scheme's names: "old" has no place there and is dropped, and "b"
  // keeps its name.
  EXPECT_EQ(again->getSegment(1)->features, (Names{"root", "b"}));
}

TEST(CodingsFileTest, UnchangedTextBlocksAreWrittenBackAsRead) {
  CodingsWorld world;
  writeFile(world.dir, "Annotations/sub/a.txt/L.idx", handMadeStore());
  auto codings = world.open(world.scheme());
  ASSERT_TRUE(codings->expandCodings());
  // Nothing changed, so each text block is written back exactly as read, stray lines included.
  ASSERT_TRUE(codings->saveCodings());
  std::string kept = fileBytes(world.idxPath());
  EXPECT_NE(kept.find("9\tlemma\tghost\nbadline"), std::string::npos);
  EXPECT_NE(kept.find("no tab here"), std::string::npos);

  // Re-encoding the field block drops the stray lines but keeps the document's
  // completeness and turns the spaced field name into its stored form.
  ASSERT_TRUE(codings->setField(2, "lemma", "cats"));
  ASSERT_TRUE(codings->saveCodings());
  auto again = world.open(world.scheme());
  ASSERT_TRUE(again->expandCodings());
  EXPECT_EQ(again->completeness(), "done");
  EXPECT_EQ(*again->getSegment(2)->getField("lemma"), "cats");
  // The field named "sub corpus" survives the re-encoding as "sub_corpus".
  EXPECT_NE(again->getSegment(1)->getField("sub_corpus"), nullptr);
  std::string rewritten = fileBytes(world.idxPath());
  EXPECT_EQ(rewritten.find("ghost"), std::string::npos);
  EXPECT_NE(rewritten.find("no tab here"), std::string::npos);  // role block untouched
}

TEST(CodingsFileTest, FieldNamesWithSpacesReadBackWithUnderscores) {
  CodingsWorld world;
  {
    auto codings = world.open(world.scheme());
    ASSERT_TRUE(codings->expandCodings());
    codings->addSegment(std::nullopt, 0, 3, {"a"});
    // A field name with spaces is accepted on setting and reads back with underscores.
    ASSERT_TRUE(codings->setField(1, "part of speech", "noun phrase"));
    ASSERT_TRUE(codings->saveCodings());
  }
  auto codings = world.open(world.scheme());
  ASSERT_TRUE(codings->expandCodings());
  ASSERT_NE(codings->getSegment(1)->getField("part_of_speech"), nullptr);
  EXPECT_EQ(*codings->getSegment(1)->getField("part_of_speech"), "noun phrase");
}

TEST(CodingsFileTest, RenamingAStoredFeatureLeavesTheRecordsAlone) {
  CodingsWorld world;
  writeFile(world.dir, "Annotations/sub/a.txt/L.idx", handMadeStore());
  const std::string before = fileBytes(world.idxPath());
  auto codings = world.open(world.scheme());
  // Renaming a name the store does not hold fails.
  EXPECT_FALSE(codings->renameStoredFeature("absent", "x"));
  ASSERT_TRUE(codings->renameStoredFeature("f3", "renamed"));
  // writeCodings writes the renamed names without re-encoding the records, which stay byte for
  // byte the same.
  ASSERT_TRUE(codings->writeCodings());
  const std::string after = fileBytes(world.idxPath());

  const std::size_t oldNames = numbered(65).size();
  // The names block grows by the length of "renamed" minus that of "f3", that is 7 - 2 = 5 bytes.
  const std::size_t newNames = oldNames + std::string("renamed").size() - 2;
  EXPECT_EQ(after.substr(24 + newNames), before.substr(24 + oldNames));
  auto again = world.open(world.scheme());
  ASSERT_TRUE(again->expandCodings());
  EXPECT_EQ(again->getSegment(1)->features, (Names{"root", "renamed", "f64"}));
}

TEST(CodingsFileTest, ValuesThatDoNotFitARecordRefuseTheWholeSave) {
  struct Case {
    const char* what;
    // Each spoil puts a value outside what a record can hold into a store that also has a valid
    // new segment.
    void (*spoil)(Codings&);
    const char* reason;
  };
  const Case cases[] = {
      {"identifier", [](Codings& c) { c.addSegment(70000, 0, 3, {"a"}); }, "identifier"},
      {"parent", [](Codings& c) { c.changeParent(1, 65536, "Part"); }, "parent"},
      {"negative start", [](Codings& c) { c.getSegment(1)->start = -1; }, "offset"},
      {"end", [](Codings& c) { c.getSegment(1)->end = 4294967296; }, "offset"},
  };
  for (const Case& c : cases) {
    CodingsWorld world;
    {
      auto codings = world.open(world.scheme());
      ASSERT_TRUE(codings->expandCodings());
      codings->addSegment(std::nullopt, 0, 3, {"a"});
      ASSERT_TRUE(codings->saveCodings());
    }
    const std::string before = fileBytes(world.idxPath());
    auto codings = world.open(world.scheme());
    ASSERT_TRUE(codings->expandCodings());
    codings->addSegment(std::nullopt, 4, 7, {"b"});
    c.spoil(*codings);
    EXPECT_FALSE(codings->saveCodings()) << c.what;
    EXPECT_NE(codings->lastError().find(c.reason), std::string::npos) << codings->lastError();
    // One bad value refuses the whole save, so even the valid new segment is not written.
    EXPECT_EQ(fileBytes(world.idxPath()), before) << c.what;
    EXPECT_FALSE(existsWithPrefix(world.idxPath() + "tmp"));
    EXPECT_NE(world.log().find("Error in save codings: sub/a.txt: ["), std::string::npos);
  }
}

TEST(CodingsFileTest, ADamagedFileIsReportedNotRead) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each header fails a different check against the file's real size and name count.
  const Case cases[] = {
      {"short header", std::string("\x01\0\0\0\x03\0", 6)},
      {"blocks longer than the file",
       storeFile(1, "root;a", record(1, 0, 0, 3, 4, {1})).substr(0, 24 + 6 + 10)},
      // Headers that fit in the file but cannot describe it: decoding them would read
      // garbage, and saving would replace the user's file with it.
      {"bytes after the last block",
       storeFile(1, "root;a", record(1, 0, 0, 3, 4, {1})) + std::string(24, '\x01')},
      {"no bitmap words", storeFile(0, "root;a", std::string(32, '\0'))},
      {"more bitmap words than the names need",
       storeFile(3, "root;a", record(1, 0, 0, 3, 4, {0, 0, 1}))},
      {"fewer bitmap words than the names need",
       storeFile(1, numbered(65), record(1, 0, 0, 3, 4, {1}))},
      {"a segment block that is not whole records",
       storeFile(1, "root;a", record(1, 0, 0, 3, 4, {1}) + std::string(8, '\0'))},
  };
  for (const Case& c : cases) {
    CodingsWorld world;
    writeFile(world.dir, "Annotations/sub/a.txt/L.idx", c.bytes);
    auto codings = world.open(world.scheme());
    ASSERT_TRUE(codings->error()) << c.what;
    EXPECT_NE(codings->error()->find("damaged"), std::string::npos) << *codings->error();
    EXPECT_NE(codings->error()->find("sub/a.txt"), std::string::npos) << *codings->error();
    EXPECT_FALSE(codings->expandCodings());
    EXPECT_TRUE(codings->getSegments().empty());
    // A store that failed to load is never written back, whole or block by block.
    EXPECT_FALSE(codings->saveCodings()) << c.what;
    EXPECT_FALSE(codings->writeCodings()) << c.what;
    // The damaged file is left exactly as it was.
    EXPECT_EQ(fileBytes(world.idxPath()), c.bytes) << c.what;
  }
}

TEST(CodingsFileTest, ASchemeNameHoldingTheNameSeparatorIsNeverStored) {
  CodingsWorld world;
  {
    auto codings = world.open(world.scheme());
    ASSERT_TRUE(codings->expandCodings());
    codings->addSegment(std::nullopt, 0, 3, {"a"});
    ASSERT_TRUE(codings->saveCodings());
  }
  const std::string before = fileBytes(world.idxPath());
  // Joined with ";", the names would read back as root, a, x, y, c: "c" in "b"'s bit.
  auto codings = world.open(world.scheme({"a", "x;y", "c"}));
  ASSERT_TRUE(codings->expandCodings());
  codings->addSegment(std::nullopt, 4, 7, {"c"});
  EXPECT_FALSE(codings->saveCodings());
  EXPECT_NE(codings->lastError().find("the scheme's feature name \"x;y\" holds \";\""),
            std::string::npos)
      << codings->lastError();
  // The refused save leaves the earlier file unchanged.
  EXPECT_EQ(fileBytes(world.idxPath()), before);
}

TEST(CodingsFileTest, HeadersOfPlausibleFilesAreAccepted) {
  // 64 names fit in one word or two: both are read.
  for (std::uint32_t words : {1u, 2u}) {
    CodingsWorld world;
    std::vector<std::uint64_t> bits(words, 0);
    // With two words the bits sit in the last word, and the reader must still map them to "root"
    // and "f1".
    bits.back() = 0b11;
    writeFile(world.dir, "Annotations/sub/a.txt/L.idx",
              storeFile(words, numbered(64), record(1, 0, 0, 3, 4, bits)));
    auto codings = world.open(world.scheme());
    ASSERT_FALSE(codings->error()) << *codings->error();
    ASSERT_TRUE(codings->expandCodings());
    EXPECT_EQ(codings->getSegment(1)->features, (Names{"root", "f1"})) << words;
  }
}

TEST(CodingsFileTest, LayerNamesThatLeaveTheAnnotationFolderAreRefused) {
  CodingsWorld world;
  // A layer name holding "/" or ".." would place the store outside the text's annotation folder.
  for (const char* layer : {"../L", "a/b", ".."}) {
    auto codings = world.open(world.scheme(), {}, layer);
    ASSERT_TRUE(codings->error()) << layer;
    EXPECT_NE(codings->error()->find("layer name"), std::string::npos);
  }
  // No store file was written one folder up, where "../L" would have put it.
  EXPECT_FALSE(std::filesystem::exists(world.dir / "Annotations/sub/L.idx"));
}

}  // namespace
}  // namespace lemvara
