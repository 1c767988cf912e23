#include "core/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "core/encoding.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::fileBytes;
using testing::TempDir;
using testing::writeFile;

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Files, ReadAndWriteKeepBytesExactly) {
  TempDir dir;
  std::string path = dir / "text.txt";
  write(path, "line 1\r\nline 2\nÄ\n");
  EXPECT_EQ(fileBytes(path), "line 1\r\nline 2\n\xC3\x84\n");
  EXPECT_EQ(read(path), "line 1\r\nline 2\nÄ\n");

  write(path, "Grüße", "latin-1");
  EXPECT_EQ(fileBytes(path), "Gr\xFC\xDF\x65");
  EXPECT_EQ(read(path, "latin-1"), "Grüße");
  EXPECT_THROW(read(path), EncodingError);

  writeBytes(path, std::string("\0\x01", 2));
  EXPECT_EQ(readBytes(path), std::string("\0\x01", 2));
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"text.txt"});
}

TEST(Files, FailuresNameThePath) {
  TempDir dir;
  std::string missing = dir / "missing.txt";
  try {
    read(missing);
    FAIL() << "no error for a missing file";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  EXPECT_THROW(readBytes(dir.path()), FileError);
  EXPECT_THROW(write(dir / "no/such/folder/x.txt", "x"), FileError);
  // A text the encoding cannot hold leaves the old file alone.
  std::string path = writeFile(dir, "old.txt", "old");
  EXPECT_THROW(write(path, "€", "latin-1"), EncodingError);
  EXPECT_EQ(fileBytes(path), "old");
}

TEST(ReplaceFile, ReplacesWholeAndLeavesNoTemporary) {
  TempDir dir;
  std::string path = writeFile(dir, "Layer.idx", "old codings");
  chmod(path.c_str(), 0600);
  replaceFile(path, "new codings", path + "tmp");
  EXPECT_EQ(fileBytes(path), "new codings");
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"Layer.idx"});
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A new file is created the same way.
  replaceFile(dir / "fresh.xml", "<a/>", dir / "fresh.new");
  EXPECT_EQ(fileBytes(dir / "fresh.xml"), "<a/>");
  EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"Layer.idx", "fresh.xml"}));
}

TEST(ReplaceFile, FailureKeepsTheOldFileAndRemovesTheTemporary) {
  TempDir dir;
  // The target is a folder that is not empty, so the rename fails after the temporary
  // file has been written in full.
  std::string target = dir / "target";
  writeFile(dir, "target/inside.txt", "x");
  EXPECT_THROW(replaceFile(target, "bytes", dir / "target.tmp"), FileError);
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(fileBytes(dir / "target/inside.txt"), "x");

  // The temporary file cannot even be made: the old file is untouched.
  std::string path = writeFile(dir, "keep.txt", "keep");
  EXPECT_THROW(replaceFile(path, "new", dir / "no/such/dir/keep.tmp"), FileError);
  EXPECT_EQ(fileBytes(path), "keep");
}

// A process id that ran a moment ago and has ended.
pid_t endedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(StaleTemporaryFiles, OnlyLeftoversOfEndedProcessesAreRemoved) {
  TempDir dir;
  // A running process of its own, so that "live" does not depend on who runs the test.
  const pid_t live = fork();
  if (live == 0) {
    pause();
    _exit(0);
  }
  const std::string dead = std::to_string(endedProcess());
  const std::string running = std::to_string(live);
  const std::string self = std::to_string(getpid());
  struct Case {
    std::string name;
    bool old;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"Layer.idx", false, false},                              // the real store
      {"Layer.idxtmp." + dead + ".3", false, true},             // cut by a kill
      {"Project.lv3.tmp." + dead + ".0", false, true},
      {"text.txt.~w." + dead + ".12", false, true},
      {"scheme.new." + dead + ".1", false, true},
      {"upload.zip.upload." + dead + ".2", false, true},
      {"archive.zip.part." + dead + ".5", false, true},
      {"sub/Layer.idxtmp." + dead + ".4", false, true},         // in a folder below
      {"Layer.idxtmp." + running + ".7", false, false},         // being written by another process
      {"Layer.idxtmp." + running + ".8", true, true},           // that process id is someone else's by now
      {"Layer.idxtmp." + self + ".9", true, false},             // this process's own
      {"notes.txt." + dead + ".1", false, false},               // not a temporary name
      {"Layer.idx." + dead, false, false},
      {"Layer.idxtmp.x" + dead + ".1", false, false},
      {"copy.tmp.1.2.txt", false, false},
  };
  for (const Case& c : cases) {
    const std::string path = writeFile(dir, c.name, "bytes");
    if (c.old) {
      fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(48));
    }
  }
  // A folder with a temporary name is not a file and is kept.
  fs::create_directories(dir / ("folder.tmp." + dead + ".1"));

  EXPECT_EQ(removeStaleTemporaryFiles(dir.path(), false), 7);
  EXPECT_TRUE(fs::exists(dir / ("sub/Layer.idxtmp." + dead + ".4")));  // not recursive
  EXPECT_EQ(removeStaleTemporaryFiles(dir.path(), true), 1);
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  }
  EXPECT_TRUE(fs::is_directory(dir / ("folder.tmp." + dead + ".1")));
  EXPECT_EQ(fileBytes(dir / "Layer.idx"), "bytes");
  EXPECT_EQ(removeStaleTemporaryFiles(dir / "missing", true), 0);

  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
}

