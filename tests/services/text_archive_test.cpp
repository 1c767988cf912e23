#include "services/text_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "core/zip_archive.h"
#include "services/services_fixtures.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::ProjectWorld;
using testing::writeFile;

// The base64 of a zip holding the entries.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  ZipWriter writer;
  for (const auto& [name, bytes] : entries) writer.add(name, bytes);
  return base64Encode(writer.toBytes());
}

// Every regular file below the corpus, as paths relative to it, sorted.
std::vector<std::string> corpusFiles(const ProjectWorld& world) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(world.corpus())) {
    if (entry.is_regular_file()) {
      files.push_back(fs::relative(entry.path(), world.corpus()).generic_string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class TextArchiveTest : public ::testing::Test {
 protected:
  std::string import(const std::string& name, const std::string& data) {
    return world.project()->storeTextArchive({{"name", name}, {"data", data}});
  }
  ProjectWorld world;
};

TEST_F(TextArchiveTest, FirstNonEmptyGroupLandsInTheCorpus) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> added;
  };
  for (const Case& c : std::vector<Case>{
           // Top-level texts make a subcorpus named after the archive; others are ignored.
           {{{"a.txt", "A"}, {"sub2/b.txt", "B"}, {"notes.doc", "N"}, {"B.TXT", "b"}},
            {"texts/B.TXT", "texts/a.txt"}},
           // One folder deep: each folder is a subcorpus.
           {{{"one/", ""}, {"one/b.txt", "B"}, {"two/c.Txt", "C"}, {"x/y/deep.txt", "D"}},
            {"one/b.txt", "two/c.Txt"}},
           // Deeper: the folder holding each text.
           {{{"x/y/c.txt", "C"}, {"x/z/w/d.txt", "D"}, {"x/y/readme.md", "R"}},
            {"y/c.txt", "w/d.txt"}},
           // Mac archives: their __MACOSX folder goes.
           {{{"m/e.txt", "E"}, {"__MACOSX/m/._e.txt", "junk"}}, {"m/e.txt"}},
           // No texts at all: nothing is added.
           {{{"readme.md", "R"}}, {}},
       }) {
    ProjectWorld fresh;
    const std::vector<std::string> before = corpusFiles(fresh);
    EXPECT_EQ(fresh.project()->storeTextArchive(
                  {{"name", "C:\\uploads/texts.zip"}, {"data", zipOf(c.entries)}}),
              "Success");
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(corpusFiles(fresh), expected) << c.entries.front().first;
  }
}

TEST_F(TextArchiveTest, ExtractedTextsKeepTheirBytesAndAreNotIncorporated) {
  const std::string latin1 = "caf\xe9";
  ASSERT_EQ(import("set.zip", zipOf({{"set1/a.txt", latin1}})), "Success");
  EXPECT_EQ(fileBytes(world.corpus() + "/set1/a.txt"), latin1);
  EXPECT_FALSE(fs::exists(world.dir / "proj/Annotations/set1"));
  EXPECT_FALSE(fs::exists(world.corpus() + "/set.zip"));
  EXPECT_NE(world.log().find("STORING Archive: set.zip"), std::string::npos);
}

TEST_F(TextArchiveTest, TextsAlreadyInTheCorpusStopEverything) {
  writeFile(world.dir, "proj/Corpus/texts/a.txt", "old");
  EXPECT_EQ(import("texts.zip", zipOf({{"new.txt", "N"}, {"a.txt", "new"}})),
            "Error: file already in corpus: a.txt");
  EXPECT_EQ(import("more.zip", zipOf({{"fresh/x.txt", "X"}, {"sub/a.txt", "new"}})),
            "Error: file already in corpus: sub/a.txt");
  EXPECT_EQ(import("deep.zip", zipOf({{"p/sub/a.txt", "new"}})),
            "Error: file already in corpus: p/sub/a.txt");
  // Two entries bound for the same text.
  EXPECT_EQ(import("twice.zip", zipOf({{"p/q/t.txt", "1"}, {"r/q/t.txt", "2"}})),
            "Error: file already in corpus: r/q/t.txt");

  EXPECT_EQ(fileBytes(world.corpus() + "/texts/a.txt"), "old");
  EXPECT_EQ(fileBytes(world.corpus() + "/sub/a.txt"), world.text);
  EXPECT_FALSE(fs::exists(world.corpus() + "/texts/new.txt"));
  EXPECT_FALSE(fs::exists(world.corpus() + "/fresh"));
  EXPECT_FALSE(fs::exists(world.corpus() + "/q"));
  // The archive stays where it was saved, outside every subcorpus.
  EXPECT_TRUE(fs::exists(world.corpus() + "/texts.zip"));
}

TEST_F(TextArchiveTest, EntriesThatWouldLeaveTheCorpusAreRefused) {
  for (const char* bad :
       {"../evil.txt", "sub/../../evil.txt", "/tmp/evil.txt", "a\\..\\..\\evil.txt"}) {
    const std::string reply = import("bad.zip", zipOf({{"ok/fine.txt", "F"}, {bad, "E"}}));
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
    EXPECT_NE(reply.find("leave the corpus"), std::string::npos) << reply;
    EXPECT_FALSE(fs::exists(world.corpus() + "/ok")) << bad;
  }
  EXPECT_FALSE(fs::exists(world.dir / "proj/evil.txt"));
  EXPECT_FALSE(fs::exists(world.dir / "evil.txt"));
}

TEST_F(TextArchiveTest, BadUploadsAreReported) {
  EXPECT_EQ(import("e.zip", zipOf({})), "Error: zip is empty.");
  EXPECT_EQ(import("x.zip", "***").rfind("Failed decoding file on server: ", 0), 0u);
  EXPECT_EQ(import("..", zipOf({{"a.txt", "A"}})).rfind("Failed saving file on server: ", 0), 0u);
  const std::string notZip = import("n.zip", base64Encode("plain text, not an archive"));
  EXPECT_EQ(notZip.rfind("Error: some problem processing the zip archive: ", 0), 0u) << notZip;
  EXPECT_TRUE(fs::exists(world.corpus() + "/n.zip"));
}

}  // namespace
}  // namespace lemvara
