/*
 * Tests the background side of tickets. A ticket is created in the data folder's _TICKETS
 * directory, processTicket() runs it with commands built by a factory, and the outcome is read
 * back from the ticket's .state and .result files. ScriptedCommands stands in for the project
 * commands, doing what each request's own arguments ask. Through a Shared object it records
 * whether readers and writers of one project ever ran together, which tests ProjectLock.
 * DesktopTicketTest drives the same path through DesktopResponder's handlePost, which starts
 * tickets on detached threads and answers checkTicket polls.
 */
#include "server/request_processor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/files.h"
#include "core/text.h"
#include "server/desktop_responder.h"
#include "server/project_lock.h"
#include "server/tickets.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::fileBytes;
using testing::TempDir;
using testing::writeFile;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the tickets of one test share: the project folders that ids open, and counters of
// the tickets inside a project's work at this moment.
struct Shared {
  // Tests point several ids at spellings of one folder to show that the lock follows the folder,
  // not the string.
  std::vector<std::string> projects;  // project id n opens projects[n]
  // Tickets inside a counted act at this moment, readers and writers alike.
  std::atomic<int> inside{0};
  std::atomic<int> arrived{0};  // tickets that have come to wait for a companion
  // Writers inside at this moment; a reader that enters while this is above zero sets overlapped.
  std::atomic<int> writersInside{0};
  std::atomic<bool> overlapped{false};  // a writer ran beside another ticket
  // With changed and released, this lets "hold" tickets block until the test calls release().
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
};

