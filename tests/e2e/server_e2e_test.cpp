// The real build/lemvara over real HTTP: start-up, pages, the reply envelope, the
// immediate commands, bad input, and a clean stop.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "core/text.h"
#include "support/server_process.h"

namespace lemvara::testing {
namespace {

const std::string kEnvelopeHead =
    "HTTP/1.0 200 OK\nContent-type: text/html\nAccess-Control-Allow-Origin: *\n\n";

// A fresh server reports its build folder, its data folder and its start address. The data folder
// exists but has no "test" folder in it.
TEST(ServerE2e, StartsInItsDataFolderAndServesThePages) {
  ServerProcess server;
  const std::string out = server.output();
  EXPECT_NE(out.find("APPDIR: " + std::string(LEMVARA_BUILD_DIR) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Data Dir: " + server.dataDir() + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("appDataDir " + server.dataDir() + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("http://127.0.0.1:" + std::to_string(server.port()) + "/ProjectChooser.html"),
            std::string::npos)
      << out;
  EXPECT_TRUE(std::filesystem::is_directory(server.dataDir()));
  EXPECT_FALSE(std::filesystem::exists(server.dataDir() + "/test"));

  // Each page must come back byte for byte as the file under web/ in the source tree, typed as
  // UTF-8 HTML.
  for (const char* page : {"/ProjectChooser.html", "/MainPage.html", "/ZipWarning.html"}) {
    SCOPED_TRACE(page);
    HttpReply reply = server.get(page);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(reply.body, fileBytes(std::string(LEMVARA_SOURCE_DIR) + "/web" + page));
  }
  EXPECT_EQ(server.get("/NoSuchPage.html").status, 404);
  // A path that climbs out of the web folder is refused with 403 rather than 404. This holds
  // whether the dots are literal or percent-encoded as %2e%2e.
  EXPECT_EQ(server.get("/../CMakeCache.txt").status, 403);
  EXPECT_EQ(server.get("/%2e%2e/CMakeCache.txt").status, 403);
}

TEST(ServerE2e, RepliesAreAStatusLineAndTheEnvelopeByteForByte) {
  ServerProcess server;
  // The '+' in the form body decodes to a space, so the text is "hello world" and its base64 is
  // aGVsbG8gd29ybGQ=. An empty html gives b''. A GET to the command path still gets status 200,
  // with its error carried as the envelope's text.
  HttpReply echo = server.raw(postRequest(server.port(), "echoPage", "html=hello+world"));
  EXPECT_EQ(echo.raw, kEnvelopeHead + "<html><body>b'aGVsbG8gd29ybGQ='</body></html>\n");
  HttpReply empty = server.raw(postRequest(server.port(), "echoPage", "html="));
  EXPECT_EQ(empty.raw, kEnvelopeHead + "<html><body>b''</body></html>\n");
  HttpReply get = server.get("/cgi-bin/lemvara?getlog");
  EXPECT_EQ(get.raw, kEnvelopeHead + "<html><body>b'" +
                         base64Encode("Error: server called with GET") + "'</body></html>\n");
}

TEST(ServerE2e, AnswersFileTextAndTheLogCommands) {
  ServerProcess server;
  TempDir files;
  // The file name holds UTF-8 bytes and the content holds the Latin-1 byte E9, which must come
  // back as UTF-8 C3 A9. The path is percent-encoded because it has non-ASCII bytes.
  const std::string text = writeFile(files, "corpus/t\xC3\xA9xt.txt", "Il \xE9tait une fois\n");
  EXPECT_EQ(server.post("fileText", "encoding=latin-1&fpath=" + percentEncode(text)).text,
            "Il \xC3\xA9tait une fois\n");
  EXPECT_EQ(server.post("fileText", "encoding=klingon&fpath=" + percentEncode(text)).text,
            "Error: Could not read file in encoding: klingon ---");
  // The missing path's angle brackets come back HTML-escaped in the error text.
  EXPECT_EQ(server.post("fileText", "encoding=utf-8&fpath=/no/such/%3Cfile%3E").text,
            "Error: File not found: /no/such/&lt;file&gt; ---");

  // clearlog runs first, so the log read next starts with a new login line. A fresh data folder
  // has no projects, so the project list is empty.
  EXPECT_EQ(server.post("clearlog", "user=Standalone").text, "Success");
  EXPECT_EQ(server.post("getprojectlist", "user=Standalone").text, "");
  const std::string log = server.post("getlog", "user=Standalone").text;
  EXPECT_EQ(log.rfind("NEW LOGIN for User: Standalone at ", 0), 0u) << log;
  EXPECT_NE(log.find(": Cmd: getlog"), std::string::npos) << log;
  EXPECT_EQ(log.find("RETURNED: Success"), std::string::npos) << log;  // before the login
  EXPECT_NE(fileBytes(server.dataDir() + "/LOG.txt").find("NEW LOGIN for User: Standalone"),
            std::string::npos);
}

TEST(ServerE2e, BadRequestsGetAClearAnswerAndTheServerGoesOn) {
  ServerProcess server;
  // This Host header names the server's own address. Requests that carry it pass the host check
  // that the Host and Origin cases below fail.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  struct Case {
    std::string request;
    int status;
    std::string text;  // the envelope's text, for status 200
  };
  // Cases in order: a non-numeric and a doubled Content-Length give 400, and chunked bodies give
  // 411. With no Content-Length the body "html=x" is not taken, so the argument is missing. A bare
  // "junk" has no '=', and getlog has no user. A foreign Origin, a foreign Host or no Host at all
  // give 403, and a garbage request line gives 400.
  const Case cases[] = {
      {"POST /cgi-bin/x?echoPage HTTP/1.1\r\n" + host + "Content-Length: ten\r\n\r\nhtml=x", 400,
       ""},
      {"POST /cgi-bin/x?echoPage HTTP/1.1\r\n" + host +
           "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhtml=x",
       400, ""},
      {"POST /cgi-bin/x?echoPage HTTP/1.1\r\n" + host +
           "Transfer-Encoding: chunked\r\n\r\n6\r\nhtml=x\r\n0\r\n\r\n",
       411, ""},
      {"POST /cgi-bin/x?echoPage HTTP/1.0\r\n" + host + "\r\nhtml=x", 200,
       "Error in executing task: echoPage: missing argument: html"},
      {postRequest(server.port(), "echoPage", "html=x&junk"), 200,
       "Error in executing task: echoPage: argument without \"=\": junk"},
      {postRequest(server.port(), "getlog", "layer=x"), 200,
       "Error: no user specified for request: getlog"},
      {postRequest(server.port(), "echoPage", "html=x", {"Origin: http://evil.example"}), 403, ""},
      {"GET /ProjectChooser.html HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403, ""},
      {"GET /ProjectChooser.html HTTP/1.0\r\n\r\n", 403, ""},
      {"garbage\r\n\r\n", 400, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    HttpReply reply = server.raw(c.request);
    EXPECT_EQ(reply.status, c.status) << reply.raw;
    // Only 200 replies carry an envelope, so only they have a text to compare.
    if (c.status == 200) {
      EXPECT_EQ(envelopeText(reply.body), c.text);
    }
  }
  // A POST without "?" and a body cut short get no reply; the next request is answered.
  EXPECT_EQ(
      server.raw("POST /cgi-bin/lemvara HTTP/1.1\r\n" + host + "Content-Length: 6\r\n\r\nhtml=x")
          .raw,
      "");
  // The head promises 100 body bytes but only 14 are sent.
  const std::string cut =
      "POST /cgi-bin/x?echoPage HTTP/1.1\r\n" + host + "Content-Length: 100\r\n\r\nhtml=only part";
  EXPECT_EQ(server.raw(cut).raw, "");
  EXPECT_EQ(server.post("echoPage", "html=still+here").text, "still here");
  // Requests refused for a foreign Origin or Host leave no trace in LOG.txt.
  EXPECT_EQ(fileBytes(server.dataDir() + "/LOG.txt").find("evil"), std::string::npos);
}

// A request body over LEMVARA_MAX_REQUEST_BYTES is refused from its head alone, before a
// byte of it is read, with 413 and a message that names the limit; one at the limit is
// answered.
TEST(ServerE2e, RequestBodiesOverTheLimitAreRefusedWith413) {
  ServerOptions options;
  // The limit is lowered to 1000 bytes so that a small request can cross it.
  options.env = {{"LEMVARA_MAX_REQUEST_BYTES", "1000"}};
  ServerProcess server(options);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  // Only the head is sent: a server that waited for the body would not answer.
  HttpReply refused =
      server.raw("POST /cgi-bin/x?echoPage HTTP/1.0\r\n" + host + "Content-Length: 1001\r\n\r\n");
  EXPECT_EQ(refused.status, 413) << refused.raw;
  EXPECT_NE(refused.body.find("1001"), std::string::npos) << refused.body;
  EXPECT_NE(refused.body.find("1000 bytes"), std::string::npos) << refused.body;
  EXPECT_NE(refused.body.find("LEMVARA_MAX_REQUEST_BYTES"), std::string::npos) << refused.body;
  // "html=" plus 995 x's is exactly 1000 bytes, so this body sits at the limit and must be
  // answered.
  const std::string text(1000 - 5, 'x');
  EXPECT_EQ(server.post("echoPage", "html=" + text).text, text);
}

TEST(ServerE2e, DefaultFolderIsTheDesktopInTheHomeFolder) {
  TempDir home;
  {
    ServerOptions options;
    // HOME points at an empty folder, so there is no Desktop yet.
    options.env = {{"HOME", home.path()}};
    ServerProcess server(options);
    EXPECT_EQ(
        server.post("defaultFolder", "").text,
        "Error: problem getting desktop folder: there is no folder " + home.path() + "/Desktop/");
    std::filesystem::create_directory(home / "Desktop");
    // The same process now finds the folder, so the Desktop is looked up on each request, not once
    // at start-up. The answer ends with a slash.
    EXPECT_EQ(server.post("defaultFolder", "").text, home.path() + "/Desktop/");
  }
}

TEST(ServerE2e, StopsCleanlyOnSigintAndSigterm) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ServerProcess server;
    ASSERT_EQ(server.post("echoPage", "html=x").text, "x");
    // Each signal gets a fresh server that has served one request. It must exit with status 0 and
    // print "DONE" as its last line.
    EXPECT_EQ(server.stop(signal), 0);
    const std::string out = server.output();
    EXPECT_EQ(out.substr(out.size() - 5), "DONE\n") << out;
  }
}

}  // namespace
}  // namespace lemvara::testing
