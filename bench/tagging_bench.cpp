// Tagging a document end to end with the project's tagger: a 100,000-word English text
// of a project in a temporary folder is read, tokenised, tagged and parsed with the
// shipped model, and its token, tags, lemmas, parse and sentence files are written. The
// model is loaded once, before the timing, as one tagger serves every document of its
// language. The text is a built-in passage repeated, or the UTF-8 file named by
// LEMVARA_BENCH_TEXT.
//
// BM_TagTextWithoutSentenceEnds tags texts with no sentence end at all, a run of emoji
// or of lower-case words, at three lengths: the time should grow in proportion to the
// length.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "core/encoding.h"
#include "core/files.h"
#include "english_text.h"
#include "nlp/ud_tagger.h"
#include "store/document.h"
#include "store/project_manager.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;

// A project with one English text in a temporary folder whose application folder shows
// the source tree's resources; removed at exit.
struct TaggingWorld {
  std::string root;
  std::unique_ptr<ProjectManager> project;
  std::unique_ptr<UDTagger> tagger;

  TaggingWorld() {
    std::string pattern = (fs::temp_directory_path() / "lemvara-tagging-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    fs::create_directories(root + "/app");
    fs::create_directories(root + "/proj");
    fs::create_symlink(std::string(LEMVARA_SOURCE_DIR) + "/resources", root + "/app/Resources");
    writeBytes(root + "/proj/proj.lv3",
               "<?xml version='1.0' encoding='utf-8'?>\n<project>\n</project>");
    project = std::make_unique<ProjectManager>(root + "/proj/proj.lv3", root + "/app",
                                               root + "/data", "");
    const std::string text = bench::englishText(481000);  // about 100,000 words
    if (project->addFile("sub", "a.txt", text, "english") != "Success") std::abort();
    tagger = std::make_unique<UDTagger>(root + "/data", *project);
    if (!tagger->setLanguage("english")) {
      std::fprintf(stderr, "%s\n", tagger->error().c_str());
      std::abort();
    }
  }
  ~TaggingWorld() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

TaggingWorld& world() {
  static TaggingWorld w;
  return w;
}

void BM_TagDocument(benchmark::State& state) {
  TaggingWorld& w = world();
  std::size_t words = 0;
  for (auto _ : state) {
    Document doc("sub", "a.txt", *w.project);
    if (!w.tagger->storeTaggedData(doc, "")) state.SkipWithError(w.tagger->error().c_str());
    state.PauseTiming();
    std::error_code ec;
    words = fs::file_size(doc.annotationFolder() + "/UDToken.tok", ec) / 16;
    state.ResumeTiming();
  }
  state.counters["words"] = static_cast<double>(words);
  state.counters["words_per_s"] =
      benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TagDocument)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_TagDocument)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// A text of `tokens` emoji (kind 0) or lower-case words (kind 1) separated by spaces,
// without a sentence end.
std::string textWithoutSentenceEnds(int kind, std::size_t tokens) {
  static const char* const words[] = {"the",  "cat",      "sat", "on",     "a",    "mat",
                                      "and",  "then",     "we",  "went",   "to",   "see",
                                      "what", "happened", "in",  "houses", "near", "rivers"};
  std::string text;
  for (std::size_t k = 0; k < tokens; ++k) {
    if (k > 0) text += ' ';
    if (kind == 0) {
      text += toUtf8(static_cast<char32_t>(0x1F600 + (k * 7) % 64));
    } else {
      text += words[(k * 5) % std::size(words)];
    }
  }
  return text;
}

void BM_TagTextWithoutSentenceEnds(benchmark::State& state) {
  TaggingWorld& w = world();
  const int kind = static_cast<int>(state.range(0));
  const auto tokens = static_cast<std::size_t>(state.range(1));
  const std::string name = (kind == 0 ? "emoji-" : "words-") + std::to_string(tokens) + ".txt";
  static std::set<std::string> added;
  if (added.insert(name).second &&
      w.project->addFile("sub", name, textWithoutSentenceEnds(kind, tokens), "english") !=
          "Success") {
    state.SkipWithError("cannot add the text");
    return;
  }
  for (auto _ : state) {
    Document doc("sub", name, *w.project);
    if (!w.tagger->storeTaggedData(doc, "")) state.SkipWithError(w.tagger->error().c_str());
  }
  state.SetLabel(kind == 0 ? "emoji" : "words");
  state.counters["tokens_per_s"] = benchmark::Counter(
      static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TagTextWithoutSentenceEnds)
    ->ArgsProduct({{0, 1}, {5000, 10000, 20000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace lemvara

BENCHMARK_MAIN();