// Waits until the condition holds; false when the generous deadline passes first.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::seconds deadline = std::chrono::seconds(20)) {
  // Polls every 2 ms, so a broken lock makes a test fail after the deadline rather than hang.
  const Clock::time_point end = Clock::now() + deadline;
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Background commands whose behaviour the request itself names: `reply` is the result,
// `fail` a failure to throw, and `act` one of "append" (a line added to a file of the
// opened project), "together" (waits for a second ticket inside the project's work),
// "pause" (a short read) and "hold" (waits until the test releases it).
class ScriptedCommands : public BackgroundCommands {
 public:
  explicit ScriptedCommands(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  // fail throws its text. A non-empty refuse value makes the upload fail, and lastError() reports
  // that value.
  bool storeUploadedProject(const CommandArgs& args) override {
    if (args.has("fail")) throw std::runtime_error(args.get("fail"));
    error_ = args.get("refuse");
    return error_.empty();
  }
  std::string lastError() const override { return error_; }
  void openProject(const std::string& id) override {
    // stoul throws on a non-numeric id. An id past the end throws out_of_range, whose text the
    // processor puts after "Execution Error: " (for example "no project at id 4").
    std::size_t n = std::stoul(id);
    if (n >= shared_->projects.size()) throw std::out_of_range("no project at id " + id);
    folder_ = shared_->projects[n];
  }
  std::string projectFolder() const override { return folder_; }
  std::string makeProjectArchive(const std::string&) override { return "unused.zip"; }
  // Writes a known text instead of an archive, so the test can find the path the processor chose.
  void exportLayer(const std::string& layer, const std::string& archivePath) override {
    writeBytes(archivePath, "zip of " + layer);
  }
  std::string getData(const CommandArgs& args) override { return run(args, false); }
  std::string sendData(const CommandArgs& args) override { return run(args, true); }

 private:
  // writes is true for sendData and false for getData, which sets how this ticket counts as writer
  // or reader.
  std::string run(const CommandArgs& args, bool writes) {
    if (args.has("fail")) throw std::runtime_error(args.get("fail"));
    const std::string act = args.get("act");
    if (act == "hold") {
      std::unique_lock<std::mutex> lock(shared_->mutex);
      shared_->changed.wait_for(lock, std::chrono::seconds(30), [&] { return shared_->released; });
      return "held and released";
    }
    if (act == "append" || act == "together" || act == "pause") {
      // fetch_add returns the count before this ticket entered. A writer must find nobody inside
      // and no other writer; a reader must find no writer.
      const int before = shared_->inside.fetch_add(1);
      if (writes) {
        if (before > 0 || shared_->writersInside.fetch_add(1) > 0) shared_->overlapped = true;
      } else if (shared_->writersInside > 0) {
        shared_->overlapped = true;
      }
      std::string result = "done";
      if (act == "append") {
        // A read, a pause and a write of the whole file: without the project's lock,
        // tickets running at once lose each other's lines.
        const std::string path = folder_ + "/codings.txt";
        std::string text = exists(path) ? readBytes(path) : "";
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        writeBytes(path, text + args.get("line") + "\n");
      } else if (act == "together") {
        // Succeeds only when another ticket of the same kind is inside at the same time.
        ++shared_->arrived;
        // Both tickets say "together" only if the lock lets them in at the same time. If they were
        // serialised, the first would wait the full 20 s and answer "alone".
        result = waitFor([&] { return shared_->arrived >= 2; }) ? "together" : "alone";
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      if (writes) --shared_->writersInside;
      --shared_->inside;
      return result;
    }
    // Any other act falls through to the reply argument, so a reply beginning "Error" is returned
    // as text rather than thrown.
    return args.get("reply");
  }

  std::shared_ptr<Shared> shared_;
  std::string folder_;
  std::string error_;
};

class RequestProcessorTest : public ::testing::Test {
 protected:
  RequestProcessorTest() {
    // A real project, the first entry of the data folder's recent list.
    for (const char* folder : {"Corpus", "Schemes", "Annotations"}) {
      fs::create_directories(project_ / folder);
    }
    writeFile(project_, "Demo.lv3",
              "<?xml version='1.0' encoding='utf-8'?>\n<project>\n  <lvversion>5.0</lvversion>\n\n"
              "  <mediatype>text</mediatype>\n</project>");
    // With the fixture's project as the first line of Recent.txt, the real registry opens it as id
    // 0, just as shared_->projects does for ScriptedCommands.
    writeFile(data_, "Recent.txt", project_.path() + "/Demo.lv3\n");
    shared_->projects = {project_.path()};
  }

  BackgroundCommandsFactory factory() {
    // Each ticket gets its own ScriptedCommands, so folder_ and error_ belong to one ticket while
    // shared_ is common to all.
    return [shared = shared_](const RequestProcessor&) {
      return std::make_unique<ScriptedCommands>(shared);
    };
  }
  // Makes a ticket of the command with the argument text (a POST body).
  std::string ticketFor(const std::string& command, std::string_view body) {
    // createTicket numbers tickets in the data folder, from 1 as DesktopTicketTest shows, and
    // returns nothing on failure.
    TicketFolder tickets(data_.path());
    std::optional<std::string> ticket = tickets.createTicket(command, processPostArgs(body));
    EXPECT_TRUE(ticket) << tickets.lastError();
    return ticket.value_or("");
  }
  std::string state(const std::string& ticket) const {
    return fileBytes(data_ / ("_TICKETS/" + ticket + ".state"));
  }
  std::string result(const std::string& ticket) const {
    return fileBytes(data_ / ("_TICKETS/" + ticket + ".result"));
  }

  TempDir app_, data_, project_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

TEST_F(RequestProcessorTest, EveryOutcomeEndsInAFinalStateWithItsResult) {
  struct Case {
    const char* command;
    const char* body;
    const char* state;
    std::string result;
  };
  // A reply beginning "Error" ends as Error even without a colon. Thrown failures get a prefix
  // naming the command, and a bad id becomes an "Execution Error". With two projectid arguments
  // the last one is opened. Commands for the hosted server only are refused.
  const Case cases[] = {
      {"getData", "user=Standalone&projectid=0&aspect=x&reply=abc", "Done", "abc"},
      {"sendData", "user=Standalone&projectid=0&aspect=x&reply=Success", "Done", "Success"},
      {"getData", "user=Standalone&projectid=0&aspect=x&reply=No+hits+found", "Done",
       "No hits found"},
      {"getData", "user=Standalone&projectid=0&aspect=x&reply=Error%3A+no+such+layer", "Error",
       "Error: no such layer"},
      {"getData", "user=Standalone&projectid=0&aspect=x&reply=Error+in+the+scheme", "Error",
       "Error in the scheme"},
      {"getData", "user=Standalone&projectid=0&aspect=x&fail=boom", "Error",
       "Error: some problem with getData: boom"},
      {"sendData", "user=Standalone&projectid=0&aspect=x&fail=disk+full", "Error",
       "Error: some problem with sendData: disk full"},
      {"foo", "user=Standalone&projectid=0", "Error", "Error: Unknown command: foo"},
      {"getData", "user=Standalone&aspect=annotations", "Error",
       "Error: No Project id for cmd: getData"},
      {"getData", "user=Standalone&projectid=4&aspect=x&reply=abc", "Error",
       "Error: Execution Error: no project at id 4"},
      {"getData", "user=Standalone&aspect=annotations&projectid=0&projectid=7", "Error",
       "Error: Execution Error: no project at id 7"},
      {"layer2xml", "user=Standalone&projectid=0&layer=..%2Fx", "Error",
       "Error: Problem storing layer as XML: invalid layer name: ../x"},
      {"layer2xml", "user=Standalone&projectid=0", "Error",
       "Error: Problem storing layer as XML: missing argument: layer"},
      {"storeProject", "user=Standalone&name=p.zip&data=x", "Error",
       "Error: the command storeProject is only available on the hosted server"},
      {"archiveProject", "user=Standalone&projectid=0", "Error",
       "Error: the command archiveProject is only available on the hosted server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body);
    const std::string ticket = ticketFor(c.command, c.body);
    processTicket(ticket, "Standalone", app_.path(), data_.path(), factory());
    EXPECT_EQ(state(ticket), c.state);
    EXPECT_EQ(result(ticket), c.result);
  }
  // The processor's own log lines carry the "    - RP: " prefix and record the request, the
  // command, the aspect and the saving of the result.
  const std::string log = fileBytes(data_ / "LOG.txt");
  EXPECT_NE(log.find("    - RP:  RP: "), std::string::npos) << log;
  EXPECT_NE(log.find(" Received request: 1, for user: Standalone \n"), std::string::npos) << log;
  EXPECT_NE(log.find(": Cmd: getData \n"), std::string::npos) << log;
  EXPECT_NE(log.find("    - RP:   - ASPECT: x \n"), std::string::npos) << log;
  EXPECT_NE(log.find("    - RP: Save result \n    - RP: update State Done \n"), std::string::npos)
      << log;
}

TEST_F(RequestProcessorTest, ALayerIsExportedIntoTheProjectsResultsFolder) {
  // The archive goes to Results/<layer>-XML.zip inside the opened project, and its path is the
  // ticket's result.
  const std::string ticket = ticketFor("layer2xml", "user=Standalone&projectid=0&layer=Mood");
  processTicket(ticket, "Standalone", app_.path(), data_.path(), factory());
  const std::string archive = project_.path() + "/Results/Mood-XML.zip";
  EXPECT_EQ(state(ticket), "Done");
  EXPECT_EQ(result(ticket), archive);
  EXPECT_EQ(fileBytes(archive), "zip of Mood");
}

// A ticket with a state but no request file, or with a request line lacking a tab, fails while
// reading and still gets a state and result.
TEST_F(RequestProcessorTest, ARequestThatCannotBeReadEndsTheTicketInError) {
  writeFile(data_, "_TICKETS/7.state", "initiating");
  processTicket("7", "Standalone", app_.path(), data_.path(), factory());
  EXPECT_EQ(state("7"), "Error");
  EXPECT_EQ(result("7"), "Error: no request file for REQUESTID: 7\n");

  writeFile(data_, "_TICKETS/8.state", "initiating");
  writeFile(data_, "_TICKETS/8.request", "cmd\tgetData\nno tab here\n");
  processTicket("8", "Standalone", app_.path(), data_.path(), factory());
  EXPECT_EQ(state("8"), "Error");
  EXPECT_EQ(result("8"), "Error: Read Error: a request line without a tab: no tab here");
}

TEST_F(RequestProcessorTest, ATicketThatCannotEvenRecordItsFailureEndsQuietly) {
  const std::string ticket = ticketFor("getData", "user=Standalone&projectid=0&reply=abc");
  // With _TICKETS gone, nothing can record the failure. processTicket must still return without
  // throwing and without recreating the folder, even for an id that climbs out of it.
  fs::remove_all(data_ / "_TICKETS");
  // Nothing escapes the ticket's thread, and nothing is written elsewhere.
  processTicket(ticket, "Standalone", app_.path(), data_.path(), factory());
  processTicket("../../x", "Standalone", app_.path(), data_.path(), factory());
  EXPECT_FALSE(fs::exists(data_ / "_TICKETS"));
}

TEST_F(RequestProcessorTest, TheRegistryOpensTheProjectOfTheIdAndTheAspectsAreNotThereYet) {
  const std::string get = ticketFor("getData", "user=Standalone&projectid=0&aspect=annotations");
  const std::string send =
      ticketFor("sendData", "user=Standalone&projectid=0&aspect=changeCodings");
  const std::string outside = ticketFor("getData", "user=Standalone&projectid=1&aspect=getSearch");
  const std::string upload = ticketFor("storeProject", "user=Standalone&name=p.zip&data=x");
  // The registry's own commands, without the project-data bodies built on them.
  const BackgroundCommandsFactory registryOnly = [](const RequestProcessor& parent) {
    return std::make_unique<RegistryCommands>(parent);
  };
  // RegistryCommands opens projects but has no project data. Known aspects are refused by name, id
  // 1 is past the one-line Recent.txt, and uploads need the hosted server.
  for (const std::string& ticket : {get, send, outside, upload}) {
    processTicket(ticket, "Standalone", app_.path(), data_.path(), registryOnly);
    EXPECT_EQ(state(ticket), "Error") << ticket;
  }
  EXPECT_EQ(result(get),
            "Error: the aspect annotations is not available in this version of Lemvara");
  EXPECT_EQ(result(send),
            "Error: the aspect changeCodings is not available in this version of Lemvara");
  EXPECT_EQ(result(outside).rfind("Error: Execution Error: There is no project with id 1", 0), 0u)
      << result(outside);
  EXPECT_EQ(result(upload),
            "Error: the command storeProject is only available on the hosted server");
}

TEST(TicketLockModes, TicketsThatMayChangeTheProjectHoldItAlone) {
  struct Case {
    const char* command;
    const char* aspect;
    bool changes;
  };
  // Every sendData aspect, even an unknown one, holds the project alone, and so do the getData
  // aspects marked true and layer2xml. Searches, statistics, keyword data and archiving are
  // readers.
  const Case cases[] = {
      {"sendData", "changeCodings", true},    {"sendData", "changeScheme", true},
      {"sendData", "storeTextArchive", true}, {"sendData", "resegmentDocument", true},
      {"sendData", "noSuchAspect", true},     {"getData", "annotations", true},
      {"getData", "tagAnnotations", true},    {"getData", "streamData", true},
      {"getData", "compareProject", true},    {"layer2xml", "", true},
      {"getData", "getSearch", false},        {"getData", "getStats", false},
      {"getData", "keywordDat", false},       {"archiveProject", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ticketChangesProject(c.command, c.aspect), c.changes) << c.command << " " << c.aspect;
  }
}

// Runs the tickets at once, one thread each, and waits for all of them.
void runAtOnce(const std::vector<std::string>& tickets, const std::string& appDir,
               const std::string& dataDir, const BackgroundCommandsFactory& factory) {
  std::vector<std::thread> threads;
  for (const std::string& ticket : tickets) {
    // Each thread copies the ticket, the folders and the factory, so nothing it uses belongs to
    // the loop.
    threads.emplace_back([=] { processTicket(ticket, "Standalone", appDir, dataDir, factory); });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST_F(RequestProcessorTest, TwentyTicketsChangingOneProjectAtOnceAllLand) {
  // The same folder under several spellings: one lock.
  const std::string link = data_ / "link-to-project";
  fs::create_directory_symlink(project_.path(), link);
  // Four spellings: plain, a trailing slash, through a subfolder and "..", and a symlink. Ticket i
  // uses spelling i % 4, so all twenty must wait on one lock.
  shared_->projects = {project_.path(), project_.path() + "/", project_ / "Corpus/..", link};
  std::vector<std::string> tickets;
  for (int i = 0; i < 20; ++i) {
    tickets.push_back(
        ticketFor("sendData", "user=Standalone&aspect=changeCodings&act=append&line=seg" +
                                  std::to_string(i) + "&projectid=" + std::to_string(i % 4)));
  }
  runAtOnce(tickets, app_.path(), data_.path(), factory());

  std::vector<std::string> lines = split(fileBytes(project_ / "codings.txt"), "\n");
  // The text ends in a line end, so split leaves an empty last piece.
  lines.pop_back();  // after the last line end
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) expected.push_back("seg" + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  // Any lost line would mean two appends read the file at once; overlapped checks the same from
  // the counters.
  EXPECT_EQ(lines, expected);
  for (const std::string& ticket : tickets) EXPECT_EQ(state(ticket), "Done") << ticket;
  EXPECT_FALSE(shared_->overlapped);
}

TEST_F(RequestProcessorTest, ReadingTicketsRunTogetherButNeverBesideAChange) {
  const std::string a =
      ticketFor("getData", "user=Standalone&projectid=0&aspect=getSearch&act=together");
  const std::string b =
      ticketFor("getData", "user=Standalone&projectid=0&aspect=getSearch&act=together");
  runAtOnce({a, b}, app_.path(), data_.path(), factory());
  EXPECT_EQ(result(a), "together");
  EXPECT_EQ(result(b), "together");

  // Searches (readers) and coding changes (writers) of one project mixed.
  std::vector<std::string> mixed;
  // Even i are writers and odd i readers, six of each; six appended lines split into seven pieces,
  // the last one empty.
  for (int i = 0; i < 12; ++i) {
    mixed.push_back(
        i % 2 ? ticketFor("getData", "user=Standalone&projectid=0&aspect=getSearch&act=pause")
              : ticketFor("sendData",
                          "user=Standalone&projectid=0&aspect=changeCodings&act=append&line=x"));
  }
  runAtOnce(mixed, app_.path(), data_.path(), factory());
  EXPECT_FALSE(shared_->overlapped);
  EXPECT_EQ(split(fileBytes(project_ / "codings.txt"), "\n").size(), 7u);  // six lines
}

TEST_F(RequestProcessorTest, ChangesToDifferentProjectsDoNotWaitForEachOther) {
  TempDir other;
  shared_->projects = {project_.path(), other.path()};
  // "together" as a change: each holds its own project's lock alone.
  const std::string a =
      ticketFor("sendData", "user=Standalone&projectid=0&aspect=changeCodings&act=together");
  const std::string b =
      ticketFor("sendData", "user=Standalone&projectid=1&aspect=changeCodings&act=together");
  // Each change holds its own project's lock alone. If the two projects shared one lock, the first
  // ticket would wait out the deadline and answer "alone".
  runAtOnce({a, b}, app_.path(), data_.path(), factory());
  EXPECT_EQ(result(a), "together");
  EXPECT_EQ(result(b), "together");
}

TEST(ProjectLockKeys, SpellingsOfOneFolderShareAKey) {
  TempDir dir;
  fs::create_directories(dir / "p/Corpus");
  // Keys are compared as strings; the folder must exist for its spellings to resolve to one.
  const std::string key = ProjectLock::keyFor(dir / "p");
  EXPECT_EQ(ProjectLock::keyFor(dir / "p/"), key);
  EXPECT_EQ(ProjectLock::keyFor(dir / "p/Corpus/.."), key);
  EXPECT_EQ(ProjectLock::keyFor(dir / "p/./"), key);
  // A subfolder and a sibling, the sibling not even on disk, get keys of their own.
  EXPECT_NE(ProjectLock::keyFor(dir / "p/Corpus"), key);
  EXPECT_NE(ProjectLock::keyFor(dir / "q"), key);
}

// Processes that take one project's lock run one after another: each child marks the
// beginning and the end of its turns in a shared file, and no turn begins inside another.
TEST(ProjectLockProcesses, ExclusiveHoldersInTwoProcessesTakeTurns) {
  TempDir dir;
  fs::create_directories(dir / "p");
  const std::string marks = dir / "marks.txt";
  // Both children block reading this pipe. Closing the parent's write end gives them end of file
  // together, so their turns compete from the start.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  constexpr int kChildren = 2;
  constexpr int kTurns = 10;
  std::vector<pid_t> children;
  for (int child = 0; child < kChildren; ++child) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      // Each child first closes its own copy of the write end; otherwise its read would never see
      // end of file.
      char go;
      if (::read(start[0], &go, 1) < 0) ::_exit(2);  // waits until the parent lets all go
      // With O_APPEND each write lands at the end of the file even with two processes writing.
      const int fd = ::open(marks.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd < 0) ::_exit(3);
      const std::string me = std::to_string(::getpid());
      const std::string begin = "begin " + me + "\n";
      const std::string end = "end " + me + "\n";
      for (int turn = 0; turn < kTurns; ++turn) {
        // The lock lives for one turn, taken at the top of each loop and let go at its end, so the
        // other child can get in between turns.
        ProjectLock lock(dir / "p", ProjectLock::Mode::kExclusive);
        if (::write(fd, begin.data(), begin.size()) < 0) ::_exit(4);
        ::usleep(2000);  // a turn long enough for the other child to try its own
        if (::write(fd, end.data(), end.size()) < 0) ::_exit(4);
      }
      ::close(fd);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);  // every child's read returns now
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // Forty lines must pair up as begin then end of the same process id; a turn of the other child
  // inside one would break a pair.
  const std::vector<std::string> lines = splitLines(trim(fileBytes(marks)));
  ASSERT_EQ(lines.size(), std::size_t{2 * kChildren * kTurns}) << fileBytes(marks);
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    ASSERT_EQ(lines[i].rfind("begin ", 0), 0u) << "line " << i << "\n" << fileBytes(marks);
    EXPECT_EQ(lines[i + 1], "end " + lines[i].substr(6)) << "line " << i << "\n"
                                                         << fileBytes(marks);
  }
  // The lock file stays in the folder for the next holder.
  EXPECT_TRUE(isFile(dir / ("p/" + std::string(kProjectLockFile))));
}

// The desktop handler answering into a string, as the server does.
class DesktopTicketTest : public RequestProcessorTest {
 protected:
  // The responder runs tickets with the scripted factory, so tickets started by handlePost can be
  // held and released here.
  DesktopTicketTest() : responder_(app_.path(), data_.path()) {
    responder_.setBackgroundCommands(factory());
  }
  ~DesktopTicketTest() override {
    release();
    // Ticket threads are detached: let them finish before the folders go.
    for (const std::string& ticket : started_) {
      // release() has run first, so any "hold" ticket returns; each started ticket must leave
      // "initiating" before the folders are removed.
      waitFor([&] { return state(ticket) != "initiating"; });
    }
  }

  // The output points at a string for this one call. The text after the first blank line is
  // unwrapped by envelopeText, and a "STARTED\t" answer records its ticket for the destructor.
  std::string post(const std::string& command, std::string_view body) {
    std::string reply;
    responder_.setOutput(&reply);
    responder_.handlePost(command, body);
    responder_.setOutput(nullptr);
    const std::size_t bodyStart = reply.find("\n\n");
    std::string text = testing::envelopeText(std::string_view(reply).substr(bodyStart + 2));
    if (startsWith(text, "STARTED\t")) started_.push_back(text.substr(8));
    return text;
  }
  // Polls checkTicket until the ticket is no longer processing.
  std::string finalAnswer(const std::string& ticket) {
    std::string answer;
    // checkTicket answers "PROCESSING\t<id>" while the ticket is initiating; any other answer is
    // final.
    waitFor([&] {
      answer = post("checkTicket", "user=Standalone&ticket=" + ticket);
      return answer != "PROCESSING\t" + ticket;
    });
    return answer;
  }
  void release() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->released = true;
    shared_->changed.notify_all();
  }

  DesktopResponder responder_;
  std::vector<std::string> started_;
};

TEST_F(DesktopTicketTest, ATicketIsStartedPolledAndAnswered) {
  // The request file lists cmd first, then the arguments in body order, one tab-separated pair a
  // line.
  EXPECT_EQ(post("getData", "user=Standalone&projectid=0&aspect=x&act=hold"), "STARTED\t1");
  EXPECT_EQ(fileBytes(data_ / "_TICKETS/1.request"),
            "cmd\tgetData\nuser\tStandalone\nprojectid\t0\naspect\tx\nact\thold\n");
  EXPECT_EQ(post("checkTicket", "user=Standalone&ticket=1"), "PROCESSING\t1");
  release();
  EXPECT_EQ(finalAnswer("1"), "RESULT held and released");

  EXPECT_EQ(post("getData", "user=Standalone&projectid=0&aspect=x&reply=Error%3A+no+such+layer"),
            "STARTED\t2");
  // An Error state is answered as "Error: " before the result, which here begins with "Error:"
  // itself.
  EXPECT_EQ(finalAnswer("2"), "Error: Error: no such layer");
  // An unknown command still gets a ticket and fails only when it is processed.
  EXPECT_EQ(post("noSuchCommand", "user=Standalone&projectid=0"), "STARTED\t3");
  EXPECT_EQ(finalAnswer("3"), "Error: Error: Unknown command: noSuchCommand");

  // The ticket log records each state a check read, from initiating to Done.
  const std::string ticketLog = fileBytes(data_ / "LogTickets.txt");
  EXPECT_NE(ticketLog.find("1: CGISIDE: Ticket Check result: initiating\n"), std::string::npos)
      << ticketLog;
  EXPECT_NE(ticketLog.find("1: CGISIDE: Ticket Check result: Done\n"), std::string::npos);
}

TEST_F(DesktopTicketTest, CheckTicketReadsTheStateAsItStands) {
  struct Case {
    const char* ticket;
    const char* state;
    const char* result;
    std::string answer;
  };
  // initiating means processing. Done gives "RESULT " and the result, even an empty one. Error
  // puts "Error: " before the result. Any other state is answered as it stands.
  const Case cases[] = {
      {"11", "initiating", nullptr, "PROCESSING\t11"},
      {"12", "Done", "abc", "RESULT abc"},
      {"13", "Done", "", "RESULT "},
      {"14", "Error", "Error: no such layer", "Error: Error: no such layer"},
      {"15", "paused", nullptr, "paused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticket);
    writeFile(data_, std::string("_TICKETS/") + c.ticket + ".state", c.state);
    if (c.result) writeFile(data_, std::string("_TICKETS/") + c.ticket + ".result", c.result);
    EXPECT_EQ(post("checkTicket", std::string("user=Standalone&ticket=") + c.ticket), c.answer);
  }
  writeFile(data_, "secret.state", "Done");
  // An unknown id, a path-like id, 0 and an empty id each fail with the checkTicket prefix, so
  // secret.state outside _TICKETS is never answered.
  for (const char* bad : {"99", "..%2Fsecret", "0", ""}) {
    SCOPED_TRACE(bad);
    const std::string answer = post("checkTicket", std::string("user=Standalone&ticket=") + bad);
    EXPECT_EQ(answer.rfind("Error in executing task: checkTicket: ", 0), 0u) << answer;
  }
  EXPECT_EQ(post("checkTicket", "user=Standalone"),
            "Error in executing task: checkTicket: missing argument: ticket");
}

TEST_F(DesktopTicketTest, ATicketThatCannotBeCreatedIsAnsweredAtOnce) {
  // A counter that is not a number makes ticket creation fail, and the POST is answered at once
  // with an error instead of STARTED.
  writeFile(data_, "_TICKETS/LASTTICKET", "not a number");
  const std::string answer = post("getData", "user=Standalone&projectid=0&aspect=x");
  EXPECT_EQ(answer.rfind("Error: problem in initiateRequest: the ticket counter ", 0), 0u)
      << answer;
}

}  // namespace
}  // namespace lemvara
