// Tickets of the real build/lemvara over real HTTP, and of the hosted entry, whose tickets
// run as lemvara-ticket processes: numbers, ticket files, polling with "checkTicket",
// failures as "Error: " texts, the start-up clean-up of old tickets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/text.h"
#include "core/zip_archive.h"
#include "support/cgi_client.h"
#include "support/server_process.h"

namespace lemvara::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Polls until the condition holds; false when the generous deadline passes first.
template <typename Condition>
bool pollUntil(Condition condition) {
  // The deadline is 30 seconds and the wait between checks is 20 ms; a condition that already
  // holds returns true at once without sleeping.
  const Clock::time_point end = Clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Polls "checkTicket" until the ticket is no longer processing; the last answer.
std::string finalAnswer(ServerProcess& server, const std::string& ticket) {
  std::string answer;
  // The result of pollUntil is not used: on timeout the last answer, still "PROCESSING\t<ticket>",
  // is returned, and the caller's comparison fails with it shown.
  pollUntil([&] {
    answer = server.post("checkTicket", "user=Standalone&ticket=" + ticket).text;
    return answer != "PROCESSING\t" + ticket;
  });
  return answer;
}

TEST(TicketsE2e, LongCommandsBecomeTicketsThatEndInTheirAnswer) {
  ServerProcess server;
  TempDir projects;
  ASSERT_EQ(server
                .post("addnewproject",
                      "user=Standalone&name=Demo&folder=" + percentEncode(projects.path()))
                .text,
            "Success");

  // An unknown command still gets a ticket, and its failure arrives only through that ticket. The
  // CR LF in note shows how line breaks are stored in the request file.
  EXPECT_EQ(server.post("noSuchCommand", "user=Standalone&projectid=0&note=a%0D%0Ab").text,
            "STARTED\t1");
  const std::string tickets = server.dataDir() + "/_TICKETS";
  // The request file holds one tab-separated field per line, led by cmd, and the encoded line
  // break is written as "%NEWLINE", so each value stays on its line.
  EXPECT_EQ(fileBytes(tickets + "/1.request"),
            "cmd\tnoSuchCommand\nuser\tStandalone\nprojectid\t0\nnote\ta%NEWLINEb\n");
  // The result file starts with "Error: " and checkTicket puts another in front of it, hence the
  // doubled prefix, as the hand-made ticket 42 below shows.
  EXPECT_EQ(finalAnswer(server, "1"), "Error: Error: Unknown command: noSuchCommand");
  EXPECT_EQ(fileBytes(tickets + "/1.state"), "Error");
  EXPECT_EQ(fileBytes(tickets + "/LASTTICKET"), "1");

  struct Case {
    const char* command;
    const char* body;
    const char* answer;
  };
  const Case cases[] = {
      {"getData", "user=Standalone&aspect=annotations",
       "Error: Error: No Project id for cmd: getData"},
      {"layer2xml", "user=Standalone&projectid=0&layer=..%2Fsecret",
       "Error: Error: Problem storing layer as XML: invalid layer name: ../secret"},
  };
  // Tickets are numbered one after another, so the cases take 2 and 3 after ticket 1.
  int next = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string ticket = std::to_string(next++);
    EXPECT_EQ(server.post(c.command, c.body).text, "STARTED\t" + ticket);
    EXPECT_EQ(finalAnswer(server, ticket), c.answer);
  }
  // The layer name with "../" is refused before anything is written, not even a Results folder.
  EXPECT_FALSE(fs::exists(projects.path() + "/Demo/Results"));

  const std::string ticketLog = fileBytes(server.dataDir() + "/LogTickets.txt");
  EXPECT_NE(ticketLog.find("1: CGISIDE: Creating ticket: noSuchCommand at path: " + tickets +
                           "/1.state\n"),
            std::string::npos)
      << ticketLog;
  EXPECT_NE(ticketLog.find("1: CGISIDE: Ticket Check result: Error\n"), std::string::npos);
}

