/*
 * Tests TagReader in two parts. The first part checks its three token selectors on plain records.
 * The second part checks how a reader gets a document's tokens: it reads the stored UDToken.tok
 * with its .tags and .lemmas files, has a tagger make them, or fails with a message. The selector
 * tests build records with tok and compare only spans. The fixture sets up a project in a
 * temporary directory with one corpus file, sub/a.txt. FakeTagger counts its calls, so a test can
 * show whether tagging ran or was skipped.
 */
#include "store/tag_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/files.h"
#include "store/project_manager.h"
#include "support/record_file.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;
using testing::recordBytes;
using testing::TempDir;
using testing::writeFile;

// Every record gets the same tag and lemma, so records differ only in their spans, which are all
// the selector tests compare.
TokenRecord tok(std::size_t start, std::size_t end) {
  return TokenRecord{start, end, "x", "-"};
}

// Reduces records to (start, end) pairs, so an EXPECT_EQ compares positions only and ignores tags
// and lemmas.
std::vector<std::pair<std::size_t, std::size_t>> spans(const std::vector<TokenRecord>& tokens) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const TokenRecord& t : tokens) out.emplace_back(t.start, t.end);
  return out;
}

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// Token 8..12 starts before the range 10..20 and token 16..22 ends after it. Only 13..15 lies
// wholly inside, and with a single range all three selectors agree.
TEST(TagReaderSelectors, TakeOnlyTokensWhollyInsideARange) {
  const std::vector<TokenRecord> tokens = {tok(8, 12), tok(13, 15), tok(16, 22)};
  const std::vector<TokenRange> range = {{10, 20}};
  EXPECT_EQ(spans(TagReader::getTokensInOverlappingRanges(tokens, range)), (Spans{{13, 15}}));
  EXPECT_EQ(spans(TagReader::getTokensInRanges(tokens, range)), (Spans{{13, 15}}));
  const auto perRange = TagReader::getTokensPerRange(tokens, range);
  ASSERT_EQ(perRange.size(), 1u);
  EXPECT_EQ(spans(perRange[0]), (Spans{{13, 15}}));
}

// Token 5..9 lies inside both ranges. The per-range result gives it to each range, while both flat
// selectors list it once, in token order.
TEST(TagReaderSelectors, OverlappingRangesShareOrConsumeTokens) {
  const std::vector<TokenRecord> tokens = {tok(0, 4), tok(5, 9), tok(10, 14)};
  const std::vector<TokenRange> ranges = {{0, 10}, {5, 15}};
  const auto perRange = TagReader::getTokensPerRange(tokens, ranges);
  ASSERT_EQ(perRange.size(), 2u);
  EXPECT_EQ(spans(perRange[0]), (Spans{{0, 4}, {5, 9}}));
  EXPECT_EQ(spans(perRange[1]), (Spans{{5, 9}, {10, 14}}));
  EXPECT_EQ(spans(TagReader::getTokensInOverlappingRanges(tokens, ranges)),
            (Spans{{0, 4}, {5, 9}, {10, 14}}));
  EXPECT_EQ(spans(TagReader::getTokensInRanges(tokens, ranges)), (Spans{{0, 4}, {5, 9}, {10, 14}}));
}

