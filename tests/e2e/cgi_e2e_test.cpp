// The hosted entry as a web server runs it: one process per request, CGI variables,
// arguments on standard input, the envelope (without a status line) on standard output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/text.h"
#include "support/server_process.h"

namespace lemvara::testing {
namespace {

const std::string kHead = "Content-type: text/html\nAccess-Control-Allow-Origin: *\n\n";

class CgiE2e : public ::testing::Test {
 protected:
  CgiE2e() { std::filesystem::create_directory(storage_ / "Users"); }

  // Runs lemvara-cgi once; the exact standard output.
  std::string run(const std::string& method, const std::string& query, const std::string& body,
                  std::optional<std::string> length = std::nullopt) {
    std::vector<std::pair<std::string, std::string>> env = {
        {"REQUEST_METHOD", method},
        {"QUERY_STRING", query},
        {"LEMVARA_STORAGE", storage_.path()},
        {"LEMVARA_MASTER_PASSWORD", "opensesame"},
        {"CONTENT_LENGTH", length.value_or(std::to_string(body.size()))}};
    ProgramResult result = runProgram(builtProgram("lemvara-cgi"), {}, env, body);
    EXPECT_EQ(result.status, 0);
    return result.out;
  }
  std::string text(const std::string& method, const std::string& query, const std::string& body,
                   std::optional<std::string> length = std::nullopt) {
    std::string out = run(method, query, body, length);
    EXPECT_EQ(out.rfind(kHead, 0), 0u) << out;
    return envelopeText(std::string_view(out).substr(kHead.size()));
  }

  TempDir storage_;
};

TEST_F(CgiE2e, WritesTheEnvelopeWithoutAStatusLine) {
  EXPECT_EQ(run("POST", "echoPage", "html=Success"),
            kHead + "<html><body>b'U3VjY2Vzcw=='</body></html>\n");
  EXPECT_EQ(text("GET", "echoPage", ""), "Error: server called with GET");
  EXPECT_EQ(text("POST", "", "html=x"), "Error: server called with no query");
  EXPECT_EQ(text("POST", "echoPage", "html=x", "x1"), "Error: malformed Content-Length: x1");
  // Only the first four bytes are read: "html" without its "=".
  EXPECT_EQ(text("POST", "echoPage", "html=cut", "4"),
            "Error in executing task: echoPage: argument without \"=\": html");
}

TEST_F(CgiE2e, AccountsRegisterAndLogInWithTheConfiguredMasterPassword) {
  EXPECT_EQ(text("POST", "register", "user=eve%40uni.org&passw=pa55+word"), "success");
  const std::string folder = storage_ / "Users/eve_uni.org";
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(fileBytes(folder + "/pass.txt").find("pa55"), std::string::npos);

  EXPECT_EQ(text("POST", "login", "user=eve%40uni.org&passw=pa55+word"), "Success");
  EXPECT_EQ(text("POST", "login", "user=eve%40uni.org&passw=pa55"),
            "Error: password does not match for: eve@uni.org");
  EXPECT_EQ(text("POST", "login", "user=eve%40uni.org&passw=opensesame"), "Success");
  EXPECT_EQ(text("POST", "login", "user=eve%40uni.org&passw=quimb"),
            "Error: password does not match for: eve@uni.org");
  const std::string log = text("POST", "getlog", "user=eve%40uni.org");
  EXPECT_EQ(log.rfind("NEW LOGIN for User: eve@uni.org at ", 0), 0u) << log;
  EXPECT_NE(log.find(": Cmd: getlog"), std::string::npos) << log;
  // A command naming a project opens it first, also when it would go on as a ticket.
  EXPECT_EQ(text("POST", "archiveProject", "user=eve%40uni.org&projectid=0"),
            "Error in executing task: archiveProject: There is no project with id 0: the project "
            "list holds 0 projects.");
}

}  // namespace
}  // namespace lemvara::testing
