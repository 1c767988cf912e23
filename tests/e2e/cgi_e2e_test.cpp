// The hosted entry as a web server runs it: one process per request, CGI variables,
// arguments on standard input, the envelope (without a status line) on standard output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "core/text.h"
#include "e2e/demo_project_e2e.h"
#include "support/cgi_client.h"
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
        // The parallel test starts its tickets all at once.
        {"LEMVARA_MAX_TICKETS_PER_USER", "32"},
        {"CONTENT_LENGTH", length.value_or(std::to_string(body.size()))}};
    if (!cookie_.empty()) env.emplace_back("HTTP_COOKIE", "lemvara_session=" + cookie_);
    ProgramResult result = runProgram(builtProgram("lemvara-cgi"), {}, env, body);
    EXPECT_EQ(result.status, 0);
    return result.out;
  }
  // The reply text; the session that a login or register opens is kept, as a browser
  // keeps its cookie, and the token after the tab of their reply is left out.
  std::string text(const std::string& method, const std::string& query, const std::string& body,
                   std::optional<std::string> length = std::nullopt) {
    std::string out = run(method, query, body, length);
    const std::size_t end = out.find("\n\n");
    EXPECT_EQ(out.rfind(kHead.substr(0, kHead.size() - 1), 0), 0u) << out;
    if (std::optional<std::string> set = sessionCookieSet(out.substr(0, end + 1))) cookie_ = *set;
    std::string reply = envelopeText(std::string_view(out).substr(end + 2));
    return query == "login" || query == "register" ? withoutToken(reply) : reply;
  }

  TempDir storage_;
  std::string cookie_;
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

// A body over LEMVARA_MAX_REQUEST_BYTES is refused from CONTENT_LENGTH alone: the reply
// names the limit, not a body cut short (only a few bytes are on standard input).
TEST_F(CgiE2e, RequestBodiesOverTheLimitAreRefusedUnread) {
  auto runWith = [&](const std::string& length, const std::string& body) {
    ProgramResult result = runProgram(builtProgram("lemvara-cgi"), {},
                                      {{"REQUEST_METHOD", "POST"},
                                       {"QUERY_STRING", "echoPage"},
                                       {"LEMVARA_STORAGE", storage_.path()},
                                       {"LEMVARA_MAX_REQUEST_BYTES", "1000"},
                                       {"CONTENT_LENGTH", length}},
                                      body);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind(kHead, 0), 0u) << result.out;
    return envelopeText(std::string_view(result.out).substr(kHead.size()));
  };
  EXPECT_EQ(runWith("5000000", "html=x"),
            "Error: the request body of 5000000 bytes is larger than the limit of 1000 bytes "
            "(LEMVARA_MAX_REQUEST_BYTES)");
  const std::string text(995, 'y');
  EXPECT_EQ(runWith("1000", "html=" + text), text);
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

// Each ticket is a process of its own; tickets that change one project still run one after
// another, so parallel coding changes on one document all land.
TEST_F(CgiE2e, ParallelCodingChangesOnOneDocumentAllLand) {
  const std::string user = "user=eve&";
  ASSERT_EQ(text("POST", "register", user + "passw=pw"), "success");
  ASSERT_EQ(text("POST", "addnewproject", user + "name=Demo"), "Success");
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word ";
  ASSERT_EQ(text("POST", "sendData",
                 user + "projectid=0&aspect=addFile&subcorp=S&fname=t.txt&lang=english&text=" +
                     form(words)),
            "Success");
  ASSERT_EQ(text("POST", "sendData",
                 user + "projectid=0&aspect=createLayer&layername=Mood&schemetext=" +
                     form(kMoodScheme)),
            "Success");

  // Segment i covers the i-th word: 5 i .. 5 i + 4.
  constexpr int kTickets = 20;
  std::vector<std::string> started(kTickets);
  std::vector<std::thread> threads;
  for (int i = 0; i < kTickets; ++i) {
    threads.emplace_back([&, i] {
      const std::string change = "addSeg\t" + std::to_string(i + 1) + "\t" +
                                 std::to_string(5 * i) + "\t" + std::to_string(5 * i + 4) +
                                 "\tdeclarative;clause\t\t\t\tfalse\ttrue\n";
      started[i] = text("POST", "sendData",
                        user + "projectid=0&aspect=changeCodings&subcorp=S&fname=t.txt&layer=Mood"
                               "&changes=" + form(change));
    });
  }
  for (std::thread& thread : threads) thread.join();

  const std::string tickets = storage_ / "Users/eve/_TICKETS/";
  // Waits for the ticket's state to leave "initiating"; its result.
  auto finish = [&](const std::string& ticket) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string state = trim(fileBytes(tickets + ticket + ".state"));
      if (state == "Done" || state == "Error") {
        return state + ": " + fileBytes(tickets + ticket + ".result");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::string("still running");
  };
  std::set<std::string> numbers;
  for (int i = 0; i < kTickets; ++i) {
    ASSERT_EQ(started[i].rfind("STARTED\t", 0), 0u) << started[i];
    const std::string ticket = started[i].substr(8);
    numbers.insert(ticket);
    EXPECT_EQ(finish(ticket), "Done: Success") << "ticket " << ticket;
  }
  EXPECT_EQ(numbers.size(), std::size_t{kTickets});

  // The annotations listing: a head line, the sentences, then one line per segment that
  // begins with its id, start and end.
  const std::string listing = text(
      "POST", "getData", user + "projectid=0&aspect=annotations&subcorp=S&fname=t.txt&layer=Mood");
  ASSERT_EQ(listing.rfind("STARTED\t", 0), 0u) << listing;
  const std::string result = finish(listing.substr(8));
  std::set<std::string> segments;
  for (const std::string& line : split(result, "\n")) {
    const std::vector<std::string> fields = split(line, "\t");
    const bool segment =
        fields.size() > 3 && fields[0].find_first_not_of("0123456789") == std::string::npos;
    if (segment) segments.insert(fields[0] + " " + fields[1] + " " + fields[2]);
  }
  std::set<std::string> expected;
  for (int i = 0; i < kTickets; ++i) {
    expected.insert(std::to_string(i + 1) + " " + std::to_string(5 * i) + " " +
                    std::to_string(5 * i + 4));
  }
  EXPECT_EQ(segments, expected) << result;
}

}  // namespace
}  // namespace lemvara::testing