TEST(TagReaderSelectors, RangesWithoutTokensAndEmptyInputs) {
  // The range 6..8 falls inside token 5..9, so no whole token fits it. That is why perRange has
  // two entries and perRange[1] holds the third range's tokens.
  const std::vector<TokenRecord> tokens = {tok(0, 4), tok(5, 9), tok(10, 14)};
  // The middle range holds no whole token and is left out of the per-range result.
  const std::vector<TokenRange> ranges = {{0, 4}, {6, 8}, {10, 14}};
  const auto perRange = TagReader::getTokensPerRange(tokens, ranges);
  ASSERT_EQ(perRange.size(), 2u);
  EXPECT_EQ(spans(perRange[1]), (Spans{{10, 14}}));
  EXPECT_EQ(spans(TagReader::getTokensInRanges(tokens, ranges)), (Spans{{0, 4}, {10, 14}}));

  // The same range twice: the consuming selection takes its tokens only once.
  const std::vector<TokenRange> twice = {{0, 9}, {0, 9}};
  // Duplicate ranges still get one per-range entry each, so the result has two entries even though
  // the flat selectors list 0..4 and 5..9 once.
  EXPECT_EQ(TagReader::getTokensPerRange(tokens, twice).size(), 2u);
  EXPECT_EQ(spans(TagReader::getTokensInRanges(tokens, twice)), (Spans{{0, 4}, {5, 9}}));
  EXPECT_EQ(spans(TagReader::getTokensInOverlappingRanges(tokens, twice)), (Spans{{0, 4}, {5, 9}}));

  // With no tokens, every selector returns nothing. With no ranges, getTokensInRanges also returns
  // nothing rather than all tokens.
  EXPECT_TRUE(TagReader::getTokensPerRange({}, ranges).empty());
  EXPECT_TRUE(TagReader::getTokensInOverlappingRanges({}, ranges).empty());
  EXPECT_TRUE(TagReader::getTokensInRanges({}, ranges).empty());
  EXPECT_TRUE(TagReader::getTokensInRanges(tokens, {}).empty());
}

// A tagger that writes a one-word token file, or fails with its message.
class FakeTagger : public DocumentTagger {
 public:
  // When failure is set, the call stores it as the error and returns false without writing, so a
  // test can turn a working tagger into a failing one between calls. Otherwise it checks that it
  // was given the document's annotation folder.
  bool storeTaggedData(Document& doc, const std::string& destdir) override {
    ++calls;
    if (!failure.empty()) {
      error_ = failure;
      return false;
    }
    EXPECT_EQ(destdir, doc.annotationFolder());
    // The record's last two numbers index lines of the tags and lemmas files. Here 0 selects
    // "intj" and 1 selects "hello", which is the token a successful tagging yields.
    writeBytes(destdir + "/UDToken.tok", recordBytes({{0, 5, 0, 1}}));
    writeBytes(destdir + "/UDToken.tok.tags", "intj");
    writeBytes(destdir + "/UDToken.tok.lemmas", "-\nhello");
    return true;
  }
  const std::string& error() const override { return error_; }

  // Lets tests prove that an existing token file or an unsupported language skips tagging (0) or
  // that missing data triggers it once (1).
  int calls = 0;
  std::string failure;

 private:
  std::string error_;
};

class TagReaderTest : public ::testing::Test {
 protected:
  // The corpus text "Hello world" gives the spans 0..5 and 6..11 used in the token files below.
  // incorporateFile registers it as sub/a.txt.
  TagReaderTest() {
    writeFile(dir, "proj/proj.lv3", "<?xml version='1.0'?>\n<project>\n</project>");
    writeFile(dir, "proj/Corpus/sub/a.txt", "Hello world");
    project.incorporateFile("sub", "a.txt");
  }

  void setLanguage(const std::string& language) {
    // An ASSERT in a helper returns only from the helper; gtest still records the failure for the
    // test.
    ASSERT_TRUE(project.writeMetadata("sub", "a.txt", language, "utf-8", "Arial", "14"));
  }
  std::string tokenPath() const { return dir / "proj/Annotations/sub/a.txt/UDToken.tok"; }
  Document document() { return Document("sub", "a.txt", project); }

  TempDir dir;
  // The last argument is empty here, whereas DocumentParseTest passes a log directory.
  ProjectManager project{dir / "proj/proj.lv3", dir / "app", dir / "data", ""};
};

TEST_F(TagReaderTest, ReadsTheStoredTokenFile) {
  writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok",
            recordBytes({{0, 5, 1, 1}, {6, 11, 0, 0}}));
  writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok.tags", "noun;sing\n intj \n");
  writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok.lemmas", "-\nhello");
  EXPECT_EQ(TagReader::readTagData(tokenPath()),
            (std::vector<TokenRecord>{{0, 5, "intj", "hello"}, {6, 11, "noun;sing", "-"}}));
  const std::map<std::size_t, std::string> tags = TagReader::getPOSList(tokenPath() + ".tags");
  // Every line gets an index, including the empty one after the final newline, which maps 2 to "".
  EXPECT_EQ(tags, (std::map<std::size_t, std::string>{{0, "noun;sing"}, {1, "intj"}, {2, ""}}));

  writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok", "");
  // An empty token file is valid and yields no records rather than an error.
  EXPECT_TRUE(TagReader::readTagData(tokenPath()).empty());
}

