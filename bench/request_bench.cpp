// The memory one large request costs the real programs: a POST body of 64 MiB sent to the
// desktop server (build/lemvara) and to the hosted entry (lemvara-cgi, then lemvara-ticket
// for its ticket), each started as a process of its own so that its peak resident memory
// is that request's alone.
//
//   args     "sendData" with one argument of 64 MiB of URL-encoded text (words, "+" for
//            spaces, UTF-8 escapes and line breaks) and an aspect no body answers: the
//            request machinery alone (decoding, the ticket's request file, reading it back).
//   upload   "sendData"/"storeTextArchive" with a zip of texts whose base64 form, URL-encoded,
//            makes a 64 MiB body: the archive decoded, saved and unpacked into the corpus.
//
// Counters: peak_rss_MB of the server process (VmHWM: it serves nothing else during the
// run) or of the hosted request and ticket processes (their own rusage), and the body size.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "core/zip_archive.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBodyBytes = 64u << 20;

std::string tempFolder(const char* stem) {
  std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

std::string urlEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// About `bytes` of URL-encoded text: words with "+" for spaces, accented letters as UTF-8
// escapes, a line break every few words.
std::string encodedText(std::size_t bytes) {
  static const char* const kWords[] = {"maison", "d%C3%A9j%C3%A0", "%C3%BCber", "clause",
                                       "caf%C3%A9", "noun", "the", "annotation", "%0A"};
  std::string text;
  text.reserve(bytes + 32);
  for (unsigned i = 0; text.size() < bytes; ++i) {
    text += kWords[(i * 7) % 9];
    text += '+';
  }
  text.resize(bytes);
  while (!text.empty() && text.back() == '%') text.pop_back();
  if (text.size() >= 2 && text[text.size() - 2] == '%') text.resize(text.size() - 2);
  return text;
}

// A zip of plain texts, stored, whose URL-encoded base64 comes to about `bodyBytes`.
std::string textArchive(std::size_t bodyBytes) {
  const std::size_t archiveBytes = bodyBytes * 3 / 4;
  const std::size_t textBytes = 1u << 20;
  ZipWriter zip;
  std::string text;
  for (unsigned i = 0; text.size() < textBytes; ++i) {
    text += i % 13 == 12 ? "The annotators code the clause.\n" : "A word of the corpus text. ";
  }
  for (std::size_t i = 0; i * textBytes < archiveBytes; ++i) {
    zip.add("texts/text" + std::to_string(i) + ".txt", text, ZipWriter::Method::kStored);
  }
  return zip.toBytes();
}

std::string argsBody(const std::string& user) {
  std::string body = "user=" + user + "&projectid=0&aspect=noSuchAspect&blob=";
  body += encodedText(kBodyBytes - body.size());
  return body;
}

std::string uploadBody(const std::string& user) {
  // Built once: the archive is the same for every run.
  static const std::string data = urlEncode(base64Encode(textArchive(kBodyBytes)));
  return "user=" + user + "&projectid=0&aspect=storeTextArchive&name=big.zip&data=" + data;
}

std::string bodyFor(int which, const std::string& user) {
  return which == 0 ? argsBody(user) : uploadBody(user);
}

std::string envelopeText(const std::string& reply) {
  std::size_t start = reply.find("b'");
  std::size_t end = reply.rfind('\'');
  if (start == std::string::npos || end == std::string::npos || end < start + 2) return reply;
  return base64Decode(std::string_view(reply).substr(start + 2, end - start - 2));
}

// One POST over a fresh connection; the text in the reply's envelope.
std::string post(int port, const std::string& command, const std::string& body) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::abort();
  }
  const std::string head = "POST /cgi-bin/x?" + command + " HTTP/1.0\r\nHost: 127.0.0.1:" +
                           std::to_string(port) + "\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  for (std::string_view part : {std::string_view(head), std::string_view(body)}) {
    while (!part.empty()) {
      ssize_t n = ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      part.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  std::string reply;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return envelopeText(reply);
}

double statusMegabytes(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field))) / 1024.0;
  }
  return 0;
}

char** environmentWith(const std::vector<std::string>& extra, std::vector<std::string>& keep) {
  keep.clear();
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind("LEMVARA_", 0) != 0) keep.emplace_back(*e);
  }
  keep.insert(keep.end(), extra.begin(), extra.end());
  static std::vector<char*> pointers;
  pointers.clear();
  for (std::string& item : keep) pointers.push_back(item.data());
  pointers.push_back(nullptr);
  return pointers.data();
}

std::string program(const char* name) {
  return std::string(LEMVARA_BINARY_DIR) + "/" + name;
}

