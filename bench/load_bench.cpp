// The server under the load of many users at once: N clients for T seconds send the mix
// of commands the front end sends while people work on one project (coding changes,
// searches, statistics and annotation listings as tickets polled with "checkTicket";
// scheme, file and layer listings and the project list answered at once). It counts every
// command that should have succeeded and did not (the goal is 0), checks after the run
// that every coding change answered "Success" is in the stores (no coding lost), samples
// the server's resident memory, and reports requests and tickets per second with latency
// percentiles.
//
// Without --url it starts build/lemvara itself (a data folder of its own, no browser
// shell, a free port). With --url it targets a running server, for example a hosted one
// behind a web server: --cgi-path gives the path of the command entry, --header adds a
// header to every request ("{client}" becomes the client's number), --client-headers
// names a file whose n-th line is added as a header to client n's requests (a session
// cookie per client), --login logs each client in with that password first and sends the
// session cookie the login sets (--register yes makes the account first), --pid names the
// process whose memory is sampled. With --login, clients also log in again now and then
// during the run ("login" in the mix), each login replacing the client's session.
//
// --users N (with --login) spreads the clients over N hosted accounts "<user>-0" ...
// "<user>-<N-1>": client c works as account c % N, and each account has a project of its
// own, made (and, after the run, counted) through that account's session.
//
//   load_bench [--clients 50] [--seconds 60] [--texts 10] [--poll-ms 50]
//              [--url http://127.0.0.1:8001] [--cgi-path /cgi-bin/x] [--user Standalone]
//              [--folder DIR] [--header 'Name: value'] [--client-headers FILE] [--pid PID]
//              [--login PASSWORD] [--register yes] [--users N] [--server PATH]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"

extern char** environ;

namespace lemvara {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  int clients = 50;
  int seconds = 60;
  int texts = 10;
  int pollMs = 50;
  std::string url;  // empty: start a server
  std::string cgiPath = "/cgi-bin/x";
  std::string user = "Standalone";
  std::string folder;  // where the project is made (desktop); a temporary folder when empty
  std::vector<std::string> headers;
  std::string clientHeadersFile;
  int pid = 0;
  std::string login;  // the account's password, when clients log in
  bool registerAccount = false;
  int users = 1;  // hosted accounts the clients are spread over (with --login)
  std::string server = std::string(LEMVARA_BUILD_DIR) + "/lemvara";
};

// ---------------------------------------------------------------------------------------
// HTTP over a socket, one request per connection as the server speaks it.

struct Target {
  std::string host;  // as written in the Host header
  sockaddr_in address{};
};

Target parseUrl(const std::string& url) {
  std::string rest = url;
  if (startsWith(rest, "http://")) rest = rest.substr(7);
  rest = rest.substr(0, rest.find('/'));
  std::size_t colon = rest.rfind(':');
  std::string name = colon == std::string::npos ? rest : rest.substr(0, colon);
  int port = colon == std::string::npos ? 80 : std::atoi(rest.c_str() + colon + 1);
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) {
    throw std::runtime_error("cannot resolve " + name);
  }
  Target target;
  target.host = rest;
  target.address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  target.address.sin_port = htons(static_cast<uint16_t>(port));
  ::freeaddrinfo(found);
  return target;
}

struct Reply {
  bool ok = false;     // an HTTP 200 with an envelope
  std::string head;    // the status line and headers
  std::string text;    // the envelope's text, or what went wrong
  double millis = 0;   // connect to last byte
};

