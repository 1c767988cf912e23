// A large ticket result on its way to the front end: saved by the ticket runner, read back
// by "checkTicket" and sent in the reply envelope. The result is a search table of about
// 5 MB or 25 MB of UTF-8 text with accented and CJK words, as a search of a large project
// gives it. Each stage is timed on its own, and the whole request as the desktop server
// answers it (request handler, "checkTicket", envelope), also over a real connection to
// the HTTP server, where the reply is streamed.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "server/desktop_responder.h"
#include "server/http_server.h"
#include "server/lemvara_request_handler.h"
#include "server/request_processor.h"
#include "server/tickets.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;

// A result table of about `bytes` bytes: one hit per line, tab-separated fields.
std::string resultTable(std::size_t bytes) {
  static const char* const kWords[] = {"maison", "d\xC3\xA9j\xC3\xA0", "\xC3\xBC" "ber",
                                       "Stra\xC3\x9F" "e", "\xE6\x9D\xB1\xE4\xBA\xAC",
                                       "caf\xC3\xA9", "noun", "clause", "\xCE\xBB\xCF\x8C\xCE\xB3"
                                       "\xCE\xBF\xCF\x82"};
  std::string text = "File\tLeft\tHit\tRight\n";
  text.reserve(bytes + 200);
  for (unsigned line = 0; text.size() < bytes; ++line) {
    text += "sub1/text" + std::to_string(line % 97) + ".txt\t";
    for (unsigned w = 0; w < 12; ++w) {
      text += kWords[(line * 7 + w * 3) % 9];
      text += w == 5 ? '\t' : ' ';
    }
    text += "\t" + std::to_string(line) + "\n";
  }
  return text;
}

class ReplyFixture {
 public:
  explicit ReplyFixture(std::size_t bytes) : result_(resultTable(bytes)) {
    std::string pattern = (fs::temp_directory_path() / "lemvara-reply-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    fs::create_directory(folder_ + "/data");
    CommandArgs args;
    args.set("user", "Standalone");
    args.set("projectid", "0");
    args.set("aspect", "getSearch");
    TicketFolder tickets(dataDir());
    std::optional<std::string> ticket = tickets.createTicket("getData", args);
    if (!ticket) std::abort();
    ticket_ = *ticket;
  }
  ~ReplyFixture() { fs::remove_all(folder_); }

  std::string dataDir() const { return folder_ + "/data"; }
  const std::string& ticket() const { return ticket_; }
  const std::string& result() const { return result_; }

  // The ticket runner's last step: the result file, then the state "Done".
  void save() {
    RequestProcessor processor(folder_, dataDir());
    if (!processor.readRequest(ticket_, "Standalone")) std::abort();
    processor.reportResult(result_);
  }

 private:
  std::string folder_;
  std::string ticket_;
  std::string result_;
};

std::size_t sizeOf(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0)) << 20;
}

void BM_SaveResult(benchmark::State& state) {
  ReplyFixture fixture(sizeOf(state));
  for (auto _ : state) fixture.save();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fixture.result().size()));
}

// The envelope of a reply text already in memory, as the desktop handler writes it
// (status line, log line, base64 envelope).
void BM_Envelope(benchmark::State& state) {
  ReplyFixture fixture(sizeOf(state));
  DesktopResponder responder(fixture.dataDir(), fixture.dataDir());
  const std::string reply = "RESULT " + fixture.result();
  for (auto _ : state) {
    std::string out;
    responder.setOutput(&out);
    responder.returnValue(reply);
    responder.setOutput(nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}

// "checkTicket" of the finished ticket through the responder: reading the result back and
// the envelope.
void BM_CheckTicket(benchmark::State& state) {
  ReplyFixture fixture(sizeOf(state));
  fixture.save();
  DesktopResponder responder(fixture.dataDir(), fixture.dataDir());
  const std::string body = "user=Standalone&ticket=" + fixture.ticket();
  std::size_t size = 0;
  for (auto _ : state) {
    std::string out;
    responder.setOutput(&out);
    responder.handlePost("checkTicket", body);
    responder.setOutput(nullptr);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["reply_MB"] = static_cast<double>(size) / 1e6;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fixture.result().size()));
}

// The whole request as the desktop server answers it, from the HTTP request to the bytes
// it writes to the connection.
void BM_CheckTicketRequest(benchmark::State& state) {
  ReplyFixture fixture(sizeOf(state));
  fixture.save();
  DesktopResponder responder(fixture.dataDir(), fixture.dataDir());
  LemvaraRequestHandler handler(responder, fixture.dataDir(), 8001);
  HttpRequest request;
  request.method = "POST";
  request.target = "/cgi-bin/x?checkTicket";
  request.version = "HTTP/1.1";
  request.headers = {{"host", "127.0.0.1:8001"}};
  request.body = "user=Standalone&ticket=" + fixture.ticket();
  request.contentLength = request.body.size();
  request.hasContentLength = true;
  for (auto _ : state) {
    std::string out = handler.handle(request);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fixture.result().size()));
}

// One request over a real connection: sends it, then reads until the server closes,
// keeping only the count of bytes. The time to the first byte goes to `firstByte`.
std::size_t fetch(int port, const std::string& request, double& firstByte) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::abort();
  }
  for (std::string_view rest = request; !rest.empty();) {
    ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) std::abort();
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  static char buffer[1 << 16];
  std::size_t total = 0;
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    if (total == 0) firstByte = std::chrono::duration<double>(Clock::now() - start).count();
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return total;
}

// "checkTicket" through the desktop server on 127.0.0.1, from connecting to the last byte
// read: the time to the first byte, the whole time and the peak memory of the process
// (server and client; run one size at a time to read it for that size).
void BM_CheckTicketSocket(benchmark::State& state) {
  ReplyFixture fixture(sizeOf(state));
  fixture.save();
  DesktopResponder responder(fixture.dataDir(), fixture.dataDir());
  HttpServer server;
  int port = 0;
  for (int candidate = 39100; candidate < 39200 && port == 0; ++candidate) {
    if (server.bind(candidate)) port = candidate;
  }
  if (port == 0) std::abort();
  LemvaraRequestHandler handler(responder, fixture.dataDir(), port);
  std::thread serving([&] {
    server.serve([&handler](const HttpRequest& request) { return handler.respond(request); });
  });
  const std::string body = "user=Standalone&ticket=" + fixture.ticket();
  const std::string request = "POST /cgi-bin/x?checkTicket HTTP/1.0\r\nHost: 127.0.0.1:" +
                              std::to_string(port) + "\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  double firstByteSum = 0;
  std::size_t size = 0;
  for (auto _ : state) {
    double firstByte = 0;
    size = fetch(port, request, firstByte);
    firstByteSum += firstByte;
  }
  server.shutdown();
  serving.join();
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["first_byte_ms"] = firstByteSum * 1e3 / static_cast<double>(state.iterations());
  state.counters["reply_MB"] = static_cast<double>(size) / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fixture.result().size()));
}

// Sizes in MiB of the result text.
BENCHMARK(BM_SaveResult)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Envelope)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckTicket)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckTicketRequest)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckTicketSocket)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lemvara

BENCHMARK_MAIN();