// The desktop server: started on a free port with a fresh data folder; the large request
// runs as a ticket, which is polled until it ends. The server's peak memory afterwards.
void BM_DesktopRequest(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string body = bodyFor(which, "Standalone");
  for (auto _ : state) {
    const std::string home = tempFolder("lemvara-request");
    const int port = 39300 + static_cast<int>(::getpid() % 500);
    int out[2];
    if (::pipe(out) != 0) std::abort();
    std::vector<std::string> kept;
    char** env = environmentWith({"LEMVARA_SHELL=none", "LEMVARA_PORT=" + std::to_string(port),
                                  "XDG_DATA_HOME=" + home},
                                 kept);
    const std::string binary = program("lemvara");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
      ::execve(binary.c_str(), argv, env);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string printed;
    char buffer[4096];
    int served = 0;
    while (served == 0) {
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) std::abort();
      printed.append(buffer, static_cast<std::size_t>(n));
      std::size_t at = printed.find("OPEN ON PORT: ");
      if (at != std::string::npos && printed.find('\n', at) != std::string::npos) {
        served = std::stoi(printed.substr(at + 14));
      }
    }
    post(served, "addnewproject", "user=Standalone&name=Bench&folder=" + home);
    const double before = statusMegabytes(pid, "VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    std::string reply = post(served, "sendData", body);
    std::string ticket = reply.substr(reply.find('\t') + 1);
    std::string result;
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      result = post(served, "checkTicket", "user=Standalone&ticket=" + ticket);
    } while (result.rfind("PROCESSING", 0) == 0);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["start_rss_MB"] = before;
    state.counters["peak_rss_MB"] = statusMegabytes(pid, "VmHWM:");
    state.counters["body_MB"] = static_cast<double>(body.size()) / (1 << 20);
    if (which == 1 && result != "RESULT Success") state.SkipWithError(result.substr(0, 200).c_str());
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    fs::remove_all(home);
  }
}

// Runs a program with the body on standard input; its own peak memory in MB and what it
// wrote to standard output.
double runWithInput(const std::string& binary, const std::vector<std::string>& args,
                    const std::vector<std::string>& extraEnv, const std::string& input,
                    std::string* output) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
  std::vector<std::string> kept;
  char** env = environmentWith(extraEnv, kept);
  std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    ::execve(binary.c_str(), argv.data(), env);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::thread feeder([&] {
    std::string_view rest = input;
    while (!rest.empty()) {
      ssize_t n = ::write(in[1], rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(in[1]);
  });
  std::string printed;
  char buffer[65536];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    printed.append(buffer, static_cast<std::size_t>(n));
  }
  feeder.join();
  ::close(out[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (output != nullptr) *output = envelopeText(printed);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The hosted entry: the request process (lemvara-cgi, run from a copy that has no ticket
// processor beside it, so that the ticket waits) and then lemvara-ticket for its ticket,
// each measured on its own.
void BM_HostedRequest(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string user = "bench_example.org";
  const std::string body = bodyFor(which, user);
  for (auto _ : state) {
    const std::string storage = tempFolder("lemvara-hosted");
    const std::string app = tempFolder("lemvara-app");
    fs::copy_file(program("lemvara-cgi"), app + "/lemvara-cgi");
    fs::create_directories(storage + "/Users");
    const std::vector<std::string> env = {"LEMVARA_STORAGE=" + storage};
    auto cgi = [&](const std::string& command, const std::string& text, std::string* reply) {
      std::vector<std::string> vars = env;
      vars.push_back("REQUEST_METHOD=POST");
      vars.push_back("QUERY_STRING=" + command);
      vars.push_back("CONTENT_LENGTH=" + std::to_string(text.size()));
      return runWithInput(app + "/lemvara-cgi", {}, vars, text, reply);
    };
    std::string reply;
    cgi("register", "user=" + user + "&passw=secret", &reply);
    // A server that keeps sessions answers the registration with a token after a tab.
    const std::size_t tab = reply.find('\t');
    const std::string token = tab == std::string::npos ? "" : "&token=" + reply.substr(tab + 1);
    cgi("addnewproject", "user=" + user + "&name=Bench" + token, &reply);
    const auto start = std::chrono::steady_clock::now();
    const double requestPeak = cgi("sendData", body + token, &reply);
    // The copy has no lemvara-ticket beside it: the ticket was made, its process not started.
    const std::string tickets = storage + "/Users/" + user + "/_TICKETS";
    std::string ticket;
    for (const auto& entry : fs::directory_iterator(tickets)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 8 && name.substr(name.size() - 8) == ".request") {
        ticket = name.substr(0, name.size() - 8);
      }
    }
    if (ticket.empty()) std::abort();
    const double ticketPeak = runWithInput(program("lemvara-ticket"), {ticket, user}, env, "", nullptr);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::ifstream stateFile(tickets + "/" + ticket + ".result");
    std::stringstream result;
    result << stateFile.rdbuf();
    state.counters["request_rss_MB"] = requestPeak;
    state.counters["ticket_rss_MB"] = ticketPeak;
    state.counters["body_MB"] = static_cast<double>(body.size()) / (1 << 20);
    if (which == 1 && result.str() != "Success") state.SkipWithError(result.str().substr(0, 200).c_str());
    fs::remove_all(storage);
    fs::remove_all(app);
  }
}

// 0: one large argument through a ticket; 1: a text archive upload.
BENCHMARK(BM_DesktopRequest)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostedRequest)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lemvara

BENCHMARK_MAIN();