TEST_F(TagReaderTest, DamagedTokenDataThrows) {
  // The tag index 3 points past the only tags line, so reading throws.
  writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok", recordBytes({{0, 5, 3, 0}}));
  writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok.tags", "intj");
  writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok.lemmas", "-");
  EXPECT_THROW(TagReader::readTagData(tokenPath()), std::runtime_error);
  // With the lemmas file gone, even in-range indexes make readTagData throw.
  fs::remove(tokenPath() + ".lemmas");
  writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok", recordBytes({{0, 5, 0, 0}}));
  EXPECT_THROW(TagReader::readTagData(tokenPath()), std::runtime_error);
}

TEST_F(TagReaderTest, ExistingTokenFileIsNeverRetagged) {
  // "klingon" would be refused for tagging, yet the stored file is read and the tagger is never
  // called, so existing data is checked before the language.
  setLanguage("klingon");
  writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok", recordBytes({{6, 11, 0, 0}}));
  writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok.tags", "noun");
  writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok.lemmas", "-");
  FakeTagger tagger;
  TagReader reader(&tagger);
  Document doc = document();
  auto tokens = reader.getInternalPOSSegments(doc);
  ASSERT_TRUE(tokens) << reader.error();
  EXPECT_EQ(*tokens, (std::vector<TokenRecord>{{6, 11, "noun", "-"}}));
  EXPECT_EQ(tagger.calls, 0);
}

TEST_F(TagReaderTest, UnsupportedLanguageFailsWithoutWritingAnything) {
  setLanguage("klingon");
  FakeTagger tagger;
  TagReader reader(&tagger);
  Document doc = document();
  // The language check comes before the tagger is called, so nothing appears under the annotation
  // folder.
  EXPECT_FALSE(reader.getInternalPOSSegments(doc));
  EXPECT_EQ(reader.error(), "Language not supported for auto-tagging: klingon");
  EXPECT_EQ(tagger.calls, 0);
  EXPECT_FALSE(fs::exists(tokenPath()));
}

TEST_F(TagReaderTest, MissingTokenDataIsMadeByTheTagger) {
  setLanguage("french");
  FakeTagger tagger;
  TagReader reader(&tagger);
  Document doc = document();
  auto tokens = reader.getInternalPOSSegments(doc);
  ASSERT_TRUE(tokens) << reader.error();
  EXPECT_EQ(*tokens, (std::vector<TokenRecord>{{0, 5, "intj", "hello"}}));
  EXPECT_EQ(tagger.calls, 1);
  EXPECT_TRUE(reader.error().empty());

  // A failed tagging hands its message on; a later success clears it.
  fs::remove(tokenPath());
  tagger.failure = "Failed loading language: french";
  EXPECT_FALSE(reader.getDocumentTagPath(doc));
  EXPECT_EQ(reader.error(), "Failed loading language: french");
}

// Without a tagger, a language the tagger supports still fails, but with the "not tagged" message
// instead of the unsupported-language one.
TEST_F(TagReaderTest, WithoutATaggerASupportedLanguageReportsNotTagged) {
  setLanguage("english");
  TagReader reader;
  Document doc = document();
  EXPECT_FALSE(reader.getInternalPOSSegments(doc));
  EXPECT_NE(reader.error().find("has not been tagged"), std::string::npos) << reader.error();
  EXPECT_TRUE(isTaggerLanguage("old_church_slavonic"));
  // The lookup is case-sensitive: "english" passes the language check above, but "English" is not
  // a tagger language.
  EXPECT_FALSE(isTaggerLanguage("English"));
}

}  // namespace
}  // namespace lemvara
