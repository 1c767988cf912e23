/*
 * Tests the request handler that sits between the HTTP server and the desktop responder. Each
 * request is built by hand, passed to handle(), and the raw reply text is parsed back into status,
 * head and body. The fixture lays out an application folder beside a secret file, plus a symlink
 * leading back out of that folder. The cases check that only this server's own host and origin are
 * answered, that static files never come from outside the application folder, and how cgi-bin GETs
 * and odd POSTs are answered. Commands that run leave lines in the data folder's LOG.txt, which
 * tells answered requests from refused ones.
 */
#include "server/lemvara_request_handler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/http_client.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::envelopeText;
using testing::fileBytes;
using testing::HttpReply;
using testing::parseReply;
using testing::TempDir;
using testing::writeFile;

// The handler is told this port, so every accepted Host and Origin must carry exactly 8123.
constexpr int kPort = 8123;

// A request handler over an application folder with a few pages, and a secret file
// beside (outside) that folder.
class RequestHandlerTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order: root_ and data_ exist before responder_, and
  // responder_ before the handler that is given it.
  RequestHandlerTest()
      : responder_(root_ / "app", data_.path()), handler_(responder_, root_ / "app", kPort) {
    writeFile(root_, "app/ProjectChooser.html", "<p>chooser</p>");
    writeFile(root_, "app/sub dir/a b.txt", "spaced");
    writeFile(root_, "app/script.js", "let x;");
    writeFile(root_, "secret.txt", "outside");
    // A link inside app that leads to the temp root, so secret.txt can be named through it.
    std::filesystem::create_directory_symlink(root_.path(), root_ / "app/link");
  }

  // Header names go in lower case, as every case uses them; the version is fixed so only method,
  // target, headers and body vary.
  HttpReply send(const std::string& method, const std::string& target, const std::string& body,
                 std::vector<std::pair<std::string, std::string>> headers) {
    HttpRequest request;
    request.method = method;
    request.target = target;
    request.version = "HTTP/1.1";
    request.headers = std::move(headers);
    request.body = body;
    return parseReply(handler_.handle(request));
  }
  HttpReply get(const std::string& target) {
    return send("GET", target, "", {{"host", "127.0.0.1:8123"}});
  }
  // The responder keeps its log in the data folder, not the application folder.
  std::string logText() const { return fileBytes(data_ / "LOG.txt"); }

  TempDir root_, data_;
  DesktopResponder responder_;
  LemvaraRequestHandler handler_;
};

TEST_F(RequestHandlerTest, OnlyRequestsForThisServersOwnHostAreAnswered) {
  struct Case {
    std::optional<std::string> host;
    int status;
  };
  const Case cases[] = {
      {"127.0.0.1:8123", 200}, {"localhost:8123", 200},      {"LOCALHOST:8123", 200},
      {"127.0.0.1:8124", 403}, {"127.0.0.1", 403},           {"evil.example:8123", 403},
      {"evil.example", 403},   {"127.0.0.1:8123.evil", 403}, {std::nullopt, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host.value_or("(no Host)"));
    std::vector<std::pair<std::string, std::string>> headers;
    if (c.host) headers.emplace_back("host", *c.host);
    EXPECT_EQ(send("GET", "/ProjectChooser.html", "", headers).status, c.status);
    // An echoPage that runs logs " ** RETURNED: hi ", which the check after the loop counts.
    EXPECT_EQ(send("POST", "/cgi-bin/x?echoPage", "html=hi", headers).status, c.status);
  }
  // Refused commands never ran: only the answered echoes were logged.
  EXPECT_EQ(logText(),
            " ** RETURNED: hi \n ** RETURNED: hi \n"
            " ** RETURNED: hi \n");
}

TEST_F(RequestHandlerTest, PostsFromAnotherOriginAreRefusedWithoutRunningTheCommand) {
  struct Case {
    std::optional<std::string> origin;
    int status;
  };
  // A POST without Origin is accepted; with one, scheme, host and port must all match, so https,
  // another port or the literal "null" is refused.
  const Case cases[] = {
      {std::nullopt, 200},
      {"http://127.0.0.1:8123", 200},
      {"http://localhost:8123", 200},
      {"http://evil.example", 403},
      {"null", 403},
      {"http://127.0.0.1:8124", 403},
      {"https://127.0.0.1:8123", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin.value_or("(no Origin)"));
    // Removed first so the check below shows whether this case's clearlog ran: a run leaves
    // LOG.txt in place, a refusal does not create it.
    std::filesystem::remove(data_ / "LOG.txt");
    std::vector<std::pair<std::string, std::string>> headers = {{"host", "127.0.0.1:8123"}};
    if (c.origin) headers.emplace_back("origin", *c.origin);
    HttpReply reply = send("POST", "/cgi-bin/x?clearlog", "user=Standalone", headers);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(std::filesystem::exists(data_ / "LOG.txt"), c.status == 200);
  }
}

