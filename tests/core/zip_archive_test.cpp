#include "core/zip_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::fileBytes;
using testing::TempDir;
using testing::writeFile;

TEST(ZipArchive, WrittenEntriesReadBackStoredAndDeflated) {
  TempDir dir;
  const std::string big(100000, 'x');
  const std::string utf8 = "caf\xc3\xa9\n\xe2\x80\x99";
  ZipWriter writer;
  writer.add("sub/a.txt", utf8, ZipWriter::Method::kStored);
  writer.add("sub/", "");
  writer.add("big.txt", big, ZipWriter::Method::kDeflated);
  writer.add("empty.txt", "");
  writer.add("sub/a.txt", "replaced", ZipWriter::Method::kStored);  // same name: replaces
  writer.save(dir / "out.zip");

  const std::string bytes = fileBytes(dir / "out.zip");
  EXPECT_LT(bytes.size(), big.size() / 10) << "the big entry is compressed";
  EXPECT_NE(bytes.find("replaced"), std::string::npos) << "a stored entry stands as it is";

  ZipReader reader = ZipReader::open(dir / "out.zip");
  ASSERT_EQ(reader.entries().size(), 4u);
  std::vector<std::string> names;
  for (const ZipEntry& entry : reader.entries()) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"sub/a.txt", "sub/", "big.txt", "empty.txt"}));
  EXPECT_FALSE(reader.entries()[0].isFolder);
  EXPECT_TRUE(reader.entries()[1].isFolder);
  EXPECT_EQ(reader.entries()[2].size, big.size());
  EXPECT_EQ(reader.read("sub/a.txt"), "replaced");
  EXPECT_EQ(reader.read(reader.entries()[2]), big);
  EXPECT_EQ(reader.read("empty.txt"), "");
  EXPECT_THROW(reader.read("missing.txt"), ZipError);

  // The same archive from memory.
  ZipReader inMemory = ZipReader::fromBytes(bytes);
  EXPECT_EQ(inMemory.read("big.txt"), big);
}

TEST(ZipArchive, SavingReplacesAnExistingFileWhole) {
  TempDir dir;
  const std::string path = writeFile(dir, "out.zip", "old content that is not a zip");
  ZipWriter writer;
  writer.add("a.txt", "new");
  writer.save(path);
  EXPECT_EQ(ZipReader::open(path).read("a.txt"), "new");
  EXPECT_FALSE(testing::existsWithPrefix(path + ".tmp"));
}

TEST(ZipArchive, EmptyArchiveHasNoEntries) {
  TempDir dir;
  ZipWriter writer;
  writer.save(dir / "empty.zip");
  EXPECT_EQ(fileBytes(dir / "empty.zip").size(), 22u);
  EXPECT_TRUE(ZipReader::open(dir / "empty.zip").entries().empty());
}

TEST(ZipArchive, BadArchivesThrow) {
  TempDir dir;
  EXPECT_THROW(ZipReader::open(dir / "missing.zip"), ZipError);
  EXPECT_THROW(ZipReader::open(writeFile(dir, "text.zip", "just some text")), ZipError);
  // Zero bytes read as an archive without entries, as libzip takes them.
  EXPECT_TRUE(ZipReader::fromBytes("").entries().empty());

  // A stored entry whose bytes were changed fails its check on reading.
  ZipWriter writer;
  writer.add("a.txt", "original text", ZipWriter::Method::kStored);
  std::string bytes = writer.toBytes();
  const std::size_t at = bytes.find("original");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'O';
  ZipReader damaged = ZipReader::fromBytes(bytes);
  EXPECT_THROW(damaged.read("a.txt"), ZipError);
}

TEST(ZipArchive, SafeEntryNames) {
  struct Case {
    const char* name;
    bool safe;
  };
  for (const Case& c : std::vector<Case>{
           {"a.txt", true},
           {"sub/a.txt", true},
           {"x/y/c.txt", true},
           {"sub/", true},
           {"a..b.txt", true},
           {"..a/b.txt", true},
           {"", false},
           {"../a.txt", false},
           {"sub/../../a.txt", false},
           {"sub/..", false},
           {"..", false},
           {"sub\\..\\a.txt", false},
           {"/etc/passwd", false},
           {"\\windows\\a.txt", false},
           {"C:/a.txt", false},
       }) {
    EXPECT_EQ(isSafeEntryName(c.name), c.safe) << c.name;
  }
}

}  // namespace
}  // namespace lemvara