Reply exchange(const Target& target, const std::string& request) {
  Reply reply;
  const Clock::time_point start = Clock::now();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    reply.text = std::string("socket: ") + std::strerror(errno);
    return reply;
  }
  std::string raw;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target.address), sizeof target.address) !=
      0) {
    reply.text = std::string("connect: ") + std::strerror(errno);
  } else {
    std::string_view rest = request;
    while (!rest.empty()) {
      ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    char chunk[65536];
    for (;;) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      raw.append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  reply.millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (raw.empty()) {
    if (reply.text.empty()) reply.text = "no reply";
    return reply;
  }
  const std::string statusLine = raw.substr(0, raw.find('\n'));
  reply.head = raw.substr(0, std::min(raw.find("<html>"), raw.size()));
  const std::size_t open = raw.find("<html><body>b'");
  const std::size_t close = raw.rfind("'</body></html>");
  if (statusLine.find(" 200") == std::string::npos || open == std::string::npos ||
      close == std::string::npos || close < open) {
    reply.text = "HTTP reply: " + statusLine;
    return reply;
  }
  try {
    reply.text = base64Decode(std::string_view(raw).substr(open + 14, close - open - 14));
    reply.ok = true;
  } catch (const std::exception& e) {
    reply.text = std::string("bad envelope: ") + e.what();
  }
  return reply;
}

// ---------------------------------------------------------------------------------------
// What the clients count.

struct Tally {
  std::mutex mutex;
  std::vector<double> requestMillis;  // every HTTP exchange
  std::vector<double> ticketMillis;   // STARTED to the final answer
  std::map<std::string, std::vector<double>> kindMillis;  // exchanges by what they were
  std::map<std::string, long> done;   // per kind of command
  std::map<std::string, long> failed;
  std::vector<std::string> failures;  // the first few, for the report
  long requests = 0;
  long tickets = 0;
  long codingsAnswered = 0;  // changes that answered "Success"

  void fail(const std::string& kind, const std::string& why) {
    std::lock_guard lock(mutex);
    ++failed[kind];
    if (failures.size() < 20) failures.push_back(kind + ": " + why.substr(0, 300));
  }
};

class Client {
 public:
  // A client of the account `user` (the --user option when empty).
  Client(const Options& options, const Target& target, std::string extraHeaders, Tally& tally,
         std::string user = "")
      : options_(options),
        target_(target),
        extra_(std::move(extraHeaders)),
        tally_(tally),
        user_(user.empty() ? options.user : std::move(user)) {}

  // Logs in with the password and keeps the session cookie that the login sets, in place
  // of the session of an earlier login.
  bool login(const std::string& password) {
    Reply reply = post("login", "passw=" + percentEncode(password, ""), "login");
    const std::size_t at = reply.head.find("Set-Cookie: ");
    if (!reply.ok || !startsWith(reply.text, "Success") || at == std::string::npos) {
      tally_.fail("login", reply.text);
      return false;
    }
    const std::size_t end = reply.head.find_first_of(";\r\n", at);
    cookie_ = "Cookie: " + reply.head.substr(at + 12, end - at - 12) + "\r\n";
    std::lock_guard lock(tally_.mutex);
    ++tally_.done["login"];
    return true;
  }

  // A command answered at once, or a ticket's STARTED; counted as one request.
  Reply post(const std::string& command, const std::string& body,
             const std::string& kind = "other") {
    const std::string fullBody = "user=" + percentEncode(user_, "") + "&" + body;
    std::string request = "POST " + options_.cgiPath + "?" + command + " HTTP/1.0\r\nHost: " +
                          target_.host +
                          "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: " +
                          std::to_string(fullBody.size()) + "\r\n" + extra_ + cookie_ + "\r\n" +
                          fullBody;
    Reply reply = exchange(target_, request);
    std::lock_guard lock(tally_.mutex);
    ++tally_.requests;
    tally_.requestMillis.push_back(reply.millis);
    tally_.kindMillis[kind].push_back(reply.millis);
    return reply;
  }

  // A command that must succeed at once: not an error text.
  bool immediate(const std::string& kind, const std::string& command, const std::string& body) {
    Reply reply = post(command, body, "immediate " + kind);
    if (!reply.ok || startsWith(reply.text, "Error") || startsWith(reply.text, "Failed") ||
        startsWith(reply.text, "ERROR")) {
      tally_.fail(kind, reply.text);
      return false;
    }
    std::lock_guard lock(tally_.mutex);
    ++tally_.done[kind];
    return true;
  }

  // A ticket run to its end; its result without "RESULT ", or nullopt when it failed.
  std::optional<std::string> ticket(const std::string& kind, const std::string& command,
                                    const std::string& body) {
    const Clock::time_point start = Clock::now();
    Reply started = post(command, body, "ticket started");
    if (!started.ok || !startsWith(started.text, "STARTED\t")) {
      tally_.fail(kind, "not started: " + started.text);
      return std::nullopt;
    }
    const std::string number = started.text.substr(8);
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(options_.pollMs));
      Reply state = post("checkTicket", "ticket=" + number, "checkTicket");
      if (state.ok && startsWith(state.text, "PROCESSING")) continue;
      const double millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (!state.ok || !startsWith(state.text, "RESULT ")) {
        tally_.fail(kind, "ticket " + number + ": " + state.text);
        return std::nullopt;
      }
      std::lock_guard lock(tally_.mutex);
      ++tally_.tickets;
      ++tally_.done[kind];
      tally_.ticketMillis.push_back(millis);
      return state.text.substr(7);
    }
  }

 private:
  const Options& options_;
  const Target& target_;
  std::string extra_;
  Tally& tally_;
  std::string user_;
  std::string cookie_;  // the "Cookie:" line of the latest login, or empty
};

