// The hosted entry keeps users apart: every command but the account commands needs a
// session of the user it names, only "register" makes a user's folder, every path a
// command names stays inside the user's own folder, and one user runs only so many tickets
// at once. All through the real lemvara-cgi (and its lemvara-ticket processes).
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/text.h"
#include "core/zip_archive.h"
#include "e2e/demo_project_e2e.h"
#include "support/cgi_client.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace lemvara::testing {
namespace {

namespace fs = std::filesystem;

// Every refusal of a command without a valid session starts with this prefix, then the user name
// as decoded and ": ", so the tests match on it with rfind(..., 0) instead of on the whole reply.
const std::string kNotLoggedIn = "Error: not logged in as ";

// A session token is taken to be exactly 64 characters, each of them a digit or a lowercase letter
// a to f; an uppercase letter or a 63-character string fails the check.
bool isToken(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The token after the tab of a "login" or "register" reply.
std::string tokenOf(const std::string& reply) {
  // With no tab in the reply, the result is the empty string, which isToken then rejects.
  const std::size_t tab = reply.find('\t');
  return tab == std::string::npos ? "" : reply.substr(tab + 1);
}

// Every test gets a fresh storage root, with Users made below it before any client runs, and talks
// to it only through CgiClient instances built by client().
class HostedE2e : public ::testing::Test {
 protected:
  // The Users folder has to exist before the first request; the tests then read each user's folder
  // at storage_/Users/<name>.
  HostedE2e() { fs::create_directory(storage_ / "Users"); }

  // Each client carries its own environment, so one test can run the hosted entry with HTTPS,
  // idle-time, master-password or ticket-limit variables that other clients in the same test do
  // not see.
  CgiClient client(std::vector<std::pair<std::string, std::string>> env = {}) {
    return CgiClient(storage_.path(), std::move(env));
  }
  std::string userDir(const std::string& name) const { return storage_ / ("Users/" + name); }

  // Polls the ticket with "checkTicket" (`user` is the value of the argument and what goes
  // with it) until it is no longer processing; the answer.
  std::string finish(CgiClient& as, const std::string& user, const std::string& started) {
    // 8 is the length of "STARTED\t"; std::min keeps substr from throwing on a reply shorter than
    // that, so a malformed reply gives an empty ticket and a failed expectation rather than an
    // exception.
    EXPECT_EQ(started.rfind("STARTED\t", 0), 0u) << started;
    const std::string ticket = started.substr(std::min<std::size_t>(8, started.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string answer;
    do {
      // Because `user` is pasted in as it stands, a caller can pass "eve&token=..." to send the
      // session as an argument on every poll.
      answer = as.post("checkTicket", "user=" + user + "&ticket=" + ticket);
      // Any reply that does not begin with PROCESSING ends the loop, whichever ticket number
      // follows it.
      if (answer.rfind("PROCESSING", 0) != 0) return answer;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    // On timeout no failure is added here; the prefix makes the caller's own expectation on the
    // answer fail and show the last reply.
    return "still processing: " + answer;
  }

  TempDir storage_;
};

TEST_F(HostedE2e, RegisterAndLoginOpenSessionsThatTheCookieAndTheTokenArgumentCarry) {
  CgiClient eve = client();
  // A register reply starts with lowercase "success" and a tab, while login answers with
  // "Success"; each prefix is checked as it stands.
  const CgiReply registered = eve.request("POST", "register", "user=eve&passw=pw");
  ASSERT_EQ(registered.text.rfind("success\t", 0), 0u) << registered.text;
  const std::string token = tokenOf(registered.text);
  EXPECT_TRUE(isToken(token)) << token;
  // The cookie header must match exactly: the token from the body, Path=/, HttpOnly and
  // SameSite=Strict, with no Secure because this client sets no HTTPS variable.
  EXPECT_NE(registered.headers.find("Set-Cookie: lemvara_session=" + token +
                                    "; Path=/; HttpOnly; SameSite=Strict\n"),
            std::string::npos)
      << registered.headers;

  // A second login (another device) gets a session of its own; both stay valid. Over
  // HTTPS the cookie is Secure.
  CgiClient other = client({{"HTTPS", "on"}});
  const CgiReply login = other.request("POST", "login", "user=eve&passw=pw");
  ASSERT_EQ(login.text.rfind("Success\t", 0), 0u) << login.text;
  const std::string second = tokenOf(login.text);
  EXPECT_TRUE(isToken(second));
  // Two logins of the same user get different tokens, and both are used below, so one session does
  // not replace the other.
  EXPECT_NE(second, token);
  EXPECT_NE(login.headers.find("; HttpOnly; SameSite=Strict; Secure\n"), std::string::npos)
      << login.headers;

  eve.setCookie(token);
  // This goes through eve's client without a token argument, so only the cookie set just above
  // carries the session.
  EXPECT_EQ(eve.post("addnewproject", "user=eve&name=Demo"), "Success");
  CgiClient plain = client();  // no cookie: a client that sends the token as an argument
  EXPECT_EQ(plain.post("getprojectlist", "user=eve&token=" + second), "Demo");

  // A ticket started with the token argument does not keep it; no file holds a token.
  const std::string started =
      plain.post("sendData", "user=eve&token=" + second + "&projectid=0&aspect=noSuchAspect");
  // The ticket is polled with the token as an argument, because the plain client sends no cookie.
  EXPECT_EQ(finish(plain, "eve&token=" + second, started).rfind("Error: ", 0), 0u);
  // Each file under the storage root is scanned, by content and by path, for either token, which
  // rules out a session file named after its token as well as one that stores it.
  for (const auto& [path, bytes] : snapshot(storage_.path())) {
    EXPECT_EQ(bytes.find(token), std::string::npos) << path;
    EXPECT_EQ(bytes.find(second), std::string::npos) << path;
    EXPECT_EQ(path.find(token), std::string::npos) << path;
    EXPECT_EQ(path.find(second), std::string::npos) << path;
  }

  // "logout" ends one session and removes the cookie; the other session goes on.
  const CgiReply out = eve.request("POST", "logout", "user=eve");
  EXPECT_EQ(out.text, "Success");
  EXPECT_NE(out.headers.find("Set-Cookie: lemvara_session=; Path=/; HttpOnly; SameSite=Strict; "
                             "Max-Age=0\n"),
            std::string::npos)
      << out.headers;
  // Eve's client still sends the cookie of the session it ended, and the reply names eve as the
  // user without a session.
  EXPECT_EQ(eve.post("getprojectlist", "user=eve").rfind(kNotLoggedIn + "eve: ", 0), 0u);
  // The ended session no longer works through the token argument either, while the other login's
  // session still does on the next line.
  EXPECT_EQ(plain.post("getprojectlist", "user=eve&token=" + token).rfind(kNotLoggedIn, 0), 0u);
  EXPECT_EQ(plain.post("getprojectlist", "user=eve&token=" + second), "Demo");
}

TEST_F(HostedE2e, WithoutASessionOfItsUserNoCommandRunsOrWritesAnything) {
  CgiClient eve = client();
  CgiClient bob = client();
  // Both users register through their own clients, and later posts work without setCookie, so each
  // client goes on with the session its register reply opened.
  ASSERT_EQ(withoutToken(eve.post("register", "user=eve&passw=pw")), "success");
  ASSERT_EQ(withoutToken(bob.post("register", "user=bob&passw=pw")), "success");
  ASSERT_EQ(eve.post("addnewproject", "user=eve&name=Demo"), "Success");
  const std::string own = userDir("eve") + "/Projects/Demo/Demo.lv3";
  const std::string bobToken = bob.cookie();

  // Each entry is a command, a '?', then its arguments; the loop splits at the first '?', and
  // every entry has one, so substr(mark + 1) is always in range.
  const std::vector<std::string> commands = {
      "getprojectlist?",
      "addnewproject?name=X",
      "getlog?",
      "clearlog?",
      "checkTicket?ticket=1",
      "fileText?encoding=utf-8&fpath=" + form(own),
      "deleteProj?projectid=0",
      "hideProj?projectid=0",
      "getData?projectid=0&aspect=filelist",
      "sendData?projectid=0&aspect=addFile&subcorp=S&fname=a.txt&lang=english&text=x",
      "sendData?projectid=0&aspect=changeCodings&subcorp=S&fname=a.txt&layer=L&changes=x",
      "storeProject?name=a.zip&data=",
      "logout?",
  };
  // No session at all, a token that is none, bob's session for eve (as argument and as
  // cookie), and eve's session for bob.
  struct Credentials {
    std::string user, token, cookie;
  };
  // Six cases, each a refusal: no session, a well-formed token that was never issued, a token
  // shaped like a path into bob's sessions, bob's token as argument and as cookie under eve's
  // name, and eve's cookie under bob's name.
  const std::vector<Credentials> credentials = {
      {"eve", "", ""},
      {"eve", std::string(64, 'a'), ""},
      {"eve", "../../bob/_SESSIONS/x", ""},
      {"eve", bobToken, ""},
      {"eve", "", bobToken},
      {"bob", "", eve.cookie()},
  };
  // The users' folders (the storage root also holds the developer log).
  const auto before = snapshot(storage_ / "Users");
  for (const Credentials& c : credentials) {
    CgiClient stranger = client();
    // For most cases the cookie is empty, which sets no usable session on the fresh client.
    stranger.setCookie(c.cookie);
    for (const std::string& command : commands) {
      const std::size_t mark = command.find('?');
      std::string body = "user=" + c.user + "&" + command.substr(mark + 1);
      if (!c.token.empty()) body += "&token=" + c.token;
      SCOPED_TRACE(c.user + " " + body + " cookie " + c.cookie);
      const CgiReply reply = stranger.request("POST", command.substr(0, mark), body);
      // Even logout and checkTicket are refused with the same prefix, so no command in the list
      // runs before the session check.
      EXPECT_EQ(reply.text.rfind(kNotLoggedIn + c.user + ": ", 0), 0u) << reply.text;
      // A refusal must not set or clear a cookie, so it leaves untouched any session the browser
      // holds.
      EXPECT_EQ(reply.headers.find("Set-Cookie"), std::string::npos);
    }
  }
  EXPECT_EQ(snapshot(storage_ / "Users"), before);
  // The sessions still work for their own users.
  EXPECT_EQ(eve.post("getprojectlist", "user=eve"), "Demo");
  // Bob has made no project, so his list is the empty string.
  EXPECT_EQ(bob.post("getprojectlist", "user=bob"), "");
}

TEST_F(HostedE2e, OnlyRegisterMakesAUsersFolder) {
  CgiClient eve = client();
  ASSERT_EQ(withoutToken(eve.post("register", "user=eve&passw=pw")), "success");
  // Commands naming a user without an account, with or without someone's session.
  for (const std::string& token : {std::string(), eve.cookie()}) {
    CgiClient stranger = client();
    const std::string suffix = token.empty() ? "" : "&token=" + token;
    EXPECT_EQ(stranger.post("addnewproject", "user=nobody%40uni.org&name=X" + suffix)
                  .rfind(kNotLoggedIn + "nobody@uni.org", 0),
              0u);
    EXPECT_EQ(stranger.post("storeProject", "user=nobody%40uni.org&name=a.zip&data=" + suffix)
                  .rfind(kNotLoggedIn, 0),
              0u);
    EXPECT_EQ(stranger.post("getlog", "user=nobody%40uni.org" + suffix).rfind(kNotLoggedIn, 0),
              0u);
    EXPECT_EQ(stranger.post("login", "user=nobody%40uni.org&passw=pw"),
              "Error: no account for user: nobody@uni.org");
  }
  // The folder that is checked for this user is nobody_uni.org; none of the refused commands or
  // the failed logins above may have made it.
  EXPECT_FALSE(fs::exists(userDir("nobody_uni.org")));

  // So the account can still be registered, and then used.
  CgiClient nobody = client();
  EXPECT_EQ(withoutToken(nobody.post("register", "user=nobody%40uni.org&passw=pw")), "success");
  EXPECT_EQ(nobody.post("addnewproject", "user=nobody%40uni.org&name=X"), "Success");

  // A folder without a password file, as older versions left behind, can be registered;
  // one with a password file cannot.
  fs::create_directories(userDir("old") + "/Projects/P");
  CgiClient old = client();
  EXPECT_EQ(withoutToken(old.post("register", "user=old&passw=pw")), "success");
  EXPECT_TRUE(fs::is_directory(userDir("old") + "/Projects/P"));
  // A second register of the same user fails, whatever the password, and login with the first
  // password still succeeds.
  EXPECT_EQ(old.post("register", "user=old&passw=other"),
            "Error:  account already exists for user: old");
  EXPECT_EQ(withoutToken(old.post("login", "user=old&passw=pw")), "Success");
}

TEST_F(HostedE2e, SessionsExpireAfterTheIdleTime) {
  // An idle time of 1 minute makes 60 seconds the bound; the two cases below sit at 50 and 70
  // seconds on either side of it.
  CgiClient eve = client({{"LEMVARA_SESSION_IDLE_MINUTES", "1"}});
  ASSERT_EQ(withoutToken(eve.post("register", "user=eve&passw=pw")), "success");
  const std::string sessions = userDir("eve") + "/_SESSIONS";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(sessions)) files.push_back(entry.path());
  // Register opens exactly one session, stored as one file in _SESSIONS, whose modification time
  // the test moves back by hand.
  ASSERT_EQ(files.size(), 1u);
  const fs::path session = files.front();

  // Used 50 seconds ago: still live, and its idle time starts again.
  fs::last_write_time(session, fs::file_time_type::clock::now() - std::chrono::seconds(50));
  EXPECT_EQ(eve.post("getprojectlist", "user=eve"), "");
  // A use 50 seconds after the last one is within the minute and moves the file time back near
  // now; under 30 seconds after the request shows it was rewritten, not left at 50.
  EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(session),
            std::chrono::seconds(30));
  // Unused for more than a minute: expired and removed.
  fs::last_write_time(session, fs::file_time_type::clock::now() - std::chrono::seconds(70));
  // At 70 seconds the session is refused and its file is deleted, not merely ignored.
  EXPECT_EQ(eve.post("getprojectlist", "user=eve").rfind(kNotLoggedIn + "eve: ", 0), 0u);
  EXPECT_FALSE(fs::exists(session));
}

TEST_F(HostedE2e, TheMasterPasswordLogsIntoExistingAccountsOnlyAndIsLogged) {
  const std::vector<std::pair<std::string, std::string>> env = {
      {"LEMVARA_MASTER_PASSWORD", "opensesame"}, {"REMOTE_ADDR", "192.0.2.7"}};
  CgiClient eve = client(env);
  ASSERT_EQ(withoutToken(eve.post("register", "user=eve&passw=pw")), "success");
  CgiClient admin = client(env);
  // The master password opens a session for an existing account, which the next line then uses.
  EXPECT_EQ(withoutToken(admin.post("login", "user=eve&passw=opensesame")), "Success");
  EXPECT_EQ(admin.post("getprojectlist", "user=eve"), "");
  // For a user with no account the master password gives the same error as an ordinary login, and
  // no folder is made.
  EXPECT_EQ(admin.post("login", "user=nobody&passw=opensesame"),
            "Error: no account for user: nobody");
  EXPECT_FALSE(fs::exists(userDir("nobody")));
  EXPECT_EQ(admin.post("login", "user=eve&passw=wrong"), "Error: password does not match for: eve");

  // The access log lies at the storage root, not in a user's folder, and records the kind of login
  // with the user and REMOTE_ADDR; neither password may appear in it.
  const std::string access = fileBytes(storage_ / "LogAccess.txt");
  EXPECT_NE(access.find(" master password login for user eve from 192.0.2.7\n"), std::string::npos)
      << access;
  EXPECT_NE(access.find(" failed login for user eve from 192.0.2.7\n"), std::string::npos)
      << access;
  EXPECT_EQ(access.find("opensesame"), std::string::npos);
  EXPECT_EQ(access.find("wrong"), std::string::npos);
  // The user's own log also records that the master password was used for the session.
  EXPECT_NE(fileBytes(userDir("eve") + "/LOG.txt").find("(logged in with the master password)"),
            std::string::npos);
}

TEST_F(HostedE2e, CheckTicketAnswersFromTheUsersOwnTickets) {
  CgiClient eve = client();
  CgiClient bob = client();
  ASSERT_EQ(withoutToken(eve.post("register", "user=eve&passw=pw")), "success");
  ASSERT_EQ(withoutToken(bob.post("register", "user=bob&passw=pw")), "success");
  ASSERT_EQ(eve.post("addnewproject", "user=eve&name=Demo"), "Success");
  ASSERT_EQ(eve.post("sendData", "user=eve&projectid=0&aspect=addFile&subcorp=S&fname=a.txt&"
                                 "lang=english&text=The+cat+sat."),
            "Success");
  ASSERT_EQ(eve.post("sendData", "user=eve&projectid=0&aspect=createLayer&layername=Mood&"
                                 "schemetext=" + form(kMoodScheme)),
            "Success");
  // The segment runs from 0 to 12, which is the whole of "The cat sat.", 12 characters, coded as
  // declarative within clause.
  const std::string change = "addSeg\t1\t0\t12\tdeclarative;clause\t\t\t\tfalse\ttrue\n";
  const std::string started =
      eve.post("sendData", "user=eve&projectid=0&aspect=changeCodings&subcorp=S&fname=a.txt&"
                           "layer=Mood&changes=" + form(change));
  // Ticket numbers count per user, so eve's first ticket is 1, and bob below asks for a ticket 1
  // of his own.
  ASSERT_EQ(started, "STARTED\t1");
  EXPECT_EQ(finish(eve, "eve", started), "RESULT Success");

  // Bob's ticket 1 is looked for among bob's tickets, of which there are none.
  const std::string answer = bob.post("checkTicket", "user=bob&ticket=1");
  // Bob's ticket 1 does not exist, so he gets an error, and the check on "Success" makes sure
  // eve's result does not leak into it.
  EXPECT_EQ(answer.rfind("Error in executing task: checkTicket: ", 0), 0u) << answer;
  EXPECT_EQ(answer.find("Success"), std::string::npos);
  // %2F decodes to '/', so the ticket is "../1", which must be refused rather than read as a path
  // beside the user's ticket folder.
  EXPECT_EQ(eve.post("checkTicket", "user=eve&ticket=..%2F1").rfind("Error in executing task", 0),
            0u);
}

// Every path a command names stays inside the user's own folder, whether it is another
// user's path, one that climbs out with "..", an absolute server path or a link placed in
// the user's folder that points out of it.
TEST_F(HostedE2e, PathsThatCommandsNameStayInsideTheUsersFolder) {
  CgiClient eve = client();
  CgiClient bob = client();
  ASSERT_EQ(withoutToken(eve.post("register", "user=eve&passw=pw")), "success");
  ASSERT_EQ(withoutToken(bob.post("register", "user=bob&passw=pw")), "success");
  ASSERT_EQ(eve.post("addnewproject", "user=eve&name=Demo"), "Success");
  ASSERT_EQ(bob.post("addnewproject", "user=bob&name=Secret"), "Success");
  ASSERT_EQ(bob.post("sendData", "user=bob&projectid=0&aspect=addFile&subcorp=S&fname=s.txt&"
                                 "lang=english&text=secret"),
            "Success");
  const std::string eveDir = userDir("eve"), bobDir = userDir("bob");
  const std::string bobText = bobDir + "/Projects/Secret/Corpus/S/s.txt";
  const std::string bobProject = bobDir + "/Projects/Secret/Secret.lv3";
  // writeFile returns the full path of the file it wrote, which the scheme cases below then name.
  const std::string bobScheme = writeFile(storage_, "Users/bob/Projects/Secret/Schemes/Mine.xml",
                                          kMoodScheme);
  // Links in eve's folder that point out of it.
  fs::create_directory_symlink(bobDir, eveDir + "/Link");
  fs::create_directory_symlink("/etc", eveDir + "/etc");

  struct Case {
    std::string command, args, expected;
  };
  auto notOwnFile = [](const std::string& p) {
    return "Error: the project file '" + p + "' is not in your own folder.";
  };
  auto notOwnFolder = [](const std::string& p) {
    return "Error: the folder '" + p + "' is not in your own folder.";
  };
  auto notOwnScheme = [](const std::string& p) {
    return "Error: Problem in createLayer: the scheme file '" + p + "' is not in your own folder";
  };
  // The climb starts in eve's own folder, so a check on the path prefix alone would accept it.
  const std::string climb = eveDir + "/../bob/Projects/Secret";
  std::vector<Case> cases;
  // Relative paths are taken from the user's folder (Texts/T/t.txt works below), so "../bob/..."
  // climbs out; pass.txt and _SESSIONS/x lie inside eve's folder yet are refused too.
  for (const std::string& p : {bobText, climb + "/Corpus/S/s.txt", eveDir + "/Link/Projects/Secret/"
                               "Corpus/S/s.txt", std::string("../bob/Projects/Secret/Corpus/S/s.txt"),
                               std::string("/etc/passwd"), eveDir + "/etc/passwd",
                               eveDir + "/pass.txt", std::string("_SESSIONS/x")}) {
    cases.push_back({"fileText", "encoding=utf-8&fpath=" + form(p),
                     "Error: access denied to file: " + p + " ---"});
  }
  // /etc/no-such.lv3 does not exist and still gets the "not in your own folder" message, so the
  // place is checked before the file is looked for.
  for (const std::string& p : {bobProject, climb + "/Secret.lv3",
                               eveDir + "/Link/Projects/Secret/Secret.lv3",
                               std::string("../bob/Projects/Secret/Secret.lv3"),
                               std::string("/etc/passwd"), std::string("/etc/no-such.lv3")}) {
    cases.push_back({"addProject", "projfile=" + form(p), notOwnFile(p)});
  }
  // The user's folder itself, ".", "..", the storage root and "/" are all refused as a folder of
  // texts, while a subfolder such as Texts/T is accepted below.
  for (const std::string& p :
       {std::string("/etc"), bobDir + "/Projects/Secret/Corpus/S", climb + "/Corpus",
        eveDir + "/Link/Projects/Secret/Corpus", eveDir + "/etc", std::string(".."),
        std::string("../bob/Projects/Secret/Corpus/S"), storage_.path(), std::string("/"),
        eveDir, std::string(".")}) {
    cases.push_back({"sendData", "projectid=0&aspect=addFolder&folder=" + form(p), notOwnFolder(p)});
  }
  for (const std::string& p : {bobScheme, climb + "/Schemes/Mine.xml",
                               eveDir + "/Link/Projects/Secret/Schemes/Mine.xml",
                               std::string("../bob/Projects/Secret/Schemes/Mine.xml"),
                               std::string("/etc/passwd")}) {
    cases.push_back({"sendData", "projectid=0&aspect=createLayer&layername=L&scheme=" + form(p),
                     notOwnScheme(p)});
  }
  cases.push_back({"showProjFolder", "projectid=0",
                   "Error: the command showProjFolder is only available on the desktop"});

  const auto eveBefore = snapshot(eveDir + "/Projects");
  const auto bobBefore = snapshot(bobDir);
  // Each case is posted as eve with her cookie, so every refusal here comes from the path check,
  // not from a missing session.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    EXPECT_EQ(eve.post(c.command, "user=eve&" + c.args), c.expected);
  }
  EXPECT_EQ(snapshot(eveDir + "/Projects"), eveBefore);
  // The refused addProject calls left the recent list holding only the Demo project that was made
  // earlier.
  EXPECT_EQ(fileBytes(eveDir + "/Recent.txt"), eveDir + "/Projects/Demo/Demo.lv3\n");

  // Ticket commands: a comparison with bob's project, and archives whose entries climb out.
  const std::string compared =
      finish(eve, "eve", eve.post("getData", "user=eve&projectid=0&aspect=compareProject&layer=L&"
                                             "subjcorp=S&fname=a.txt&target=" + form(bobProject)));
  EXPECT_EQ(compared.rfind("Error: ", 0), 0u) << compared;
  // The comparison fails without the word "secret", the content of bob's text, appearing in the
  // reply.
  EXPECT_EQ(compared.find("secret"), std::string::npos) << compared;
  ZipWriter project;
  // These entries climb out of the project folder; 663 to 665 show where they land instead:
  // "../../bob/..." under Projects/bob, and "/tmp/../Up/Up.lv3" under Projects/tmp/Up, with the
  // ".." parts and the leading '/' dropped.
  project.add("../../bob/Projects/Secret/Corpus/S/s.txt", "overwritten");
  project.add("/tmp/../Up/Up.lv3", "x");
  const std::string uploaded = finish(
      eve, "eve", eve.post("storeProject", "user=eve&name=..%2F..%2Fbob%2Fa.zip&data=" +
                                               form(base64Encode(project.toBytes()))));
  EXPECT_EQ(uploaded, "RESULT Success");
  EXPECT_EQ(fileBytes(eveDir + "/Projects/bob/Projects/Secret/Corpus/S/s.txt"), "overwritten");
  EXPECT_EQ(fileBytes(eveDir + "/Projects/tmp/Up/Up.lv3"), "x");
  ZipWriter texts;
  texts.add("../../../../bob/Projects/Secret/Corpus/S/s.txt", "overwritten");
  texts.add("/etc/x.txt", "x");
  // This result is not checked; only bob's folder and text are compared below to show that no
  // entry got out.
  finish(eve, "eve", eve.post("sendData", "user=eve&projectid=0&aspect=storeTextArchive&name=t.zip"
                                          "&data=" + form(base64Encode(texts.toBytes()))));
  EXPECT_EQ(snapshot(bobDir), bobBefore);
  EXPECT_EQ(fileBytes(bobText), "secret");

  // What is the user's own can be named: a text, a folder of texts, a scheme, the
  // application's shipped schemes.
  writeFile(storage_, "Users/eve/Texts/T/t.txt", "own text");
  // The scheme lies in the user's Texts folder, not in a project, and is still accepted because it
  // is in eve's own folder.
  const std::string ownScheme = writeFile(storage_, "Users/eve/Texts/own.xml", kMoodScheme);
  EXPECT_EQ(eve.post("fileText", "user=eve&encoding=utf-8&fpath=" + form(eveDir + "/Texts/T/t.txt")),
            "own text");
  EXPECT_EQ(eve.post("fileText", "user=eve&encoding=utf-8&fpath=Texts/T/t.txt"), "own text");
  EXPECT_EQ(eve.post("sendData", "user=eve&projectid=0&aspect=addFolder&folder=Texts/T"), "Success");
  EXPECT_EQ(fileBytes(eveDir + "/Projects/Demo/Corpus/T/t.txt"), "own text");
  EXPECT_EQ(eve.post("sendData", "user=eve&projectid=0&aspect=createLayer&layername=Own&scheme=" +
                                     form(ownScheme)),
            "Success");
  EXPECT_EQ(fileBytes(eveDir + "/Projects/Demo/Schemes/Own.xml"), kMoodScheme);
  // The shipped schemes sit in Resources/Schemes beside the built program, outside any user's
  // folder, and are still accepted as a scheme source.
  const std::string shipped = fs::path(builtProgram("lemvara-cgi")).parent_path().string() +
                              "/Resources/Schemes/Error-Granger.xml";
  EXPECT_EQ(eve.post("sendData", "user=eve&projectid=0&aspect=createLayer&layername=Shipped&"
                                 "scheme=" + form(shipped)),
            "Success");
  EXPECT_EQ(fileBytes(eveDir + "/Projects/Demo/Schemes/Shipped.xml"), fileBytes(shipped));
}

// The pids of the lemvara-ticket processes that run the user's ticket over the storage.
std::vector<pid_t> ticketProcesses(const std::string& storage, const std::string& ticket,
                                   const std::string& user) {
  // /proc/<pid>/cmdline holds the arguments separated by NUL bytes, so the suffix matches a
  // program path ending in /lemvara-ticket followed by exactly the ticket and the user as its last
  // two arguments.
  const std::string arguments = std::string("/lemvara-ticket") + '\0' + ticket + '\0' + user + '\0';
  // The environment is checked as well, so ticket processes of other tests running on another
  // storage root are not matched.
  const std::string variable = "LEMVARA_STORAGE=" + storage + '\0';
  std::vector<pid_t> pids;
  // With the error code, a /proc that cannot be opened gives an empty list instead of throwing.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only the numeric entries of /proc are processes; entries such as self or cpuinfo are
    // skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = fileBytes(entry.path().string() + "/cmdline");
    if (!endsWith(cmdline, arguments)) continue;
    if (fileBytes(entry.path().string() + "/environ").find(variable) == std::string::npos) continue;
    pids.push_back(std::stoi(name));
  }
  return pids;
}

TEST_F(HostedE2e, AUserRunsAtMostTheSetNumberOfTicketsAtOnce) {
  // Both clients set a limit of 1, so one ticket of eve refuses a second one of hers, while bob's
  // is counted on its own.
  CgiClient eve = client({{"LEMVARA_MAX_TICKETS_PER_USER", "1"}});
  CgiClient bob = client({{"LEMVARA_MAX_TICKETS_PER_USER", "1"}});
  ASSERT_EQ(withoutToken(eve.post("register", "user=eve&passw=pw")), "success");
  ASSERT_EQ(withoutToken(bob.post("register", "user=bob&passw=pw")), "success");
  ASSERT_EQ(eve.post("addnewproject", "user=eve&name=Demo"), "Success");
  ASSERT_EQ(bob.post("addnewproject", "user=bob&name=Demo"), "Success");
  ASSERT_EQ(eve.post("sendData", "user=eve&projectid=0&aspect=createLayer&layername=Mood&"
                                 "schemetext=" + form(kMoodScheme)),
            "Success");
  const std::string change = "user=eve&projectid=0&aspect=changeCodings&subcorp=S&fname=a.txt&"
                             "layer=Mood&changes=x";

  // A reader holds the project, so eve's coding changes wait for it while they run.
  const std::string lockFile = userDir("eve") + "/Projects/Demo/.lemvara.lock";
  const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  // A shared flock on the project's lock file is held by the test itself, so eve's coding change
  // stays running until the close below releases it.
  ASSERT_EQ(::flock(lock, LOCK_SH), 0);

  ASSERT_EQ(eve.post("sendData", change), "STARTED\t1");
  const std::string refused = eve.post("sendData", change);
  EXPECT_EQ(refused, "Error: too many tickets running: at most 1 of one user run at once; please "
                     "wait until one has finished and try again");
  // A refused ticket leaves no state file behind, so ticket number 2 is still free for the next
  // start.
  EXPECT_FALSE(fs::exists(userDir("eve") + "/_TICKETS/2.state"));
  // Another user's tickets are counted apart.
  EXPECT_EQ(bob.post("sendData", "user=bob&projectid=0&aspect=noSuchAspect"), "STARTED\t1");

  // A ticket process that dies gives its place back.
  const std::vector<pid_t> running = ticketProcesses(storage_.path(), "1", "eve");
  // Exactly one process runs eve's ticket 1; killing it with SIGKILL leaves it no chance to tidy
  // up.
  ASSERT_EQ(running.size(), 1u);
  ASSERT_EQ(::kill(running.front(), SIGKILL), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The wait ends when the process is gone from /proc, or after 20 seconds at most.
  while (!ticketProcesses(storage_.path(), "1", "eve").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The dead ticket's state was never advanced past "initiating", yet the next start is accepted,
  // so a stale state file does not hold a place.
  EXPECT_EQ(fileBytes(userDir("eve") + "/_TICKETS/1.state"), "initiating");
  const std::string next = eve.post("sendData", change);
  ASSERT_EQ(next, "STARTED\t2");
  ::close(lock);
  // With the lock released the ticket runs to an error, since the project holds no text a.txt.
  EXPECT_EQ(finish(eve, "eve", next).rfind("Error: ", 0), 0u);  // there is no text a.txt
  // After ticket 2 has finished, a new ticket may start, so a finished ticket gives its place back
  // too.
  EXPECT_EQ(eve.post("sendData", change).rfind("STARTED\t", 0), 0u);
}

}  // namespace
}  // namespace lemvara::testing
