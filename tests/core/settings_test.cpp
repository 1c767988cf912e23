/*
 * Tests the settings readers, which take each value from a LEMVARA_ environment variable at the
 * moment of the call. When the variable is unset, blank or not a valid value, they fall back to a
 * default. Each case sets its variables through ScopedEnv, so the process environment is restored
 * when the case's scope ends and later tests see it unchanged.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include "scoped_env.h"

namespace lemvara {
namespace {

using testing::ScopedEnv;

// Each variable read below is cleared first, so the defaults hold whatever environment the test
// run starts with.
TEST(Settings, DefaultsWhenUnset) {
  ScopedEnv a("LEMVARA_PORT", std::nullopt);
  ScopedEnv b("LEMVARA_SHELL", std::nullopt);
  ScopedEnv c("LEMVARA_DEVLOG_DIR", std::nullopt);
  ScopedEnv d("LEMVARA_STORAGE", std::nullopt);
  ScopedEnv e("LEMVARA_MASTER_PASSWORD", std::nullopt);
  ScopedEnv f("LEMVARA_MODEL_SERVER", std::nullopt);
  EXPECT_EQ(settings::port(), 8001);
  EXPECT_EQ(settings::shell(), "");
  EXPECT_EQ(settings::devlogDir(), "");
  EXPECT_EQ(settings::storageRoot(), "/storage/lemvara");
  EXPECT_EQ(settings::modelServer(), "");
  // The master password is a setting whose default is the installation's known value.
  EXPECT_EQ(settings::masterPassword(), "quimb");
  EXPECT_TRUE(settings::isMasterPassword("quimb"));
  // An empty string never matches the master password.
  EXPECT_FALSE(settings::isMasterPassword(""));
  // A blank value counts as unset: the default comes back, not an empty password.
  ScopedEnv blank("LEMVARA_MASTER_PASSWORD", "");
  EXPECT_EQ(settings::masterPassword(), "quimb");
}

TEST(Settings, ReadsTheEnvironmentOnEachCall) {
  ScopedEnv a("LEMVARA_SHELL", "/opt/shell/nw");
  ScopedEnv b("LEMVARA_STORAGE", "/srv/lemvara");
  ScopedEnv c("LEMVARA_DEVLOG_DIR", "/tmp/devlog");
  EXPECT_EQ(settings::shell(), "/opt/shell/nw");
  EXPECT_EQ(settings::storageRoot(), "/srv/lemvara");
  EXPECT_EQ(settings::devlogDir(), "/tmp/devlog");
  {
    // The inner override lasts only until its block ends; the read after the block sees the outer
    // value again, which shows that nothing is cached.
    ScopedEnv again("LEMVARA_SHELL", "none");
    EXPECT_EQ(settings::shell(), "none");
  }
  EXPECT_EQ(settings::shell(), "/opt/shell/nw");
}

TEST(Settings, PortValues) {
  struct Case {
    const char* value;
    int port;
  } cases[] = {{"9000", 9000}, {"1", 1},      {"65535", 65535}, {"0", 8001},     {"65536", 8001},
               {"-5", 8001},   {"80x", 8001}, {"", 8001},       {" 8002", 8001}, {"abc", 8001}};
  // Only a whole decimal string from 1 to 65535 is taken. Zero, values out of range, a sign,
  // leading or trailing junk and the empty string all give 8001.
  for (const Case& c : cases) {
    ScopedEnv port("LEMVARA_PORT", c.value);
    EXPECT_EQ(settings::port(), c.port) << c.value;
  }
}

TEST(Settings, SearchBoundsArePositiveCounts) {
  struct Case {
    std::optional<std::string> value;
    std::size_t hits, units;
  } cases[] = {
      {std::nullopt, 10000, 100}, {"250", 250, 250},  {"1", 1, 1},
      {"0", 10000, 100},          {"-3", 10000, 100}, {"12x", 10000, 100},
      {"", 10000, 100},           {" 7", 10000, 100}, {"99999999999999999999999", 10000, 100}};
  // Both search bounds follow one rule: a positive decimal count is used as it is, and anything
  // else, including a number too large to fit, gives the bound's default of 10000 hits or 100
  // units.
  for (const Case& c : cases) {
    ScopedEnv hits("LEMVARA_SEARCH_MAX_HITS", c.value);
    // Both variables get the same value in each case, so one table row checks both readers.
    ScopedEnv units("LEMVARA_SEARCH_MAX_HIT_UNITS", c.value);
    EXPECT_EQ(settings::searchMaxHits(), c.hits) << c.value.value_or("unset");
    EXPECT_EQ(settings::searchMaxHitUnits(), c.units) << c.value.value_or("unset");
  }
}

// The size limits of requests, uploads and archives: positive byte and entry counts; a
// value that is not one gives the default.
TEST(Settings, SizeLimitsArePositiveCounts) {
  constexpr std::size_t kMiB = 1024 * 1024;
  struct Case {
    std::optional<std::string> value;
    std::size_t request, upload, archiveBytes, archiveEntries;
  } cases[] = {
      {std::nullopt, 256 * kMiB, 128 * kMiB, 1024 * kMiB, 50000},
      {"4096", 4096, 4096, 4096, 4096},
      {"0", 256 * kMiB, 128 * kMiB, 1024 * kMiB, 50000},
      {"1e6", 256 * kMiB, 128 * kMiB, 1024 * kMiB, 50000},
      {"-1", 256 * kMiB, 128 * kMiB, 1024 * kMiB, 50000},
  };
  // All four variables share each case's value, so "1e6" shows that every reader refuses exponent
  // notation and falls back to its own default.
  for (const Case& c : cases) {
    ScopedEnv request("LEMVARA_MAX_REQUEST_BYTES", c.value);
    ScopedEnv upload("LEMVARA_MAX_UPLOAD_BYTES", c.value);
    ScopedEnv bytes("LEMVARA_ARCHIVE_MAX_BYTES", c.value);
    ScopedEnv entries("LEMVARA_ARCHIVE_MAX_ENTRIES", c.value);
    const std::string shown = c.value.value_or("unset");
    EXPECT_EQ(settings::maxRequestBytes(), c.request) << shown;
    EXPECT_EQ(settings::maxUploadBytes(), c.upload) << shown;
    EXPECT_EQ(settings::archiveMaxBytes(), c.archiveBytes) << shown;
    EXPECT_EQ(settings::archiveMaxEntries(), c.archiveEntries) << shown;
  }
}

// The check compares the whole string with case: a prefix, an extra character, a change of case or
// the default value all fail once the variable is set.
TEST(Settings, MasterPasswordMustMatchExactly) {
  ScopedEnv master("LEMVARA_MASTER_PASSWORD", "s3cret!");
  EXPECT_EQ(settings::masterPassword(), "s3cret!");
  EXPECT_TRUE(settings::isMasterPassword("s3cret!"));
  for (const char* wrong : {"", "s3cret", "s3cret!!", "S3CRET!", "quimb"}) {
    EXPECT_FALSE(settings::isMasterPassword(wrong)) << wrong;
  }
}

}  // namespace
}  // namespace lemvara