// The ticket files are made by hand, so checkTicket is tested alone, without a command running.
TEST(TicketsE2e, CheckTicketAnswersFromTheTicketFiles) {
  ServerProcess server;
  const std::string tickets = server.dataDir() + "/_TICKETS";
  fs::create_directories(tickets);

  // A ticket still running, then finished with its result.
  std::ofstream(tickets + "/41.state") << "initiating";
  // Any state other than "Done" or "Error", here "initiating", answers "PROCESSING" and the ticket
  // number.
  EXPECT_EQ(server.post("checkTicket", "user=Standalone&ticket=41").text, "PROCESSING\t41");
  std::ofstream(tickets + "/41.result") << "abc\tdef\n";
  std::ofstream(tickets + "/41.state") << "Done";
  EXPECT_EQ(server.post("checkTicket", "user=Standalone&ticket=41").text, "RESULT abc\tdef\n");

  std::ofstream(tickets + "/42.result") << "Error: no such layer";
  std::ofstream(tickets + "/42.state") << "Error";
  EXPECT_EQ(server.post("checkTicket", "user=Standalone&ticket=42").text,
            "Error: Error: no such layer");

  // secret.state lies one folder above _TICKETS, where "../secret" would lead; the reply refuses
  // the name instead, and this error carries no ticket prefix.
  std::ofstream(server.dataDir() + "/secret.state") << "Done";
  EXPECT_EQ(server.post("checkTicket", "user=Standalone&ticket=..%2Fsecret").text,
            "Error in executing task: checkTicket: no such ticket: ../secret");
  // Ticket 43 has no files at all, so the state file cannot be opened; only the start of the
  // message is fixed.
  const std::string missing = server.post("checkTicket", "user=Standalone&ticket=43").text;
  EXPECT_EQ(missing.rfind("Error in executing task: checkTicket: cannot open ", 0), 0u) << missing;
}