std::string form(const std::string& text) {
  return percentEncode(text, "");
}

const std::string kScheme = R"(<?xml version='1.0' encoding='utf-8'?>
<NETWORK VERSION='1.1'>
  <ROOT><FEATURE><NAME>clause</NAME><STATE>active</STATE></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM>
      <NAME>MOOD</NAME>
      <EC>clause</EC>
      <FEATURES>
        <FEATURE><NAME>declarative</NAME><STATE>active</STATE></FEATURE>
        <FEATURE><NAME>interrogative</NAME><STATE>active</STATE></FEATURE>
      </FEATURES>
    </SYSTEM>
  </SYSTEMS>
</NETWORK>
)";

// A short English text of a few sentences, different for each number.
std::string textNumber(int n) {
  static const char* const kSentences[] = {
      "The cat sat on the mat. ",
      "Did the students read the long report before the meeting? ",
      "Researchers have argued that language shapes the way we think. ",
      "She quickly wrote a letter to her brother in Lisbon. ",
      "Why would anyone leave the door open in winter? ",
      "The committee will decide on the new rules next week. ",
      "Many birds migrate south when the days grow shorter. ",
      "He said that the results were not what he had expected. "};
  std::string text;
  for (int i = 0; i < 12; ++i) text += kSentences[(n * 3 + i * 5) % 8];
  return text;
}

// The segments of an "annotations" listing: its lines after the two head lines.
std::size_t segmentCount(const std::string& listing) {
  std::vector<std::string> lines = splitLines(listing);
  return lines.size() > 2 ? lines.size() - 2 : 0;
}

// ---------------------------------------------------------------------------------------
// The server under test, when the bench starts it.

