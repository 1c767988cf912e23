/*
 * Tests the server's request handlers end to end through their text replies. Each reply is an HTML
 * page whose body carries the answer as base64, and the helpers here strip the header lines and
 * decode the body with envelopeText. DesktopResponderTest drives one DesktopResponder over
 * temporary app and data folders and checks tickets, logs, echo and file reading.
 * HostedResponderTest builds a fresh Responder for each request over a Users folder and carries
 * the session cookie from a login or register into that user's later requests. ResponderHandle
 * feeds the CGI entry its method, query and Content-Length directly.
 */
#include "server/responder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "server/desktop_responder.h"
#include "server/request_processor.h"
#include "server/tickets.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::envelopeText;
using testing::fileBytes;
using testing::TempDir;
using testing::writeFile;

// Every envelope starts with these two header lines and the blank line. They are 56 characters, so
// sizeof kHead - 1 skips exactly them and leaves out the terminating NUL.
const char kHead[] = "Content-type: text/html\nAccess-Control-Allow-Origin: *\n\n";

// The reply text of a hosted reply: the envelope after its two header lines.
std::string hostedText(const std::string& out) {
  // rfind from position 0 can only match at the very start, so this checks that the reply begins
  // with the headers.
  EXPECT_EQ(out.rfind(kHead, 0), 0u) << out;
  return envelopeText(std::string_view(out).substr(sizeof kHead - 1));
}

// The desktop handler with its data folder, answering into a string as the server does.
class DesktopResponderTest : public ::testing::Test {
 protected:
  DesktopResponderTest() : responder_(app_.path(), data_.path()) {}

  // The responder points at the local string only for this call and is reset to null afterwards,
  // so it keeps no pointer to the string once the string goes out of scope. Desktop replies put an
  // HTTP status line before the headers, which hosted replies lack.
  std::string post(const std::string& command, std::string_view body) {
    std::string reply;
    responder_.setOutput(&reply);
    responder_.handlePost(command, body);
    responder_.setOutput(nullptr);
    const std::string status = "HTTP/1.0 200 OK\n";
    EXPECT_EQ(reply.rfind(status + kHead, 0), 0u) << reply;
    return envelopeText(std::string_view(reply).substr(status.size() + sizeof kHead - 1));
  }
  std::string logText() const { return fileBytes(data_ / "LOG.txt"); }

  TempDir app_, data_;
  DesktopResponder responder_;
};

// An empty reply still yields b'' in the body. The round trip through envelopeText returns
// multibyte, tab and line-feed bytes unchanged.
TEST(ResponderEnvelope, CarriesTheReplyAsBase64InOneBodyLine) {
  EXPECT_EQ(Responder::envelope("Success"),
            std::string(kHead) + "<html><body>b'U3VjY2Vzcw=='</body></html>\n");
  EXPECT_EQ(Responder::envelope(""), std::string(kHead) + "<html><body>b''</body></html>\n");
  EXPECT_EQ(envelopeText(std::string_view(Responder::envelope("d\xC3\xA9j\xC3\xA0\tvu\n"))
                             .substr(sizeof kHead - 1)),
            "d\xC3\xA9j\xC3\xA0\tvu\n");
}

// The desktop handler throws on a null reply. The hosted handler instead answers it with a plain
// error text in the body, not base64.
TEST(ResponderEnvelope, HostedNullReplyIsAnUnencodedError) {
  TempDir users;
  std::ostringstream out;
  Responder responder("/app", users.path(), &out);
  responder.returnValue(std::nullopt);
  EXPECT_EQ(out.str(), std::string(kHead) +
                           "<html><body>Error: returnValue given null argument</body></html>\n");
}

// Runs once with a Done ticket and once with an Error ticket. A done result must be stored byte
// for byte in the .result file and read back after a RESULT prefix. An error comes back with the
// Error: prefix twice.
TEST_F(DesktopResponderTest, LargeResultComesBackByteExactThroughTheTicketFilesAndTheEnvelope) {
  // Accented, Greek, CJK and emoji words in a result of several envelope chunks, its
  // length no multiple of three, so base64 groups span the "RESULT " head and the file.
  std::string result;
  for (int i = 0; result.size() < 300000; ++i) {
    result += "sub1/t" + std::to_string(i) + ".txt\td\xC3\xA9j\xC3\xA0 \xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82\t"
              "\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80\n";
  }
  result += "x";
  CommandArgs args;
  args.set("user", "Standalone");
  args.set("aspect", "getSearch");
  for (const char* state : {"Done", "Error"}) {
    std::optional<std::string> ticket = TicketFolder(data_.path()).createTicket("getData", args);
    ASSERT_TRUE(ticket);
    RequestProcessor processor(app_.path(), data_.path());
    ASSERT_TRUE(processor.readRequest(*ticket, "Standalone"));
    if (std::string(state) == "Done") {
      processor.reportResult(result);
      EXPECT_EQ(fileBytes(data_ / ("_TICKETS/" + *ticket + ".result")), result);
      EXPECT_EQ(post("checkTicket", "user=Standalone&ticket=" + *ticket), "RESULT " + result);
    } else {
      processor.reportError(result);
      EXPECT_EQ(post("checkTicket", "user=Standalone&ticket=" + *ticket),
                "Error: Error: " + result);
    }
  }
}