// Sends the request, reads `bytes` bytes of the reply and drops the connection with a
// reset, as a browser tab closed in the middle of a download does. The bytes read.
std::string readPartlyAndDrop(int port, const std::string& request, std::size_t bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // MSG_NOSIGNAL keeps a closed server side from raising SIGPIPE and ending the test process.
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  std::string got(bytes, '\0');
  std::size_t have = 0;
  // Reading stops once `bytes` have come, or when recv reports the end or an error; with 0 bytes
  // nothing is read at all.
  while (have < bytes) {
    ssize_t n = ::recv(fd, got.data() + have, bytes - have, 0);
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  got.resize(have);
  // Lingering on with a zero timeout makes close send a reset instead of an orderly end, just as
  // an abandoned download does.
  linger reset{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd);
  return got;
}

TEST(TicketsE2e, ALargeResultArrivesWholeAndAClientLeavingEarlyStopsOnlyItsOwnReply) {
  ServerProcess server;
  const std::string tickets = server.dataDir() + "/_TICKETS";
  fs::create_directories(tickets);
  // Several MiB of accented, Greek and CJK text, of a length that leaves base64 groups
  // spanning "RESULT " and the file, and chunks ending inside characters.
  std::string result = "File\tHit\n";
  // Lines are added until the result is just over 6 MiB.
  for (int line = 0; result.size() < 6u * 1024 * 1024 + 1; ++line) {
    result += "text" + std::to_string(line % 13) +
              ".txt\tcaf\xC3\xA9 \xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82 "
              "\xE6\x9D\xB1\xE4\xBA\xAC Stra\xC3\x9F" "e " +
              std::to_string(line) + "\n";
  }
  std::ofstream(tickets + "/44.result", std::ios::binary) << result;
  std::ofstream(tickets + "/44.state") << "Done";

  // The reply as it was built whole: status line, envelope head, base64, envelope tail.
  const std::string expected = "HTTP/1.0 200 OK\nContent-type: text/html\n"
                               "Access-Control-Allow-Origin: *\n\n<html><body>b'" +
                               base64Encode("RESULT " + result) + "'</body></html>\n";
  const std::string request = postRequest(server.port(), "checkTicket", "user=Standalone&ticket=44");
  const std::string first = sendRaw(server.port(), request);
  // The sizes are checked first, so the byte comparison below only runs on replies of equal
  // length.
  ASSERT_EQ(first.size(), expected.size());
  // EXPECT_TRUE on == keeps gtest from printing two strings of several MiB; the message gives only
  // the offset of the first differing byte.
  EXPECT_TRUE(first == expected) << "the reply differs from byte "
                                 << std::mismatch(first.begin(), first.end(), expected.begin())
                                            .first -
                                        first.begin();

  // Clients that leave after the first bytes, or before any: the server stops writing to
  // them, stays up and answers the next request in full.
  EXPECT_EQ(readPartlyAndDrop(server.port(), request, 4096), expected.substr(0, 4096));
  // Connects, sends the request and resets without reading anything.
  readPartlyAndDrop(server.port(), request, 0);
  // This reply arrives in full after both dropped clients, so the server is still up.
  EXPECT_EQ(server.post("checkTicket", "user=Standalone&ticket=44").text, "RESULT " + result);
  EXPECT_TRUE(sendRaw(server.port(), request) == expected);
}

TEST(TicketsE2e, FinishedTicketsOlderThanADayAreRemovedAtStart) {
  TempDir home;
  const std::string tickets = home.path() + "/Lemvara6Data/_TICKETS";
  // 25 hours is past the one-day limit the test relies on.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(25);
  struct Ticket {
    const char* number;
    const char* state;
    bool isOld;
    bool kept;
  };
  // Ticket 3 is old and finished and goes. Ticket 4 is old but still "initiating" and stays.
  // Ticket 5 is finished but recent and stays.
  const Ticket seeded[] = {
      {"3", "Done", true, false}, {"4", "initiating", true, true}, {"5", "Error", false, true}};
  for (const Ticket& t : seeded) {
    writeFile(home, std::string("Lemvara6Data/_TICKETS/") + t.number + ".request", "cmd\tx\n");
    writeFile(home, std::string("Lemvara6Data/_TICKETS/") + t.number + ".result", "r");
    writeFile(home, std::string("Lemvara6Data/_TICKETS/") + t.number + ".state", t.state);
    // Only the state file is aged, yet ticket 3's result file goes too: the age is read from the
    // state file, and the ticket's files are removed together.
    if (t.isOld) fs::last_write_time(tickets + "/" + t.number + ".state", old);
  }
  // LASTTICKET survives the clean-up, so the next ticket is 6 even though ticket 3 was removed.
  writeFile(home, "Lemvara6Data/_TICKETS/LASTTICKET", "5");

  ServerOptions options;
  options.dataHome = home.path();
  ServerProcess server(options);
  for (const Ticket& t : seeded) {
    SCOPED_TRACE(t.number);
    EXPECT_EQ(fs::exists(tickets + "/" + t.number + ".state"), t.kept);
    EXPECT_EQ(fs::exists(tickets + "/" + t.number + ".result"), t.kept);
  }
  EXPECT_EQ(server.post("getData", "user=Standalone&aspect=annotations").text, "STARTED\t6");
  EXPECT_EQ(finalAnswer(server, "6"), "Error: Error: No Project id for cmd: getData");
}

// The hosted entry: one lemvara-cgi process per request, tickets as lemvara-ticket
// processes that outlive the request.
class HostedTicketsE2e : public ::testing::Test {
 protected:
  HostedTicketsE2e() {
    // Accounts live under Users, which must exist before "register"; register's session cookie is
    // then picked up by post.
    fs::create_directory(storage_ / "Users");
    EXPECT_EQ(post("register", "user=eve%40uni.org&passw=pa55"), "success");
  }

  // The reply text; the session that "register" opens goes with the later requests.
  std::string post(const std::string& command, const std::string& body) {
    // Every reply must succeed and begin with the same two headers; a session cookie set in it is
    // kept for the later requests.
    const CgiReply reply = client_.request("POST", command, body);
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.headers.rfind("Content-type: text/html\nAccess-Control-Allow-Origin: *\n", 0),
              0u)
        << reply.headers;
    if (std::optional<std::string> set = sessionCookieSet(reply.headers)) client_.setCookie(*set);
    return command == "register" ? withoutToken(reply.text) : reply.text;
  }
  // Waits for the ticket's process to record a final state; the state.
  std::string finalState(const std::string& ticket) {
    // The user's folder name comes from the address with "@" replaced by "_", as user_ shows.
    const std::string path = user_ + "/_TICKETS/" + ticket + ".state";
    std::string state;
    // The ticket runs in its own process that outlives the request, so the state file is polled
    // directly until it leaves "initiating".
    pollUntil([&] {
      state = fileBytes(path);
      return state != "initiating";
    });
    return state;
  }
  std::string result(const std::string& ticket) {
    return fileBytes(user_ + "/_TICKETS/" + ticket + ".result");
  }

  TempDir storage_;
  CgiClient client_{storage_.path()};
  std::string user_ = storage_ / "Users/eve_uni.org";
};

