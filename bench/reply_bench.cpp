// A large ticket result on its way to the front end: saved by the ticket runner, read back
// by "checkTicket" and sent in the reply envelope. The result is a search table of about
// 5 MB or 25 MB of UTF-8 text with accented and CJK words, as a search of a large project
// gives it. Each stage is timed on its own, and the whole request as the desktop server
// answers it (request handler, "checkTicket", envelope).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

// Sizes in MiB of the result text.
BENCHMARK(BM_SaveResult)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Envelope)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckTicket)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckTicketRequest)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lemvara

BENCHMARK_MAIN();