// Writes the result and a Done state by hand, with the result holding a byte that is not valid
// UTF-8. checkTicket must then report a failure of the command instead of a result.
TEST_F(DesktopResponderTest, ResultFileThatIsNotUtf8FailsTheCheck) {
  CommandArgs args;
  args.set("user", "Standalone");
  std::optional<std::string> ticket = TicketFolder(data_.path()).createTicket("getData", args);
  ASSERT_TRUE(ticket);
  writeFile(data_, "_TICKETS/" + *ticket + ".result", "caf\xE9");
  writeFile(data_, "_TICKETS/" + *ticket + ".state", "Done");
  EXPECT_EQ(post("checkTicket", "user=Standalone&ticket=" + *ticket).rfind(
                "Error in executing task: checkTicket: ", 0),
            0u);
}

// The reply string stays empty, so nothing is written before the exception.
TEST_F(DesktopResponderTest, NullReplyIsAFailureOfTheCommand) {
  std::string reply;
  responder_.setOutput(&reply);
  EXPECT_THROW(responder_.returnValue(std::nullopt), std::logic_error);
  EXPECT_EQ(reply, "");
}

// The first argument is 19 characters but 22 bytes and is logged whole, while the 20-character one
// is logged as [long value]. So the log limit counts characters and lies below 20. An empty reply
// is logged as nothing between the two spaces.
TEST_F(DesktopResponderTest, EchoPageAnswersItsArgumentAndLogsShortRepliesInFull) {
  const std::string nineteen =
      "\xC3\xA9\xC3\xA9\xC3\xA9"
      "abcdefghijklmnop";  // 19 characters
  EXPECT_EQ(post("echoPage", "html=" + nineteen), nineteen);
  EXPECT_EQ(post("echoPage", "html=abcdefghijklmnopqrst"), "abcdefghijklmnopqrst");
  EXPECT_EQ(post("echoPage", "html="), "");
  EXPECT_EQ(logText(), " ** RETURNED: " + nineteen +
                           " \n ** RETURNED: [long value] \n"
                           " ** RETURNED:  \n");
}

