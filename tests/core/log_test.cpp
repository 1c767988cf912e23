/*
 * Tests the log functions. logTo writes its items, each followed by a space, as one line of
 * LOG.txt in a folder. appendToFile adds a whole line and returns false when it cannot. log1
 * writes the developer log LOG4.txt only in the folder named by LEMVARA_DEVLOG_DIR. The nested
 * blocks change that variable through ScopedEnv for their own scope only.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "core/files.h"
#include "core/text.h"
#include "scoped_env.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::fileBytes;
using testing::ScopedEnv;
using testing::TempDir;

TEST(Log, LinesOfItems) {
  TempDir dir;
  logTo(dir.path(), "Opening", 3, "files");
  logTo(dir.path(), "done");
  // Each item gets a trailing space, so "Opening", 3, "files" becomes "Opening 3 files " before
  // the newline.
  EXPECT_EQ(fileBytes(dir / "LOG.txt"), "Opening 3 files \ndone \n");
  EXPECT_FALSE(appendToFile(dir / "no/such/folder/LOG.txt", "x\n"));
}

TEST(Log, ConcurrentAppendsNeverInterleave) {
  TempDir dir;
  std::string path = dir / "LOG.txt";
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &path] {
      // Long lines make a torn write likely if appends were not whole.
      std::string body(2000 + t * 37, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) {
        ASSERT_TRUE(appendToFile(path, std::to_string(t) + ":" + body + "\n"));
      }
    });
  }
  for (std::thread& th : threads) th.join();

  std::map<int, int> counts;
  // The number before the colon names the thread, and the rest must equal that thread's whole
  // body; for thread 2 that is 2074 'c' characters. A torn or mixed write fails here.
  for (const std::string& line : split(fileBytes(path), "\n")) {
    if (line.empty()) continue;
    std::size_t colon = line.find(':');
    ASSERT_NE(colon, std::string::npos);
    int t = std::stoi(line.substr(0, colon));
    ASSERT_EQ(line.substr(colon + 1), std::string(2000 + t * 37, static_cast<char>('a' + t)));
    ++counts[t];
  }
  // Every thread must appear, each exactly kLines times.
  ASSERT_EQ(counts.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [t, n] : counts) EXPECT_EQ(n, kLines) << "thread " << t;
}

// The developer log goes only where LEMVARA_DEVLOG_DIR says: an existing hosted storage
// root (where every request of a shared server would add to it without end) is never used.
TEST(Log, DeveloperLogOnlyInItsOwnFolder) {
  TempDir storage;
  TempDir devlog;
  ScopedEnv root("LEMVARA_STORAGE", storage.path());
  {
    ScopedEnv dev("LEMVARA_DEVLOG_DIR", std::nullopt);
    log1("nowhere");
    EXPECT_FALSE(exists(storage / "LOG4.txt"));
  }
  ScopedEnv dev("LEMVARA_DEVLOG_DIR", devlog.path());
  log1("first");
  log1("second");
  EXPECT_EQ(fileBytes(devlog / "LOG4.txt"), "first\nsecond\n");
  EXPECT_FALSE(exists(storage / "LOG4.txt"));
  // A true second argument starts the file afresh, so only "fresh" remains.
  log1("fresh", true);
  EXPECT_EQ(fileBytes(devlog / "LOG4.txt"), "fresh\n");
}

TEST(Log, DeveloperLogFallsBackAndIgnoresFailures) {
  TempDir devlog;
  ScopedEnv root("LEMVARA_STORAGE", devlog / "no-such-root");
  {
    ScopedEnv dev("LEMVARA_DEVLOG_DIR", devlog.path());
    log1("one");
    log1("two", true);
    log1("three");
    // The fresh start of "two" dropped "one".
    EXPECT_EQ(fileBytes(devlog / "LOG4.txt"), "two\nthree\n");
  }
  {
    ScopedEnv dev("LEMVARA_DEVLOG_DIR", devlog / "missing/folder");
    log1("lost");  // no folder: silently nothing
    EXPECT_FALSE(exists(devlog / "missing"));
  }
  ScopedEnv dev("LEMVARA_DEVLOG_DIR", std::nullopt);
  log1("nowhere", true);
  // With the variable unset, even a fresh start leaves the old file untouched.
  EXPECT_EQ(fileBytes(devlog / "LOG4.txt"), "two\nthree\n");
}

}  // namespace
}  // namespace lemvara