TEST_F(RequestHandlerTest, StaticFilesComeOnlyFromTheApplicationFolder) {
  struct Case {
    const char* target;
    int status;
    const char* body;
  };
  // The query is dropped and escapes decoded before the path is resolved. A folder or the root is
  // 404. Any target that lands outside app gives 403: encoded dots, slashes or backslashes, the
  // link, or a target without a leading slash.
  const Case cases[] = {
      {"/ProjectChooser.html", 200, "<p>chooser</p>"},
      {"/ProjectChooser.html?v=2", 200, "<p>chooser</p>"},
      {"/sub%20dir/a%20b.txt", 200, "spaced"},
      {"/sub dir/./a b.txt", 200, "spaced"},
      {"/missing.html", 404, nullptr},
      {"/", 404, nullptr},
      {"/sub%20dir", 404, nullptr},
      {"/../secret.txt", 403, nullptr},
      {"/%2e%2e/secret.txt", 403, nullptr},
      {"/sub%20dir/..%2F..%2Fsecret.txt", 403, nullptr},
      {"/sub%20dir%5C..%5C..%5Csecret.txt", 403, nullptr},
      {"/link/secret.txt", 403, nullptr},
      {"relative.html", 403, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    HttpReply reply = get(c.target);
    EXPECT_EQ(reply.status, c.status);
    if (c.body) {
      EXPECT_EQ(reply.body, c.body);
    }
    // Whatever the status, the secret file's text must never reach a body.
    EXPECT_EQ(reply.body.find("outside"), std::string::npos);
  }
  HttpReply page = get("/ProjectChooser.html");
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  // The length of "<p>chooser</p>" is 14 bytes.
  EXPECT_EQ(page.header("Content-Length"), "14");
  EXPECT_EQ(get("/script.js").header("Content-Type"), "text/javascript; charset=utf-8");
}

TEST_F(RequestHandlerTest, CgiBinGetsAreAnsweredWithTheGetError) {
  // A GET whose path holds cgi-bin is answered 200 with the old head and an error envelope. This
  // holds with no query and with cgi-bin deeper in the path.
  for (const char* target : {"/cgi-bin/x?echoPage", "/cgi-bin/lemvara", "/app/cgi-bin?getlog"}) {
    SCOPED_TRACE(target);
    HttpReply reply = get(target);
    EXPECT_EQ(reply.head,
              "HTTP/1.0 200 OK\nContent-type: text/html\nAccess-Control-Allow-Origin: *");
    EXPECT_EQ(envelopeText(reply.body), "Error: server called with GET");
  }
}

TEST_F(RequestHandlerTest, APostWithoutQuestionMarkGetsNoReply) {
  HttpRequest request;
  request.method = "POST";
  request.target = "/cgi-bin/echoPage";
  request.headers = {{"host", "127.0.0.1:8123"}};
  request.body = "html=x";
  // A POST target without "?" names no command, and handle() returns an empty string, not even a
  // status line.
  EXPECT_EQ(handler_.handle(request), "");
  // Methods other than GET and POST are answered 405.
  EXPECT_EQ(send("PUT", "/x?echoPage", "html=x", {{"host", "127.0.0.1:8123"}}).status, 405);
}

// The extension is matched in any case; an unknown or missing one falls back to
// application/octet-stream.
TEST(ContentType, FollowsTheExtensionInAnyCase) {
  EXPECT_EQ(contentTypeFor("/a/MainPage.HTML"), "text/html; charset=utf-8");
  EXPECT_EQ(contentTypeFor("/a/style.css"), "text/css; charset=utf-8");
  EXPECT_EQ(contentTypeFor("/a/logo.png"), "image/png");
  EXPECT_EQ(contentTypeFor("/a/data.bin"), "application/octet-stream");
  EXPECT_EQ(contentTypeFor("/a/noextension"), "application/octet-stream");
}

}  // namespace
}  // namespace lemvara
