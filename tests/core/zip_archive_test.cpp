#include "core/zip_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstring>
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

// Entries taken from files are read while the archive is written; a file that is gone by
// then fails the saving, and the archive at the path stays as it was.
TEST(ZipArchive, FileEntriesAreReadWhenTheArchiveIsSaved) {
  TempDir dir;
  const std::string big(300000, 'b');
  const std::string a = writeFile(dir, "in/a.txt", "first");
  const std::string b = writeFile(dir, "in/b.txt", big);
  ZipWriter writer;
  writer.addFile("x/a.txt", a, ZipWriter::Method::kStored);
  writer.addFile("x/b.txt", b);
  writer.add("x/c.txt", "held");
  writeFile(dir, "in/a.txt", "changed before saving");
  writer.save(dir / "out.zip");
  ZipReader reader = ZipReader::open(dir / "out.zip");
  EXPECT_EQ(reader.read("x/a.txt"), "changed before saving");
  EXPECT_EQ(reader.read("x/b.txt"), big);
  EXPECT_EQ(reader.read("x/c.txt"), "held");
  EXPECT_LT(fileBytes(dir / "out.zip").size(), big.size() / 10);
  EXPECT_EQ(writer.toBytes().size(), fileBytes(dir / "out.zip").size());

  const std::string before = fileBytes(dir / "out.zip");
  std::filesystem::remove(b);
  EXPECT_THROW(writer.save(dir / "out.zip"), ZipError);
  EXPECT_EQ(fileBytes(dir / "out.zip"), before);
  EXPECT_FALSE(testing::existsWithPrefix(dir / "out.zip.tmp"));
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

// An archive of one deflated entry of `size` zero bytes: a few kilobytes on disk.
std::string zeroBomb(std::size_t size) {
  ZipWriter writer;
  writer.add("bomb.txt", std::string(size, '\0'), ZipWriter::Method::kDeflated);
  return writer.toBytes();
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The archive with the uncompressed size of its only entry rewritten, in the local header
// and in the central directory, to `claimed`.
std::string withClaimedSize(std::string bytes, std::uint32_t claimed) {
  EXPECT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
  put32(bytes, 22, claimed);
  const std::size_t central = bytes.find("PK\x01\x02");
  EXPECT_NE(central, std::string::npos);
  put32(bytes, central + 24, claimed);
  return bytes;
}

// The whole entry through the streaming reader.
std::string streamed(const ZipReader& reader, const ZipEntry& entry) {
  std::string out;
  reader.readTo(entry, [&](std::string_view chunk) {
    EXPECT_LE(chunk.size(), 65536u);
    out += chunk;
  });
  return out;
}

TEST(ZipLimits, ArchivesOverTheByteOrEntryLimitAreRefusedByName) {
  TempDir dir;
  const std::string bomb = writeFile(dir, "bomb.zip", zeroBomb(8u << 20));
  ASSERT_LT(fileBytes(bomb).size(), 64u * 1024);
  try {
    ZipReader::open(bomb, ZipLimits{1u << 20, 100});
    ADD_FAILURE() << "the bomb was opened";
  } catch (const ZipLimitError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("bomb.zip"), std::string::npos) << what;
    EXPECT_NE(what.find("1048576 bytes"), std::string::npos) << what;
    EXPECT_NE(what.find("LEMVARA_ARCHIVE_MAX_BYTES"), std::string::npos) << what;
  }
  // Within the limit it reads whole.
  ZipReader fits = ZipReader::open(bomb, ZipLimits{8u << 20, 1});
  EXPECT_EQ(streamed(fits, fits.entries()[0]), std::string(8u << 20, '\0'));

  ZipWriter many;
  for (int i = 0; i < 6; ++i) many.add("t" + std::to_string(i) + ".txt", "x");
  const std::string six = writeFile(dir, "six.zip", many.toBytes());
  EXPECT_EQ(ZipReader::open(six, ZipLimits{1000, 6}).entries().size(), 6u);
  try {
    ZipReader::open(six, ZipLimits{1000, 5});
    ADD_FAILURE() << "six entries passed a limit of five";
  } catch (const ZipLimitError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("six.zip"), std::string::npos) << what;
    EXPECT_NE(what.find("6 entries"), std::string::npos) << what;
    EXPECT_NE(what.find("LEMVARA_ARCHIVE_MAX_ENTRIES"), std::string::npos) << what;
  }
}

// An entry whose header claims a few bytes while its data inflate to megabytes is stopped
// by the bytes it really gives, not by what it claims: reading ends after at most one
// chunk past the claim.
TEST(ZipLimits, LyingHeaderIsStoppedByTheRealBytes) {
  const std::string lying = withClaimedSize(zeroBomb(4u << 20), 10);
  ZipReader reader = ZipReader::fromBytes(lying, ZipLimits{1u << 20, 10});
  ASSERT_EQ(reader.entries().size(), 1u);
  EXPECT_EQ(reader.entries()[0].size, 10u);
  std::size_t seen = 0;
  try {
    reader.readTo(reader.entries()[0], [&](std::string_view chunk) { seen += chunk.size(); });
    ADD_FAILURE() << "the lying entry was read whole";
  } catch (const ZipError& e) {
    EXPECT_NE(std::string(e.what()).find("bomb.txt"), std::string::npos) << e.what();
  }
  EXPECT_LE(seen, 65536u + 10u);
  EXPECT_THROW(reader.read(reader.entries()[0]), ZipError);
}

// Extracting streams an entry into a temporary file of its own and renames it into place:
// a refused entry leaves the old file whole and no temporary file behind.
TEST(ZipLimits, ExtractionIsWholeOrNothing) {
  TempDir dir;
  ZipWriter writer;
  writer.add("a.txt", std::string(200000, 'a'));
  ZipReader good = ZipReader::fromBytes(writer.toBytes());
  good.extractTo(good.entries()[0], dir / "a.txt");
  EXPECT_EQ(fileBytes(dir / "a.txt"), std::string(200000, 'a'));

  const std::string old = writeFile(dir, "bomb.txt", "old text");
  ZipReader lying = ZipReader::fromBytes(withClaimedSize(zeroBomb(4u << 20), 10));
  EXPECT_THROW(lying.extractTo(lying.entries()[0], old), ZipError);
  EXPECT_EQ(fileBytes(old), "old text");
  EXPECT_FALSE(testing::existsWithPrefix(old + "."));
}

// Entries that stand for symbolic links are marked, so that no caller unpacks a link.
TEST(ZipLimits, SymbolicLinkEntriesAreMarked) {
  TempDir dir;
  const std::string path = dir / "links.zip";
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  ASSERT_NE(archive, nullptr);
  static const char kTarget[] = "/etc/passwd";
  for (const char* name : {"link.txt", "plain.txt"}) {
    zip_source_t* source = zip_source_buffer(archive, kTarget, std::strlen(kTarget), 0);
    const zip_int64_t index = zip_file_add(archive, name, source, 0);
    ASSERT_GE(index, 0);
    if (std::string(name) == "link.txt") {
      ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                                 ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16),
                0);
    }
  }
  ASSERT_EQ(zip_close(archive), 0);
  ZipReader reader = ZipReader::open(path);
  ASSERT_EQ(reader.entries().size(), 2u);
  EXPECT_TRUE(reader.entries()[0].isSymlink);
  EXPECT_FALSE(reader.entries()[1].isSymlink);
}

}  // namespace
}  // namespace lemvara
