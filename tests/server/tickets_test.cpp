/*
 * Tests the folder-based ticket store under a data folder: numbering through the
 * _TICKETS/LASTTICKET counter, the request file format, which names count as tickets, the log, and
 * the removal of old finished tickets. A TicketFolder rereads the counter on every call, and
 * LASTTICKET.tmp marks that another creator holds it. The tests cover concurrent creators,
 * abandoned holds and unreadable counters. Requests are stored as key, tab, value lines, with line
 * breaks in values written as %NEWLINE marks and read back as newlines.
 */
#include "server/tickets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::fileBytes;
using testing::TempDir;
using testing::writeFile;

namespace fs = std::filesystem;

TEST(TicketNumbers, CountFromOneAndStartAgainAfterTheLast) {
  TempDir data;
  TicketFolder tickets(data.path());
  EXPECT_EQ(tickets.openNewTicket(), "1");
  EXPECT_EQ(fileBytes(data / "_TICKETS/LASTTICKET"), "1");
  EXPECT_EQ(tickets.openNewTicket(), "2");
  // Each successful issue leaves the counter in place and no hold file behind.
  EXPECT_FALSE(fs::exists(data / "_TICKETS/LASTTICKET.tmp"));

  struct Case {
    const char* counter;
    const char* next;
  };
  // Numbers wrap once the next one would exceed 10000000: 9999999 becomes 10000000, while 10000000
  // and anything larger restart at 1. Whitespace around the stored counter is ignored.
  const Case cases[] = {{"0", "1"},        {"41", "42"},      {"9999999", "10000000"},
                        {"10000000", "1"}, {"25000000", "1"}, {" 7\n", "8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter);
    // Each case overwrites the counter directly, so the same TicketFolder must take its next
    // number from the file, not from a count kept in memory.
    writeFile(data, "_TICKETS/LASTTICKET", c.counter);
    EXPECT_EQ(tickets.openNewTicket(), c.next) << tickets.lastError();
    EXPECT_EQ(fileBytes(data / "_TICKETS/LASTTICKET"), c.next);
  }
}

TEST(TicketNumbers, ACounterThatHoldsNoNumberIsAnErrorAndStaysAsItWas) {
  TempDir data;
  writeFile(data, "_TICKETS/LASTTICKET", "twelve");
  TicketFolder tickets(data.path());
  EXPECT_EQ(tickets.openNewTicket(), std::nullopt);
  EXPECT_NE(tickets.lastError().find("holds no number: \"twelve\""), std::string::npos)
      << tickets.lastError();
  // The failure leaves the unreadable counter exactly as it was and no hold file behind.
  EXPECT_EQ(fileBytes(data / "_TICKETS/LASTTICKET"), "twelve");
  EXPECT_FALSE(fs::exists(data / "_TICKETS/LASTTICKET.tmp"));
}

TEST(TicketNumbers, AHeldCounterIsWaitedForThenRefusedWithAClearError) {
  TempDir data;
  writeFile(data, "_TICKETS/LASTTICKET.tmp", "41");  // another creator holds it
  // Together with the next test, these values show the first duration as the wait for a hold and
  // the second as the age at which a hold is taken back. A 100 ms wait against a one-hour
  // threshold means this fresh hold is respected.
  TicketFolder tickets(data.path(), {std::chrono::milliseconds(100), std::chrono::hours(1)});
  EXPECT_EQ(tickets.openNewTicket(), std::nullopt);
  EXPECT_NE(tickets.lastError().find("is held by another process"), std::string::npos)
      << tickets.lastError();
  // Neither restarted at 0 nor taken away from its holder.
  EXPECT_FALSE(fs::exists(data / "_TICKETS/LASTTICKET"));
  // The counter file is not recreated, and the held value stays in the .tmp file.
  EXPECT_EQ(fileBytes(data / "_TICKETS/LASTTICKET.tmp"), "41");
}

TEST(TicketNumbers, ACounterLeftHeldByACreatorThatDiedIsTakenBack) {
  TempDir data;
  writeFile(data, "_TICKETS/LASTTICKET.tmp", "41");
  // With a zero age threshold the existing hold is taken back at once. Its value 41 counts as the
  // current counter, so 42 is issued, leaving LASTTICKET at 42 and no hold file.
  TicketFolder tickets(data.path(), {std::chrono::seconds(60), std::chrono::milliseconds(0)});
  EXPECT_EQ(tickets.openNewTicket(), "42") << tickets.lastError();
  EXPECT_EQ(fileBytes(data / "_TICKETS/LASTTICKET"), "42");
  EXPECT_FALSE(fs::exists(data / "_TICKETS/LASTTICKET.tmp"));
}

TEST(TicketNumbers, CreatorsRunningAtOnceNeverShareANumber) {
  TempDir data;
  constexpr int kThreads = 6, kEach = 40;
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // 6 threads each making 40 calls must yield every number from 1 to 240 exactly once. A failure
    // is stored as a "failed: " string, so it shows up as an extra element when the sets are
    // compared.
    threads.emplace_back([&, t] {
      // Each thread stands for a separate creator process with its own folder object.
      TicketFolder tickets(data.path(), {std::chrono::seconds(60), std::chrono::seconds(60)});
      for (int i = 0; i < kEach; ++i) {
        std::optional<std::string> ticket = tickets.openNewTicket();
        got[t].push_back(ticket.value_or("failed: " + tickets.lastError()));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> unique;
  for (const auto& list : got) unique.insert(list.begin(), list.end());
  std::set<std::string> expected;
  for (int n = 1; n <= kThreads * kEach; ++n) expected.insert(std::to_string(n));
  EXPECT_EQ(unique, expected);
  // The final counter equals the 240 tickets issued, so no increment was lost between creators.
  EXPECT_EQ(fileBytes(data / "_TICKETS/LASTTICKET"), std::to_string(kThreads * kEach));
}

TEST(TicketNumbers, AMissingDataFolderIsNotCreated) {
  TempDir data;
  // createTicket must not create a missing data folder itself, even though it needs _TICKETS
  // inside it.
  TicketFolder tickets(data / "no-such-user");
  EXPECT_EQ(tickets.createTicket("getData", {}), std::nullopt);
  EXPECT_NE(tickets.lastError().find("cannot create the ticket folder"), std::string::npos);
  EXPECT_FALSE(fs::exists(data / "no-such-user"));
}

TEST(TicketRequests, ValuesLoseTheirLineBreaksToNewlineMarks) {
  struct Case {
    std::string value;
    std::string stored;
    std::string readBack;
  };
  // CRLF counts as one break, while a lone CR and a lone LF each count as one. Only the last
  // trailing break is dropped: "a\n\nb\n\n" keeps one mark at the end. Tabs stay, and the byte
  // sequences in the seventh and eighth cases also become marks. Decoding turns every %NEWLINE
  // into a newline, including one the value held as plain text.
  const Case cases[] = {
      {"a\r\nb", "a%NEWLINEb", "a\nb"},
      {"a\rb\nc", "a%NEWLINEb%NEWLINEc", "a\nb\nc"},
      {"one line\n", "one line", "one line"},
      {"a\n\nb\n\n", "a%NEWLINE%NEWLINEb%NEWLINE", "a\n\nb\n"},
      {"", "", ""},
      {"\n", "", ""},
      {"x\xE2\x80\xA8y\xE2\x80\xA9z\xC2\x85w", "x%NEWLINEy%NEWLINEz%NEWLINEw", "x\ny\nz\nw"},
      {"a\vb\fc\x1c"
       "d",
       "a%NEWLINEb%NEWLINEc%NEWLINEd", "a\nb\nc\nd"},
      {"tab\tstays", "tab\tstays", "tab\tstays"},
      {"says %NEWLINE", "says %NEWLINE", "says \n"},
      {"caf\xC3\xA9 \xE2\x80\x99", "caf\xC3\xA9 \xE2\x80\x99", "caf\xC3\xA9 \xE2\x80\x99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(encodeRequestValue(c.value), c.stored);
    EXPECT_EQ(decodeRequestValue(encodeRequestValue(c.value)), c.readBack);
  }
}

TEST(TicketRequests, CreatingATicketWritesItsStateAndRequestAndLogsIt) {
  TempDir data;
  CommandArgs args;
  args.set("user", "Standalone");
  args.set("projectid", "0");
  args.set("aspect", "changeCodings");
  // The value holds tabs as well as line breaks; the round trip below shows the tabs kept inside
  // the value.
  args.set("changes", "addSeg\t1\r\naddSeg\t2\n");
  args.set("comment", "");
  TicketFolder tickets(data.path());
  // Numbers start at 1 in a fresh folder. Each call writes N.state holding "initiating" and
  // N.request whose first line is the command.
  ASSERT_EQ(tickets.createTicket("sendData", args), "1") << tickets.lastError();
  ASSERT_EQ(tickets.createTicket("getData", args), "2") << tickets.lastError();

  EXPECT_EQ(fileBytes(data / "_TICKETS/1.state"), "initiating");
  const std::string request = fileBytes(data / "_TICKETS/1.request");
  // cmd comes first, then the arguments in the order they were set, and an empty value still
  // writes its key and tab.
  EXPECT_EQ(request,
            "cmd\tsendData\nuser\tStandalone\nprojectid\t0\naspect\tchangeCodings\n"
            "changes\taddSeg\t1%NEWLINEaddSeg\t2\ncomment\t\n");
  EXPECT_EQ(fileBytes(data / "_TICKETS/2.request").rfind("cmd\tgetData\n", 0), 0u);

  CommandArgs back = decodeRequest(request);
  EXPECT_EQ(back.get("cmd"), "sendData");
  EXPECT_EQ(back.get("changes"), "addSeg\t1\naddSeg\t2");
  ASSERT_TRUE(back.has("comment"));
  EXPECT_EQ(back.get("comment"), "");

  // Each creation appends one line to LogTickets.txt in the data folder, giving the ticket number
  // and the path of its state file.
  EXPECT_EQ(fileBytes(data / "LogTickets.txt"),
            "1: CGISIDE: Creating ticket: sendData at path: " + data.path() +
                "/_TICKETS/1.state\n"
                "2: CGISIDE: Creating ticket: getData at path: " +
                data.path() + "/_TICKETS/2.state\n");
}

TEST(TicketRequests, AKeyWithALineBreakCannotAddALineOfItsOwn) {
  CommandArgs args;
  args.set("user", "u");
  args.set("x\ncmd", "storeProject");
  // The line break in the key is encoded too, so the key reads back whole and cannot start a
  // second cmd line that would replace getData.
  CommandArgs back = decodeRequest(encodeRequest("getData", args));
  EXPECT_EQ(back.get("cmd"), "getData");
  EXPECT_EQ(back.get("x\ncmd"), "storeProject");
}

TEST(TicketRequests, ReadingTakesTheLastOfARepeatedKeyAndRefusesALineWithoutATab) {
  // A repeated key keeps its last value and is counted once, so items() holds two entries.
  CommandArgs pairs = decodeRequest("cmd\tgetData\nlayer\tMood\nlayer\tTheme\n");
  EXPECT_EQ(pairs.get("layer"), "Theme");
  EXPECT_EQ(pairs.items().size(), 2u);
  EXPECT_THROW(decodeRequest("cmd\tgetData\nbroken line\n"), std::invalid_argument);
}

TEST(TicketNames, OnlyTheNumbersTheSystemWritesAreTickets) {
  for (const char* good : {"1", "42", "9999999", "10000000"}) EXPECT_TRUE(isTicket(good)) << good;
  // Only decimal numbers from 1 to 10000000 without a leading zero are accepted, the same range
  // the counter wraps within. Other characters, path parts and suffixes are refused.
  for (const char* bad : {"", "0", "007", "10000001", "123456789", "1a", "../1", "-1", "1.state"}) {
    EXPECT_FALSE(isTicket(bad)) << bad;
  }
}

TEST(TicketLog, AppendsOneLinePerEventWithTheMessagesJoined) {
  TempDir data;
  logTicket("5", data.path(), {"Ticket Check result: Done"});
  // Several messages are joined with ", " on one line. The missing folder in the next call is not
  // created.
  logTicket("6", data.path(), {"one", "two", "three"});
  EXPECT_EQ(fileBytes(data / "LogTickets.txt"),
            "5: CGISIDE: Ticket Check result: Done\n6: CGISIDE: one, two, three\n");
  logTicket("7", data / "missing-folder", {"lost"});  // ignored, no throw
  EXPECT_FALSE(fs::exists(data / "missing-folder"));
}

TEST(TicketCleanUp, RemovesOnlyFinishedTicketsOlderThanTheLimit) {
  TempDir data;
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(30);
  struct Ticket {
    const char* number;
    const char* state;
    bool isOld;
    bool removed;
  };
  // Only tickets whose state is Done or Error and whose state file is old are removed; an old
  // ticket still initiating and recent finished ones stay. The return value counts removed
  // tickets, and each removal takes .request and .result along with .state.
  const Ticket tickets[] = {{"1", "Done", true, true},
                            {"2", "Error", true, true},
                            {"3", "initiating", true, false},
                            {"4", "Done", false, false},
                            {"5", "Error", false, false}};
  for (const Ticket& t : tickets) {
    const std::string base = std::string("_TICKETS/") + t.number;
    writeFile(data, base + ".request", "cmd\tgetData\n");
    writeFile(data, base + ".result", "abc");
    writeFile(data, base + ".state", t.state);
    if (t.isOld) fs::last_write_time(data / (base + ".state"), old);
  }
  // LASTTICKET and notes.state are just as old, but neither is a ticket name, so cleanup leaves
  // them. A folder that does not exist gives 0.
  writeFile(data, "_TICKETS/LASTTICKET", "5");
  fs::last_write_time(data / "_TICKETS/LASTTICKET", old);
  writeFile(data, "_TICKETS/notes.state", "Done");
  fs::last_write_time(data / "_TICKETS/notes.state", old);

  EXPECT_EQ(removeOldTickets(data.path()), 2);
  for (const Ticket& t : tickets) {
    SCOPED_TRACE(t.number);
    for (const char* suffix : {".state", ".request", ".result"}) {
      EXPECT_EQ(fs::exists(data / (std::string("_TICKETS/") + t.number + suffix)), !t.removed)
          << suffix;
    }
  }
  EXPECT_TRUE(fs::exists(data / "_TICKETS/LASTTICKET"));
  EXPECT_TRUE(fs::exists(data / "_TICKETS/notes.state"));
  EXPECT_EQ(removeOldTickets(data / "no-such-folder"), 0);
}

}  // namespace
}  // namespace lemvara