// A body item with no '=' and a missing required argument both fail the command. The log records
// each failure with its exception type on a TRACEBACK line.
TEST_F(DesktopResponderTest, ABodyItemWithoutEqualsSignIsAFailureReplyLoggedWithItsType) {
  EXPECT_EQ(post("echoPage", "html=x&junk"),
            "Error in executing task: echoPage: argument without \"=\": junk");
  EXPECT_EQ(post("echoPage", "text=x"),
            "Error in executing task: echoPage: missing argument: html");
  std::string log = logText();
  EXPECT_NE(log.find("ERROR: Some problem in handlePost for cmd: echoPage: argument without"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("TRACEBACK: std::invalid_argument"), std::string::npos) << log;
  EXPECT_NE(log.find("TRACEBACK: lemvara::MissingArgument"), std::string::npos) << log;
}

// Reading the Latin-1 file as utf-8 fails the same way as an unknown encoding. The not-found path
// is percent-decoded from the body and then markup-escaped in the reply; for example, %26 becomes
// & and then &amp;.
TEST_F(DesktopResponderTest, FileTextReadsInTheNamedEncodingOrSaysWhy) {
  const std::string latin = writeFile(data_, "texts/caf\xC3\xA9.txt", "caf\xE9 cr\xE8me\r\n");
  EXPECT_EQ(post("fileText", "fpath=" + latin + "&encoding=latin-1"),
            "caf\xC3\xA9 cr\xC3\xA8me\r\n");
  EXPECT_EQ(post("fileText", "fpath=" + latin + "&encoding=no-such-encoding"),
            "Error: Could not read file in encoding: no-such-encoding ---");
  EXPECT_EQ(post("fileText", "fpath=" + latin + "&encoding=utf-8"),
            "Error: Could not read file in encoding: utf-8 ---");
  EXPECT_EQ(
      post("fileText", "fpath=/no/such/a%26b%3Cc%3E%22d%22'e'%25f.txt&encoding=utf-8"),
      "Error: File not found: /no/such/a&amp;b&lt;c&gt;&quot;d&quot;&apos;e&apos;&#37;f.txt ---");
  EXPECT_EQ(post("fileText", "encoding=utf-8"),
            "Error in executing task: fileText: missing argument: fpath");
}

// Every listed command is refused before it runs, so no Cmd: line reaches the log.
TEST_F(DesktopResponderTest, CommandsOtherThanFileTextAndEchoNeedAUser) {
  for (const char* command : {"getlog", "clearlog", "getData", "checkTicket", "login"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(post(command, "aspect=filelist&projectid=0"),
              std::string("Error: no user specified for request: ") + command);
  }
  EXPECT_EQ(logText().find("Cmd:"), std::string::npos);
}

// The reply starts at the last NEW LOGIN line, or at the start of the log when there is none, with
// < and > escaped.
TEST_F(DesktopResponderTest, GetlogAnswersFromTheLastLoginWithMarkupEscaped) {
  struct Case {
    const char* log;
    const char* expectedStart;
  };
  const Case cases[] = {
      {"NEW LOGIN for User: x\n<b>one</b>\n", "NEW LOGIN for User: x\n&lt;b&gt;one&lt;/b&gt;\n"},
      {"old line\nNEW LOGIN 1\nmid\nNEW LOGIN 2\nlast <\n", "NEW LOGIN 2\nlast &lt;\n"},
      {"no login here >\n", "no login here &gt;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    writeFile(data_, "LOG.txt", c.log);
    std::string reply = post("getlog", "user=Standalone");
    // The search for the Cmd line starts past the expected opening, so the command's own line must
    // come after the old log text.
    EXPECT_EQ(reply.rfind(c.expectedStart, 0), 0u) << reply;
    // The command's own log line was written before the log was read.
    EXPECT_NE(reply.find(": Cmd: getlog", std::strlen(c.expectedStart)), std::string::npos);
  }
}

// getlog2 reads LogStdOut.txt whole, without cutting it at its NEW LOGIN line. clearlog empties
// LOG.txt to one line feed, and then its own reply is logged after it. clearlog2 leaves the same
// single line feed in LogStdOut.txt. Once that file is removed, getlog2 reports it missing.
TEST_F(DesktopResponderTest, ClearlogLeavesOneLineFeedBeforeItsOwnReplyLine) {
  writeFile(data_, "LOG.txt", "a lot of old lines\n");
  writeFile(data_, "LogStdOut.txt", "output <x>\nNEW LOGIN y\n");
  EXPECT_EQ(post("getlog2", "user=Standalone"), "output &lt;x&gt;\nNEW LOGIN y\n");
  EXPECT_EQ(post("clearlog", "user=Standalone"), "Success");
  EXPECT_EQ(logText(), "\n ** RETURNED: Success \n");
  EXPECT_EQ(post("clearlog2", "user=Standalone"), "Success");
  EXPECT_EQ(fileBytes(data_ / "LogStdOut.txt"), "\n");
  std::filesystem::remove(data_ / "LogStdOut.txt");
  EXPECT_EQ(post("getlog2", "user=Standalone"), "Error: no Stdout log file");
}

// On the desktop handler these commands answer an error naming the command, even when a user is
// given.
TEST_F(DesktopResponderTest, AccountCommandsBelongToTheHostedServer) {
  EXPECT_EQ(post("register", "user=a@b.org&passw=x"),
            "Error: the command register is only available on the hosted server");
  EXPECT_EQ(post("login", "user=a@b.org&passw=x"),
            "Error: the command login is only available on the hosted server");
}

// With Content-Length 10, only html=hello is read from the longer input. An empty length reads no
// body, so html is missing. A length of 40 over 10 bytes of input fails as a short request. A
// length containing a letter or a minus sign is malformed.
TEST(ResponderHandle, AnswersTheCgiEntryByMethodQueryAndLength) {
  struct Case {
    const char* method;
    const char* query;
    const char* length;
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"GET", "echoPage", "", "", "Error: server called with GET"},
      {"POST", "", "5", "html=", "Error: server called with no query"},
      {"POST", "echoPage", "10", "html=hello&more=1", "hello"},
      {"POST", "echoPage", "", "html=hello",
       "Error in executing task: echoPage: missing argument: html"},
      {"POST", "echoPage", "1x", "html=hello", "Error: malformed Content-Length: 1x"},
      {"POST", "echoPage", "-3", "html=hello", "Error: malformed Content-Length: -3"},
      {"POST", "echoPage", "40", "html=hello",
       "Error: the request ended before its Content-Length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.query + " " + c.length);
    TempDir users;
    std::ostringstream out;
    std::istringstream in(c.input);
    Responder responder("/app", users.path(), &out);
    responder.handle(c.method, c.query, c.length, in);
    EXPECT_EQ(hostedText(out.str()), c.expected);
  }
}

// The hosted handler over a storage root with its users folder. Like a browser, the
// fixture keeps the session cookie that a login or register sets (one per user here) and
// sends it with that user's later requests; their replies are given without the token.
class HostedResponderTest : public ::testing::Test {
 protected:
  // Each test gets a Users folder in its own storage root, so register can create user folders in
  // it.
  HostedResponderTest() { std::filesystem::create_directories(users()); }
  std::string users() const { return storage_ / "Users"; }
  std::string post(const std::string& command, std::string_view body) {
    std::ostringstream out;
    Responder responder("/app", users(), &out);  // one handler per request, as under CGI
    // The user is read from the body here only to choose which stored cookie to send; the
    // responder parses the body itself.
    const CommandArgs args = processPostArgs(body);
    const std::string user = args.get("user");
    if (sessions_.count(user)) {
      responder.setRequestEnvironment("lemvara_session=" + sessions_[user], false, "");
    }
    responder.handlePost(command, body);
    std::string text = out.str();
    const std::string cookie = "\nSet-Cookie: lemvara_session=";
    // The token runs from just after the cookie name to the first ';'. The erase goes from the
    // line feed before Set-Cookie up to the one that ends that line. This removes the cookie line
    // but keeps a line feed, so the remaining text again starts with kHead.
    if (const std::size_t at = text.find(cookie); at != std::string::npos) {
      const std::size_t end = text.find('\n', at + 1);
      sessions_[user] = text.substr(at + cookie.size(), text.find(';', at) - at - cookie.size());
      text.erase(at, end - at);
    }
    std::string reply = hostedText(text);
    // Cutting at the first tab drops the token. A reply without a tab is kept whole, because find
    // then gives npos.
    if (command == "login" || command == "register") reply = reply.substr(0, reply.find('\t'));
    return reply;
  }
  TempDir storage_;
  std::map<std::string, std::string> sessions_;
};

// The folder name swaps the '@' of the address for '_', and only the owner may access the folder.
// pass.txt holds an argon2 hash without the plain password. A second register of the same user
// fails and leaves the stored hash unchanged.
TEST_F(HostedResponderTest, RegisterKeepsOnlyAHashInAFolderOfItsOwner) {
  EXPECT_EQ(post("register", "user=ann@uni.org&passw=s3cret%21"), "success");
  const std::string folder = users() + "/ann_uni.org";
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::string stored = fileBytes(folder + "/pass.txt");
  EXPECT_EQ(stored.rfind("$argon2", 0), 0u) << stored;
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);

  EXPECT_EQ(post("register", "user=ann@uni.org&passw=other"),
            "Error:  account already exists for user: ann@uni.org");
  EXPECT_EQ(fileBytes(folder + "/pass.txt"), stored);
}

// The password is registered with a plus sign on each side. Logins with no padding, or with an
// encoded space and line feed, still match, so surrounding whitespace is trimmed before hashing
// and comparing. The master password works for an existing account but not for an unknown user.
TEST_F(HostedResponderTest, LoginComparesTrimmedPasswordsWithTheStoredHash) {
  ASSERT_EQ(post("register", "user=ann@uni.org&passw=+s3cret%21+"), "success");
  struct Case {
    const char* body;
    const char* expected;
  };
  const Case cases[] = {
      {"user=ann@uni.org&passw=s3cret%21", "Success"},
      {"user=ann@uni.org&passw=%20s3cret%21%0A", "Success"},
      {"user=ann@uni.org&passw=s3cret", "Error: password does not match for: ann@uni.org"},
      {"user=ann@uni.org&passw=", "Error: password does not match for: ann@uni.org"},
      {"user=ann@uni.org&passw=quimb", "Success"},
      {"user=bob@uni.org&passw=quimb", "Error: no account for user: bob@uni.org"},
      {"user=ann@uni.org", "Error in executing task: login: missing argument: passw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(post("login", c.body), c.expected);
  }
}

// A user folder made by hand without pass.txt refuses ordinary passwords and says why, but admits
// the master password. recoverpass gives the same reason.
TEST_F(HostedResponderTest, AnAccountWithoutPasswordFileAdmitsOnlyTheMasterPassword) {
  std::filesystem::create_directory(users() + "/cy_uni.org");
  EXPECT_EQ(post("login", "user=cy@uni.org&passw=guess"),
            "Error: no password file for user: cy@uni.org");
  EXPECT_EQ(post("login", "user=cy@uni.org&passw=quimb"), "Success");
  EXPECT_EQ(post("recoverpass", "user=cy@uni.org"), "Error: no password file for user: cy@uni.org");
}

// The reply must be an error that points to an administrator and contains neither the password nor
// any trace of its argon2 hash.
TEST_F(HostedResponderTest, RecoverpassNeverShowsAPassword) {
  ASSERT_EQ(post("register", "user=ann@uni.org&passw=s3cret"), "success");
  std::string reply = post("recoverpass", "user=ann@uni.org");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(reply.find("administrator"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("s3cret"), std::string::npos);
  EXPECT_EQ(reply.find("argon"), std::string::npos);
  EXPECT_EQ(post("recoverpass", "user=bob@uni.org"), "Error: no account for user: bob@uni.org");
}

// Each name, including the percent-encoded one, would lead out of or below the Users folder, and
// register must refuse it before making any folder. ../evil would have landed at storage_/evil,
// which is checked for afterwards.
TEST_F(HostedResponderTest, UserNamesThatLeaveTheUsersFolderAreRefused) {
  for (const char* user : {"..", "../evil", "a/b", "..%2F..%2Ftmp"}) {
    SCOPED_TRACE(user);
    EXPECT_EQ(post("register", std::string("passw=x&user=") + user)
                  .rfind("Error: invalid user name: ", 0),
              0u);
  }
  EXPECT_FALSE(std::filesystem::exists(storage_ / "evil"));
}

// With the Users folder gone, creating the user's folder fails, and the reply names that folder's
// full path before the reason.
TEST_F(HostedResponderTest, RegisterWithoutUsersFolderSaysWhichFolderFailed) {
  std::filesystem::remove(users());
  std::string reply = post("register", "user=ann@uni.org&passw=x");
  EXPECT_EQ(reply.rfind("Error:  Problem creating user folder: " + users() + "/ann_uni.org : ", 0),
            0u)
      << reply;
}

// A user who never registered has no session cookie here, so getlog answers that they are not
// logged in. clearlog then leaves the same single line feed and reply line in the user's own
// LOG.txt as it does on the desktop.
TEST_F(HostedResponderTest, LogCommandsUseTheUsersFolder) {
  ASSERT_EQ(post("register", "user=ann@uni.org&passw=x"), "success");
  writeFile(storage_, "Users/ann_uni.org/LOG.txt", "NEW LOGIN before\n");
  std::string log = post("getlog", "user=ann@uni.org");
  EXPECT_EQ(log.rfind("NEW LOGIN before\n", 0), 0u) << log;
  EXPECT_EQ(post("getlog", "user=nobody@uni.org").rfind("Error: not logged in as nobody@uni.org", 0),
            0u);
  EXPECT_EQ(post("clearlog", "user=ann@uni.org"), "Success");
  EXPECT_EQ(fileBytes(users() + "/ann_uni.org/LOG.txt"), "\n ** RETURNED: Success \n");
}

// Only the requesting user's own folder is readable. Another user's file, a path that climbs with
// .. into that folder, and a system file are all denied, and the reply echoes the path exactly as
// given. Without a user, fileText is refused here, while the desktop handler serves it without
// one.
TEST_F(HostedResponderTest, FileTextReadsOnlyInsideTheUsersOwnFolder) {
  ASSERT_EQ(post("register", "user=ann@uni.org&passw=x"), "success");
  ASSERT_EQ(post("register", "user=bob@uni.org&passw=x"), "success");
  const std::string own = writeFile(storage_, "Users/ann_uni.org/Projects/p/t.txt", "text");
  const std::string other = writeFile(storage_, "Users/bob_uni.org/t.txt", "secret");
  EXPECT_EQ(post("fileText", "user=ann@uni.org&encoding=utf-8&fpath=" + own), "text");
  for (const std::string& path :
       {other, users() + "/ann_uni.org/../bob_uni.org/t.txt", std::string("/etc/passwd")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(post("fileText", "user=ann@uni.org&encoding=utf-8&fpath=" + path),
              "Error: access denied to file: " + path + " ---");
  }
  EXPECT_EQ(post("fileText", "encoding=utf-8&fpath=" + own),
            "Error: no user specified for request: fileText");
}

}  // namespace
}  // namespace lemvara
