#include "services/text_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <zip.h>

#include "core/scoped_env.h"
#include "core/text.h"
#include "core/zip_archive.h"
#include "services/services_fixtures.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::ProjectWorld;
using testing::ScopedEnv;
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

// The uncompressed size of the archive's first entry rewritten to `claimed`, in its local
// header and its central directory record.
std::string withFirstSizeClaimed(std::string bytes, std::uint32_t claimed) {
  auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(claimed >> (8 * i));
  };
  put(22);
  put(bytes.find("PK\x01\x02") + 24);
  return bytes;
}

// Hidden folders that an unpacking left in the corpus.
bool leftovers(const ProjectWorld& world) {
  for (const auto& entry : fs::directory_iterator(world.corpus())) {
    if (entry.path().filename().string().front() == '.') return true;
  }
  return false;
}

// Archives over the unpacking limits are refused with a message that names the archive and
// the setting, and nothing lands in the corpus: not when the headers say so, and not when
// a header lies about a text that inflates far past it.
TEST_F(TextArchiveTest, ArchivesOverTheLimitsUnpackNothing) {
  ScopedEnv bytes("LEMVARA_ARCHIVE_MAX_BYTES", "1048576");
  ScopedEnv entries("LEMVARA_ARCHIVE_MAX_ENTRIES", "3");
  ZipWriter bomb;
  bomb.add("big/a.txt", std::string(100, 'a'));
  bomb.add("big/b.txt", std::string(4u << 20, 'b'));
  ZipWriter lying;
  lying.add("big/a.txt", std::string(4u << 20, 'a'));
  lying.add("big/b.txt", "b");
  ZipWriter many;
  for (const char* name : {"big/a.txt", "big/b.txt", "big/c.txt", "big/d.txt"}) many.add(name, "x");
  struct Case {
    const char* name;
    std::string archive;
    const char* says;
  } cases[] = {
      {"bomb.zip", bomb.toBytes(), "LEMVARA_ARCHIVE_MAX_BYTES"},
      {"lying.zip", withFirstSizeClaimed(lying.toBytes(), 10), "big/a.txt"},
      {"many.zip", many.toBytes(), "LEMVARA_ARCHIVE_MAX_ENTRIES"},
  };
  for (const Case& c : cases) {
    const std::string reply = import(c.name, base64Encode(c.archive));
    EXPECT_EQ(reply.rfind("Error: some problem processing the zip archive: ", 0), 0u) << reply;
    EXPECT_NE(reply.find(c.says), std::string::npos) << reply;
    EXPECT_NE(reply.find(c.name), std::string::npos) << reply;
    EXPECT_FALSE(fs::exists(world.corpus() + "/big")) << c.name;
    EXPECT_FALSE(leftovers(world)) << c.name;
  }
  // Within the limits the same kind of archive unpacks.
  ZipWriter fits;
  fits.add("big/a.txt", std::string(500000, 'a'));
  EXPECT_EQ(import("fits.zip", base64Encode(fits.toBytes())), "Success");
  EXPECT_EQ(fs::file_size(world.corpus() + "/big/a.txt"), 500000u);
  EXPECT_FALSE(leftovers(world));
}

TEST_F(TextArchiveTest, UploadsOverTheUploadLimitAreRefusedBeforeSaving) {
  ScopedEnv limit("LEMVARA_MAX_UPLOAD_BYTES", "1000");
  ZipWriter writer;
  writer.add("big/a.txt", std::string(2000, 'a'), ZipWriter::Method::kStored);
  const std::string reply = import("big.zip", base64Encode(writer.toBytes()));
  EXPECT_EQ(reply.rfind("Error: the archive big.zip", 0), 0u) << reply;
  EXPECT_NE(reply.find("1000 bytes"), std::string::npos) << reply;
  EXPECT_NE(reply.find("LEMVARA_MAX_UPLOAD_BYTES"), std::string::npos) << reply;
  EXPECT_FALSE(fs::exists(world.corpus() + "/big.zip"));
  EXPECT_FALSE(fs::exists(world.corpus() + "/big"));
  EXPECT_EQ(import("small.zip", zipOf({{"small/a.txt", "A"}})), "Success");
}

// A text entry that stands for a symbolic link is never unpacked, as a link or as a file.
TEST_F(TextArchiveTest, SymbolicLinkEntriesAreRefused) {
  const std::string path = world.dir / "links.zip";
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  ASSERT_NE(archive, nullptr);
  static const char kTarget[] = "/etc/passwd";
  for (const char* name : {"set/fine.txt", "set/link.txt"}) {
    zip_source_t* source = zip_source_buffer(archive, kTarget, sizeof kTarget - 1, 0);
    const zip_int64_t index = zip_file_add(archive, name, source, 0);
    ASSERT_GE(index, 0);
    if (std::string(name) == "set/link.txt") {
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                       ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
  }
  ASSERT_EQ(zip_close(archive), 0);
  const std::string reply = import("links.zip", base64Encode(fileBytes(path)));
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(reply.find("set/link.txt"), std::string::npos) << reply;
  EXPECT_FALSE(fs::exists(world.corpus() + "/set"));
}

}  // namespace
}  // namespace lemvara
