/*
 * Tests session tokens, session cookie parsing, path containment and a hosted user registry, using
 * real folders made in temporary directories. A SessionStore is built for one user folder with a
 * lifetime. open() issues a token and leaves an empty file under that folder's _SESSIONS
 * directory, check() and close() find the session again from the token, and expiry is judged by
 * that file's write time. The cookie and path helpers are free functions checked against tables of
 * inputs and expected results.
 */
#include "server/sessions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "server/user_manager.h"
#include "server/user_paths.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(Sessions, ATokenProvesOnlyItsOwnUsersLiveSession) {
  TempDir users;
  fs::create_directory(users / "eve");
  fs::create_directory(users / "bob");
  // Both stores sit in sibling folders under the same root, so a token issued by one must not be
  // accepted by the other.
  SessionStore eve(users / "eve", std::chrono::minutes(1));
  SessionStore bob(users / "bob", std::chrono::minutes(1));
  const std::optional<std::string> token = eve.open();
  ASSERT_TRUE(token);
  EXPECT_TRUE(SessionStore::isTokenForm(*token));
  EXPECT_NE(eve.open(), token);  // every session has a token of its own
  EXPECT_TRUE(eve.check(*token));
  EXPECT_FALSE(bob.check(*token));
  // Each rejected input tests a separate rule: empty text, a 64-character string of zeros that was
  // never issued, the real token with one extra character, and a relative path that climbs back
  // into eve's session folder with the tail of the token from offset 17.
  for (const std::string& other : {std::string(), std::string(64, '0'), *token + "0",
                                   std::string("../eve/_SESSIONS/") + token->substr(17)}) {
    EXPECT_FALSE(eve.check(other)) << other;
  }
  // Only a hash is kept: no file is named after the token.
  for (const auto& entry : fs::directory_iterator(users / "eve/_SESSIONS")) {
    EXPECT_NE(entry.path().filename().string(), *token);
    // Each session file must be empty, so only its name and its write time record the session.
    EXPECT_EQ(fs::file_size(entry.path()), 0u);
  }
  // close reports whether it removed a session, so a second close of the same token returns false.
  EXPECT_TRUE(eve.close(*token));
  EXPECT_FALSE(eve.check(*token));
  EXPECT_FALSE(eve.close(*token));
}

TEST(Sessions, AnUnusedSessionExpiresAndNoFolderIsMadeForAUserWithoutOne) {
  TempDir users;
  fs::create_directory(users / "eve");
  SessionStore eve(users / "eve", std::chrono::seconds(60));
  const std::string token = eve.open().value();
  // The folder holds exactly one session at this point, so the first directory entry is the file
  // for token.
  const fs::path file = fs::directory_iterator(users / "eve/_SESSIONS")->path();
  // Moving the write time 90 seconds back puts the session past the 60-second lifetime given to
  // the store above.
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(90));
  // Another login removes the expired session on its way.
  ASSERT_TRUE(eve.open());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(eve.check(token));

  // The folder for nobody was never created; open must fail with an error text and must not create
  // it on the way.
  SessionStore nobody(users / "nobody", std::chrono::seconds(60));
  EXPECT_FALSE(nobody.open());
  EXPECT_NE(nobody.lastError().find("no account folder"), std::string::npos);
  EXPECT_FALSE(fs::exists(users / "nobody"));
}

TEST(Sessions, CookieValuesAreFoundByNameInTheHeader) {
  struct Case {
    const char* header;
    std::vector<std::string> values;
  };
  // Matching is by the exact cookie name, so xlemvara_session is ignored. Every matching pair is
  // returned in header order, surrounding double quotes are stripped, and a name without '=' gives
  // nothing.
  const Case cases[] = {
      {"", {}},
      {"lemvara_session=abc", {"abc"}},
      {"a=1; lemvara_session=abc; b=2", {"abc"}},
      {"xlemvara_session=no;lemvara_session=\"q\" ; lemvara_session=second", {"q", "second"}},
      {"lemvara_session", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cookieValues(c.header, kSessionCookie), c.values) << c.header;
  }
  // Both forms carry Path, HttpOnly and SameSite=Strict. The second call, with an empty value and
  // true, also carries Max-Age=0 and Secure, the form that clears the cookie.
  EXPECT_EQ(sessionCookieHeader("t", false),
            "Set-Cookie: lemvara_session=t; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(sessionCookieHeader("", true),
            "Set-Cookie: lemvara_session=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0; Secure");
}

TEST(UserPaths, OnlyPathsThatResolveBelowTheFolderAreInside) {
  TempDir root;
  fs::create_directories(root / "Users/eve/Projects");
  fs::create_directories(root / "Users/eve2");
  // out links to a sibling folder and in links back inside eve, so resolution must follow links:
  // paths through out fall outside and paths through in stay inside.
  fs::create_directory_symlink(root / "Users/eve2", root / "Users/eve/out");
  fs::create_directory_symlink(root / "Users/eve/Projects", root / "Users/eve/in");
  const std::string eve = root / "Users/eve";
  struct Case {
    std::string path;
    std::optional<std::string> resolved;
  };
  // Relative paths resolve against the folder. The folder itself, with or without a trailing
  // slash, is not inside unless the third argument is true, as the calls after the loop show. eve2
  // starts with the same characters as eve but is a different folder.
  const Case cases[] = {
      {eve + "/Projects/a.txt", eve + "/Projects/a.txt"},
      {"Projects/new/b.txt", eve + "/Projects/new/b.txt"},
      {eve + "/in/c.txt", eve + "/Projects/c.txt"},
      {eve + "/Projects/../Projects", eve + "/Projects"},
      {eve, std::nullopt},
      {eve + "/", std::nullopt},
      {root / "Users/eve2/x", std::nullopt},
      {eve + "/out/x", std::nullopt},
      {eve + "/../eve2/x", std::nullopt},
      {"../eve2/x", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveInside(c.path, eve), c.resolved) << c.path;
  }
  EXPECT_EQ(resolveInside(eve + "/", eve, true), eve);
  EXPECT_EQ(resolveInside("..", eve, true), std::nullopt);
  // pass.txt and entries under _SESSIONS at the top of the account folder count as account files.
  // A file of the same name deeper down does not, and neither does a name that only begins with
  // _SESSIONS.
  EXPECT_TRUE(isAccountFile(eve + "/pass.txt", eve));
  EXPECT_TRUE(isAccountFile(eve + "/_SESSIONS/abc", eve));
  EXPECT_FALSE(isAccountFile(eve + "/Projects/pass.txt", eve));
  EXPECT_FALSE(isAccountFile(eve + "/_SESSIONSx", eve));
}

// The registry of a hosted user makes nothing for a user without a folder: only
// "register" makes one.
TEST(HostedRegistry, NoProjectOrUploadMakesTheFolderOfAUserWithoutAnAccount) {
  // The context names a folder that does not exist in hosted mode; both calls must fail with the
  // no-account error and leave the temporary root empty.
  TempDir root;
  UserContext context;
  context.standalone = false;
  context.userDir = root / "nobody";
  context.dataDir = context.userDir;
  context.user = "nobody";
  UserManager users(context);
  EXPECT_EQ(users.addNewProject("Demo", std::nullopt), "Error: no account for user: nobody");
  EXPECT_FALSE(users.storeUploadedProject("a.zip", ""));
  EXPECT_EQ(users.lastError(), "Failed saving file on server: no account for user: nobody");
  EXPECT_TRUE(fs::is_empty(root.path()));
}

}  // namespace
}  // namespace lemvara
