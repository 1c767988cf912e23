// Tagging as the server's tickets do it: each ticket makes its own ExtendedProject, and
// the project's tagger (getUdpipeManager) makes the document's language current and tags
// the document. The first ticket pays for whatever loading of the model the tagger does;
// the later tickets show what is left of it once a ticket has loaded the language before.
//
// BM_TicketTagging/<words>: per iteration, one ticket that tags one untagged English
// document of about <words> words (the token, parse and sentence files are removed with
// the timing paused). The first iteration of the process runs untimed, as the first
// ticket of a server does. BM_TicketLoadOnly: one ticket that only makes English
// current (loading or taking the model), no tagging; the process's first such ticket is
// timed apart (first_ticket_ms).
//
// Counters: words_per_s (the words of the document over the ticket's time) and
// peak_rss_mb (getrusage ru_maxrss of the whole process so far). Run one benchmark per
// process (--benchmark_filter) to read the peak of that case alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/files.h"
#include "english_text.h"
#include "nlp/ud_tagger.h"
#include "services/extended_project.h"
#include "store/document.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "ticket_tagging_bench: %s\n", message.c_str());
  std::abort();
}

double peakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A project folder with one English text of each benchmarked length.
struct TicketWorld {
  std::string root;

  TicketWorld() {
    std::string pattern = (fs::temp_directory_path() / "lemvara-ticket-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) die("cannot make a temporary folder");
    root = pattern;
    fs::create_directories(root + "/app");
    fs::create_directories(root + "/proj");
    fs::create_directories(root + "/log");
    fs::create_symlink(std::string(LEMVARA_SOURCE_DIR) + "/resources", root + "/app/Resources");
    writeBytes(root + "/proj/proj.lv3",
               "<?xml version='1.0' encoding='utf-8'?>\n<project>\n</project>");
    ExtendedProject project = open();
    for (std::size_t chars : {48100u, 481000u}) {
      const std::string name = "t" + std::to_string(chars) + ".txt";
      if (project.addFile("sub", name, bench::englishText(chars), "english") != "Success") {
        die("cannot add the text");
      }
    }
  }
  ~TicketWorld() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  ExtendedProject open() const {
    return ExtendedProject(root + "/proj/proj.lv3", root + "/app", root + "/data", root + "/log");
  }
  // What one ticket does: a project object of its own, whose tagger tags the document.
  // Gives the number of words tagged.
  std::size_t ticket(const std::string& name) const {
    ExtendedProject project(root + "/proj/proj.lv3", root + "/app", root + "/data",
                            root + "/log");
    Document doc("sub", name, project);
    UDTagger& tagger = project.getUdpipeManager();
    if (!tagger.storeTaggedData(doc, "")) die(tagger.error());
    std::error_code ec;
    return fs::file_size(doc.annotationFolder() + "/UDToken.tok", ec) / 16;
  }
  void untag(const std::string& name) const {
    ExtendedProject project = open();
    Document doc("sub", name, project);
    for (const char* file : {"UDToken.tok", "UDToken.tok.tags", "UDToken.tok.lemmas",
                             "UDParse.dat", "sentence.dat"}) {
      std::error_code ec;
      fs::remove(doc.annotationFolder() + "/" + file, ec);
    }
  }
};

TicketWorld& world() {
  static TicketWorld w;
  return w;
}

void BM_TicketTagging(benchmark::State& state) {
  TicketWorld& w = world();
  const std::string name = "t" + std::to_string(state.range(0)) + ".txt";
  static bool warmed = false;
  if (!warmed) {  // the server's first ticket of the language
    const auto start = std::chrono::steady_clock::now();
    w.untag(name);
    w.ticket(name);
    state.counters["first_ticket_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    warmed = true;
  }
  std::size_t words = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.untag(name);
    state.ResumeTiming();
    words = w.ticket(name);
  }
  state.counters["words"] = static_cast<double>(words);
  state.counters["words_per_s"] =
      benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_TicketTagging)->Arg(48100)->Arg(481000)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_TicketLoadOnly(benchmark::State& state) {
  TicketWorld& w = world();
  auto makeCurrent = [&] {
    ExtendedProject project = w.open();
    if (!project.getUdpipeManager().setLanguage("english")) {
      die(project.getUdpipeManager().error());
    }
  };
  const auto start = std::chrono::steady_clock::now();
  makeCurrent();  // the first ticket of the language in this process
  state.counters["first_ticket_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  for (auto _ : state) {
    ExtendedProject project = w.open();
    if (!project.getUdpipeManager().setLanguage("english")) {
      die(project.getUdpipeManager().error());
    }
  }
  state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_TicketLoadOnly)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace lemvara

BENCHMARK_MAIN();