class ServerUnderTest {
 public:
  ServerUnderTest(const std::string& program, const std::string& dataHome) {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    ::close(probe);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
      if (!startsWith(*entry, "LEMVARA_") && !startsWith(*entry, "XDG_DATA_HOME=")) {
        env.emplace_back(*entry);
      }
    }
    env.push_back("XDG_DATA_HOME=" + dataHome);
    env.push_back("LEMVARA_SHELL=none");
    env.push_back("LEMVARA_PORT=" + std::to_string(port));
    std::vector<char*> envp;
    for (std::string& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);
    std::string name = program;
    char* argv[] = {name.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    outFd_ = out[0];
    std::string seen;
    char chunk[4096];
    auto announced = [&seen] {
      std::size_t at = seen.find("OPEN ON PORT: ");
      return at != std::string::npos && seen.find('\n', at) != std::string::npos;
    };
    while (!announced()) {
      ssize_t n = ::read(outFd_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the server ended before serving:\n" + seen);
      seen.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t at = seen.find("OPEN ON PORT: ");
    url_ = "http://127.0.0.1:" + std::to_string(std::atoi(seen.c_str() + at + 14));
    // Keep reading its output so that it never blocks on a full pipe.
    drain_ = std::thread([fd = outFd_] {
      char sink[4096];
      while (::read(fd, sink, sizeof sink) > 0) {
      }
    });
  }
  ~ServerUnderTest() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    drain_.join();
    ::close(outFd_);
  }
  const std::string& url() const { return url_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  std::string url_;
  std::thread drain_;
};

// Resident memory of the process in KiB, from /proc; 0 when unknown.
long residentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (startsWith(line, "VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (i + 1 >= argc) throw std::runtime_error("missing value after " + name);
    std::string value = argv[++i];
    if (name == "--clients") options.clients = std::max(1, std::atoi(value.c_str()));
    else if (name == "--seconds") options.seconds = std::max(1, std::atoi(value.c_str()));
    else if (name == "--texts") options.texts = std::max(1, std::atoi(value.c_str()));
    else if (name == "--poll-ms") options.pollMs = std::max(1, std::atoi(value.c_str()));
    else if (name == "--url") options.url = value;
    else if (name == "--cgi-path") options.cgiPath = value;
    else if (name == "--user") options.user = value;
    else if (name == "--folder") options.folder = value;
    else if (name == "--header") options.headers.push_back(value);
    else if (name == "--client-headers") options.clientHeadersFile = value;
    else if (name == "--pid") options.pid = std::atoi(value.c_str());
    else if (name == "--login") options.login = value;
    else if (name == "--register") options.registerAccount = value == "yes";
    else if (name == "--users") options.users = std::max(1, std::atoi(value.c_str()));
    else if (name == "--server") options.server = value;
    else throw std::runtime_error("unknown option " + name);
  }
  return options;
}

// The extra header lines of each client, each line ended by CRLF.
std::vector<std::string> clientHeaders(const Options& options) {
  std::vector<std::string> perClient;
  if (!options.clientHeadersFile.empty()) {
    std::ifstream in(options.clientHeadersFile);
    std::string line;
    while (std::getline(in, line)) perClient.push_back(line);
  }
  std::vector<std::string> result;
  for (int c = 0; c < options.clients; ++c) {
    std::string extra;
    for (std::string header : options.headers) {
      for (std::size_t at; (at = header.find("{client}")) != std::string::npos;) {
        header.replace(at, 8, std::to_string(c));
      }
      extra += header + "\r\n";
    }
    if (!perClient.empty()) extra += perClient[c % perClient.size()] + "\r\n";
    result.push_back(extra);
  }
  return result;
}

int run(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  ::signal(SIGPIPE, SIG_IGN);

  std::string scratch = (fs::temp_directory_path() / "lemvara-load-XXXXXX").string();
  if (::mkdtemp(scratch.data()) == nullptr) throw std::runtime_error("mkdtemp");
  std::unique_ptr<ServerUnderTest> own;
  std::string url = options.url;
  int pid = options.pid;
  if (url.empty()) {
    fs::create_directories(scratch + "/data");
    own = std::make_unique<ServerUnderTest>(options.server, scratch + "/data");
    url = own->url();
    pid = own->pid();
  }
  const Target target = parseUrl(url);
  const std::vector<std::string> extras = clientHeaders(options);
  // The accounts the clients work as: --user itself, or <user>-0 ... <user>-<N-1>.
  const int accounts = options.login.empty() ? 1 : options.users;
  std::vector<std::string> users;
  for (int a = 0; a < accounts; ++a) {
    users.push_back(accounts == 1 ? options.user : options.user + "-" + std::to_string(a));
  }
  Tally setupTally;
  std::vector<std::unique_ptr<Client>> setups;  // one session per account, for set-up and counting
  std::vector<std::string> projects;            // "projectid=<n>" of each account's project
  const std::string name = "LoadBench" + std::to_string(::getpid());
  const std::string folder = options.folder.empty() ? scratch + "/projects" : options.folder;
  fs::create_directories(folder);
  for (int a = 0; a < accounts; ++a) {
    setups.push_back(std::make_unique<Client>(options, target, extras[a % extras.size()],
                                              setupTally, users[a]));
    Client& setup = *setups.back();
    if (!options.login.empty()) {
      if (options.registerAccount) setup.post("register", "passw=" + form(options.login));
      if (!setup.login(options.login)) {
        std::cerr << "cannot log in as " << users[a] << ": " << setupTally.failures.front() << "\n";
        return 1;
      }
    }

    // One project with texts and a coded layer, made through the commands.
    if (!setup.immediate("setup", "addnewproject", "name=" + name + "&folder=" + form(folder))) {
      std::cerr << "cannot make the project: " << setupTally.failures.front() << "\n";
      return 1;
    }
    const Reply list = setup.post("getprojectlist", "");
    int projectId = -1;
    std::vector<std::string> names = splitLines(list.text);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].find(name) != std::string::npos) projectId = static_cast<int>(i);
    }
    if (projectId < 0) {
      std::cerr << "the project is not in the list:\n" << list.text << "\n";
      return 1;
    }
    const std::string project = "projectid=" + std::to_string(projectId);
    projects.push_back(project);
    for (int t = 0; t < options.texts; ++t) {
      setup.immediate("setup", "sendData",
                      project + "&aspect=addFile&subcorp=S&fname=t" + std::to_string(t) +
                          ".txt&lang=english&text=" + form(textNumber(t)));
    }
    setup.immediate("setup", "sendData",
                    project + "&aspect=createLayer&layername=Mood&schemetext=" + form(kScheme));
    // One segment in each text before the run, so that searches always find something.
    for (int t = 0; t < options.texts; ++t) {
      setup.ticket("setup", "sendData",
                   project + "&aspect=changeCodings&subcorp=S&fname=t" + std::to_string(t) +
                       ".txt&layer=Mood&changes=" +
                       form("addSeg\t65000\t0\t24\tdeclarative;clause\t\t\t\tfalse\ttrue\n"));
    }
    if (!setupTally.failed.empty()) {
      std::cerr << "set-up failed: " << setupTally.failures.front() << "\n";
      return 1;
    }
  }

  Tally tally;
  std::atomic<bool> stop{false};
  std::vector<long> rss;
  std::thread sampler([&] {
    while (!stop) {
      if (pid > 0) rss.push_back(residentKiB(pid));
      for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (pid > 0) rss.push_back(residentKiB(pid));
  });

  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::seconds(options.seconds);
  std::vector<std::thread> clients;
  for (int c = 0; c < options.clients; ++c) {
    clients.emplace_back([&, c] {
      Client client(options, target, extras[c], tally, users[c % accounts]);
      const std::string& project = projects[c % accounts];
      if (!options.login.empty() && !client.login(options.login)) return;
      std::mt19937 random(static_cast<unsigned>(c) * 7919u + 17u);
      int changes = 0;
      while (Clock::now() < end) {
        const int text = static_cast<int>(random() % static_cast<unsigned>(options.texts));
        const std::string file = "&subcorp=S&fname=t" + std::to_string(text) + ".txt";
        const unsigned pick = random() % 100;
        if (pick < 30 && changes < 1200) {
          // Segment numbers of their own for each client: c * 1200 + 1 and up.
          const int id = c * 1200 + ++changes;
          const int from = static_cast<int>(random() % 200);
          const std::string change = "addSeg\t" + std::to_string(id) + "\t" +
                                     std::to_string(from) + "\t" + std::to_string(from + 10) +
                                     "\tinterrogative;clause\t\t\t\tfalse\ttrue\n";
          auto result = client.ticket("changeCodings", "sendData",
                                      project + "&aspect=changeCodings" + file +
                                          "&layer=Mood&changes=" + form(change));
          if (result && *result == "Success") {
            std::lock_guard lock(tally.mutex);
            ++tally.codingsAnswered;
          } else if (result) {
            tally.fail("changeCodings", "answered " + *result);
          }
        } else if (pick < 45) {
          client.ticket("annotations", "getData",
                        project + "&aspect=annotations" + file + "&layer=Mood");
        } else if (pick < 55) {
          const char* query = random() % 2 ? "<Mood feature=\"declarative\"/>" : "[lemma=\"the\"]";
          client.ticket("getSearch", "getData",
                        project + "&aspect=getSearch&query=" + form(query));
        } else if (pick < 62) {
          client.ticket("getStats", "getData",
                        project + "&aspect=getStats&type=describe&statsaspect=feature&unit=" +
                            form("<Mood/>"));
        } else if (pick < 77) {
          client.immediate("scheme", "getData", project + "&aspect=scheme&layer=Mood");
        } else if (pick < 87) {
          client.immediate(pick % 2 ? "filelist" : "layerlist", "getData",
                           project + (pick % 2 ? "&aspect=filelist" : "&aspect=layerlist"));
        } else if (pick < 90 && !options.login.empty()) {
          client.login(options.login);
        } else {
          client.immediate("getprojectlist", "getprojectlist", "");
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  sampler.join();

  // Every change answered "Success" must be in the stores, beside the set-up segments.
  long stored = 0;
  bool counted = true;
  for (int a = 0; a < accounts; ++a) {
    for (int t = 0; t < options.texts; ++t) {
      auto listing = setups[a]->ticket("count", "getData",
                                       projects[a] + "&aspect=annotations&subcorp=S&fname=t" +
                                           std::to_string(t) + ".txt&layer=Mood");
      if (!listing) {
        counted = false;
        continue;
      }
      stored += static_cast<long>(segmentCount(*listing)) - 1;
    }
  }

  long failedTotal = 0;
  for (const auto& [kind, count] : tally.failed) failedTotal += count;
  std::printf("load: %d clients of %d account%s for %.1f s against %s%s (%d texts each)\n",
              options.clients, accounts, accounts == 1 ? "" : "s", elapsed, url.c_str(),
              options.cgiPath.c_str(), options.texts);
  std::printf("requests: %ld (%.1f/s), tickets done: %ld (%.1f/s)\n", tally.requests,
              static_cast<double>(tally.requests) / elapsed, tally.tickets,
              static_cast<double>(tally.tickets) / elapsed);
  std::printf("commands:");
  for (const auto& [kind, count] : tally.done) std::printf(" %s %ld", kind.c_str(), count);
  std::printf("\nfailed commands: %ld\n", failedTotal);
  for (const std::string& failure : tally.failures) std::printf("  %s\n", failure.c_str());
  std::printf("request latency ms: p50 %.1f, p90 %.1f, p99 %.1f, max %.1f\n",
              percentile(tally.requestMillis, 0.5), percentile(tally.requestMillis, 0.9),
              percentile(tally.requestMillis, 0.99), percentile(tally.requestMillis, 1.0));
  for (auto& [kind, millis] : tally.kindMillis) {
    std::printf("  %s (%zu): p50 %.1f, p90 %.1f, p99 %.1f\n", kind.c_str(), millis.size(),
                percentile(millis, 0.5), percentile(millis, 0.9), percentile(millis, 0.99));
  }
  std::printf("ticket turnaround ms (STARTED to result, polled every %d ms): p50 %.1f, p90 %.1f, "
              "p99 %.1f, max %.1f\n",
              options.pollMs, percentile(tally.ticketMillis, 0.5),
              percentile(tally.ticketMillis, 0.9), percentile(tally.ticketMillis, 0.99),
              percentile(tally.ticketMillis, 1.0));
  std::printf("codings: %ld changes answered Success, %ld stored%s\n", tally.codingsAnswered,
              stored, counted ? "" : " (some listings failed)");
  if (!rss.empty()) {
    std::printf("server RSS MiB (every %zu s):", std::max<std::size_t>(1, rss.size() / 10));
    for (std::size_t i = 0; i < rss.size(); i += std::max<std::size_t>(1, rss.size() / 10)) {
      std::printf(" %.1f", static_cast<double>(rss[i]) / 1024);
    }
    std::printf("; last %.1f, max %.1f\n", static_cast<double>(rss.back()) / 1024,
                static_cast<double>(*std::max_element(rss.begin(), rss.end())) / 1024);
  }
  own.reset();
  std::error_code ec;
  if (options.folder.empty()) fs::remove_all(scratch, ec);
  const bool lost = !counted || stored != tally.codingsAnswered;
  if (lost) std::printf("CODINGS LOST OR UNCOUNTED\n");
  return failedTotal == 0 && !lost ? 0 : 2;
}

}  // namespace
}  // namespace lemvara

int main(int argc, char** argv) {
  try {
    return lemvara::run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "load_bench: " << e.what() << "\n";
    return 1;
  }
}