TEST_F(HostedTicketsE2e, ATicketRunsInAProcessOfItsOwnAndRecordsItsEnd) {
  ASSERT_EQ(post("addnewproject", "user=eve%40uni.org&name=Demo"), "Success");
  EXPECT_EQ(post("noSuchCommand", "user=eve%40uni.org&projectid=0"), "STARTED\t1");
  EXPECT_EQ(finalState("1"), "Error");
  // Read from the file, the result carries a single "Error: "; the doubled prefix seen through
  // checkTicket is added when the answer is sent.
  EXPECT_EQ(result("1"), "Error: Unknown command: noSuchCommand");
  const std::string ticketLog = fileBytes(user_ + "/LogTickets.txt");
  EXPECT_NE(ticketLog.find("1: CGISIDE: Ticket processor started\n"), std::string::npos)
      << ticketLog;
  EXPECT_NE(fileBytes(user_ + "/LOG.txt").find(": Cmd: noSuchCommand"), std::string::npos);
}

TEST_F(HostedTicketsE2e, AnUploadedProjectIsUnpackedByItsTicket) {
  ZipWriter zip;
  zip.add("Upload/Upload.lv3",
          "<?xml version='1.0' encoding='utf-8'?>\n<project>\n  <lvversion>5.0</lvversion>\n\n"
          "  <mediatype>text</mediatype>\n</project>");
  zip.add("Upload/Corpus/sub/text.txt", "A short text.\n");
  const std::string body =
      "user=eve%40uni.org&name=Upload.zip&data=" + percentEncode(base64Encode(zip.toBytes()), "");
  EXPECT_EQ(post("storeProject", body), "STARTED\t1");
  EXPECT_EQ(finalState("1"), "Done") << result("1");
  EXPECT_EQ(result("1"), "Success");
  EXPECT_EQ(fileBytes(user_ + "/Projects/Upload/Corpus/sub/text.txt"), "A short text.\n");
  // The uploaded zip is unpacked into Projects/Upload and is not kept there itself.
  EXPECT_FALSE(fs::exists(user_ + "/Projects/Upload.zip"));

  // "!!" is not valid base64, so decoding fails inside the ticket, not in the request.
  EXPECT_EQ(post("storeProject", "user=eve%40uni.org&name=Bad.zip&data=%21%21"), "STARTED\t2");
  EXPECT_EQ(finalState("2"), "Error");
  EXPECT_EQ(result("2").rfind("Error: Failed decoding file on server: ", 0), 0u) << result("2");
}

TEST_F(HostedTicketsE2e, NoTicketIsMadeForAUserWithoutAnAccount) {
  const std::string answer = post("noSuchCommand", "user=nobody%40uni.org");
  EXPECT_EQ(answer.rfind("Error: not logged in as nobody@uni.org", 0), 0u) << answer;
  // The refusal happens before any folder is made for the unknown user.
  EXPECT_FALSE(fs::exists(storage_ / "Users/nobody_uni.org"));
}

}  // namespace
}  // namespace lemvara::testing
