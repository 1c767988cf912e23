/*
 * Checks that showFile and showFolder pass a path to the opener found on PATH as a single
 * argument, with no shell in between, and report failure when no opener can be found. The
 * FakeOpener fixture puts a shell script named xdg-open first on PATH. The script writes its
 * argument count and then its arguments into the file named by OPENER_OUT. record() waits for that
 * file, reads it and deletes it, so each call in a test sees only the next opening.
 */
#include "core/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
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
using testing::writeFile;

// A stand-in opener on PATH that records its argument count and arguments, one a line.
class FakeOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script writes to a .part file and then renames it, so record() never reads a
    // half-written record.
    writeFile(dir_, "bin/xdg-open",
              "#!/bin/sh\n"
              "printf '%s\\n' \"$#\" \"$@\" > \"$OPENER_OUT.part\"\n"
              "mv \"$OPENER_OUT.part\" \"$OPENER_OUT\"\n");
    chmod((dir_ / "bin/xdg-open").c_str(), 0755);
    path_.emplace("PATH",
                  dir_ / "bin:" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
    out_.emplace("OPENER_OUT", dir_ / "opened.txt");
  }

  // The opener's record, once it has run (waits for the detached child to finish).
  std::string record() {
    // Polls up to 1000 times at 20 ms, about 20 seconds in all, because showFile returns before
    // the opener has finished.
    for (int i = 0; i < 1000 && !exists(dir_ / "opened.txt"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string text = fileBytes(dir_ / "opened.txt");
    std::remove((dir_ / "opened.txt").c_str());
    return text;
  }

  TempDir dir_;
  std::optional<ScopedEnv> path_;
  std::optional<ScopedEnv> out_;
};

TEST_F(FakeOpener, PathIsOneArgumentAndNoShellRuns) {
  std::string tricky = dir_ / "My corpus; $(touch pwned) `touch pwned2` & 'x'.txt";
  ASSERT_TRUE(showFile(tricky));
  EXPECT_EQ(record(), "1\n" + tricky + "\n");
  EXPECT_FALSE(exists(dir_ / "pwned"));
  EXPECT_FALSE(exists("pwned2"));

  ASSERT_TRUE(showFolder(dir_ / "Results"));
  EXPECT_EQ(record(), "1\n" + (dir_ / "Results") + "\n");
}

TEST_F(FakeOpener, RelativeNameIsNeverAnOption) {
  // A relative name comes out with "./" in front, so the opener cannot take a leading dash as an
  // option.
  ASSERT_TRUE(showFile("--help"));
  EXPECT_EQ(record(), "1\n./--help\n");
}

TEST(Platform, NoOpenerIsAFailure) {
  TempDir empty;
  ScopedEnv path("PATH", empty.path());
  EXPECT_FALSE(showFile("/tmp/x.txt"));
  EXPECT_FALSE(showFolder("/tmp"));
  EXPECT_FALSE(showFile(""));
}

}  // namespace
}  // namespace lemvara
