#include <gtest/gtest.h>

#include "core/files.h"
#include "core/text.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::TempDir;
using testing::writeFile;

TEST(ImportFileName, DecodesBytesThatNameAnExistingFile) {
  TempDir dir;
  std::string utf8 = writeFile(dir, "Grüße.txt", "x");
  // Already text that names a file: unchanged.
  EXPECT_EQ(importFileName(utf8), utf8);
  // Latin-1 bytes of the same name: decoded to the UTF-8 name of the existing file.
  std::string latin1 = dir.path() + "/Gr\xFC\xDF\x65.txt";
  EXPECT_EQ(importFileName(latin1), utf8);
  // Nothing matches: the name comes back as it came.
  std::string missing = dir.path() + "/caf\xE9.txt";
  EXPECT_EQ(importFileName(missing), missing);
  EXPECT_EQ(importFileName(dir / "nothing.txt"), dir / "nothing.txt");
}

}  // namespace
}  // namespace lemvara