TEST(ByteOrderMark, TableOfMarks) {
  using Found = std::optional<std::pair<std::string, std::size_t>>;
  struct Case {
    std::string bytes;
    Found found;
  } cases[] = {
      {"\xEF\xBB\xBFtext", Found({"UTF-8", 3})},
      {std::string("\xFF\xFE\0\0a\0\0\0", 8), Found({"UTF-32LE", 4})},
      {std::string("\0\0\xFE\xFF", 4), Found({"UTF-32BE", 4})},
      {std::string("\xFF\xFE"
                   "a\0",
                   4),
       Found({"UTF-16LE", 2})},
      {std::string("\xFF\xFE\0", 3), Found({"UTF-16LE", 2})},
      {"\xFE\xFF", Found({"UTF-16BE", 2})},
      {"\xEF\xBB", std::nullopt},
      {"plain", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(getEncodingFromBom(c.bytes), c.found);
}

TEST(Read2, MarkThenStrictThenLenient) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    const char* encoding;
    std::optional<std::string> text;
  } cases[] = {
      // The mark wins over the encoding the metadata names.
      {"utf8-mark", "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F\x65", "latin-1", "Grüße"},
      {"utf32le-mark", std::string("\xFF\xFE\0\0\xE9\0\0\0", 8), "utf-8", "é"},
      {"utf16le-mark",
       std::string("\xFF\xFE"
                   "a\0\xE9\0",
                   6),
       "latin-1", "aé"},
      {"utf16be-mark", std::string("\xFE\xFF\0a", 4), "utf-8", "a"},
      // A mark whose encoding fails: the bytes after it go on in the given encoding.
      {"false-mark", "\xEF\xBB\xBF\xE9t\xE9", "latin-1", "été"},
      {"strict", "caf\xE9", "latin-1", "café"},
      {"lenient", "ok \xFF\xFE!", "utf-8", "ok \uFFFD\uFFFD!"},
      {"false-mark-lenient",
       "\xEF\xBB\xBF"
       "a\xFF",
       "utf-8", "a\uFFFD"},
      {"empty", "", "utf-8", ""},
      {"unknown", "text", "no-such-encoding", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string path = writeFile(dir, c.name, c.bytes);
    EXPECT_EQ(read2(path, c.encoding), c.text) << c.name;
  }
  EXPECT_THROW(read2(dir / "missing", "utf-8"), FileError);
}

TEST(Files, ExistsFileFolder) {
  TempDir dir;
  std::string file = writeFile(dir, "a.txt", "");
  EXPECT_TRUE(exists(file) && isFile(file) && !isFolder(file));
  EXPECT_TRUE(exists(dir.path()) && isFolder(dir.path()) && !isFile(dir.path()));
  EXPECT_FALSE(exists(dir / "nothing") || isFile(dir / "nothing") || isFolder(dir / "nothing"));
  EXPECT_EQ(pathText(toPath("a/b/ü.txt")), "a/b/ü.txt");
}

}  // namespace
}  // namespace lemvara
