// The built-in language engine on raw English text: loading the shipped model, and
// tokenizing, tagging and parsing a text of about 20,000 words on one thread. The model
// is resources/Models/english-ewt.model of the source tree, or the file named by
// LEMVARA_BENCH_MODEL; the text is a built-in passage repeated, or the UTF-8 file named
// by LEMVARA_BENCH_TEXT.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/files.h"
#include "english_text.h"
#include "nlp/engine/engine.h"

namespace lemvara::engine {
namespace {

std::string modelPath() {
  const char* path = std::getenv("LEMVARA_BENCH_MODEL");
  return path ? path : std::string(LEMVARA_SOURCE_DIR) + "/resources/Models/english-ewt.model";
}

std::u32string benchText() {
  return toU32(bench::englishText(120000));  // about 20,000 words
}

const Engine& loadedEngine() {
  static Engine engine;
  if (!engine.loaded() && !engine.load(modelPath())) {
    std::fprintf(stderr, "%s\n", engine.lastError().c_str());
    std::abort();
  }
  return engine;
}

std::size_t wordCount(const std::vector<Sentence>& sentences) {
  std::size_t n = 0;
  for (const Sentence& s : sentences) n += s.words.size();
  return n;
}

void BM_LoadModel(benchmark::State& state) {
  for (auto _ : state) {
    Engine engine;
    if (!engine.load(modelPath())) state.SkipWithError(engine.lastError().c_str());
    benchmark::DoNotOptimize(engine.loaded());
  }
}
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond);

void BM_Tokenize(benchmark::State& state) {
  const Engine& engine = loadedEngine();
  std::u32string text = benchText();
  std::size_t words = 0;
  for (auto _ : state) {
    std::vector<Sentence> sentences = engine.tokenize(text);
    words = wordCount(sentences);
    benchmark::DoNotOptimize(sentences.data());
  }
  state.counters["words/s"] =
      benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);

void BM_Tag(benchmark::State& state) {
  const Engine& engine = loadedEngine();
  std::vector<Sentence> sentences = engine.tokenize(benchText());
  for (auto _ : state) {
    for (Sentence& s : sentences) engine.tag(s);
    benchmark::ClobberMemory();
  }
  state.counters["words/s"] = benchmark::Counter(static_cast<double>(wordCount(sentences)),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Tag)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state) {
  const Engine& engine = loadedEngine();
  std::vector<Sentence> sentences = engine.tokenize(benchText());
  for (Sentence& s : sentences) engine.tag(s);
  for (auto _ : state) {
    for (Sentence& s : sentences) engine.parse(s);
    benchmark::ClobberMemory();
  }
  state.counters["words/s"] = benchmark::Counter(static_cast<double>(wordCount(sentences)),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

// The whole pipeline that document tagging runs: raw text to parsed sentences.
void BM_TokenizeTagParse(benchmark::State& state) {
  const Engine& engine = loadedEngine();
  std::u32string text = benchText();
  std::size_t words = 0;
  for (auto _ : state) {
    std::vector<Sentence> sentences = engine.tokenize(text);
    engine.tag(sentences);
    engine.parse(sentences);
    words = wordCount(sentences);
    benchmark::DoNotOptimize(sentences.data());
  }
  state.counters["words/s"] =
      benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TokenizeTagParse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lemvara::engine

BENCHMARK_MAIN();
