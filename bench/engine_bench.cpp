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
#include "nlp/engine/engine.h"

namespace lemvara::engine {
namespace {

const char* kPassage =
    "The council met on Tuesday evening to discuss the new budget. Several members "
    "didn't agree with the mayor's plan, and one of them said it cannot work without "
    "more money for the schools. \"We've been waiting for years,\" she told reporters "
    "after the meeting. The mayor, who was elected in 2019, promised to publish the "
    "figures by the end of the month.\n\n"
    "I bought this laptop last week and I'm quite happy with it so far. The screen is "
    "bright, the keyboard feels solid and the battery lasts about nine hours. My only "
    "complaint: the fan gets loud when you run several programs at once. Would I buy it "
    "again? Probably yes, if the price stays under $800.\n\n"
    "Thanks for your email. Please send me the updated schedule when you can, and let "
    "me know if John's team needs anything else from us before Friday. We'll review the "
    "contract on Monday morning at 10 am.\n\n"
    "Scientists have found that some birds can remember the places where they hid food "
    "months earlier. In a study published this spring, researchers followed two hundred "
    "jays through a whole winter and recorded every visit to their hiding places.\n\n";

std::string modelPath() {
  const char* path = std::getenv("LEMVARA_BENCH_MODEL");
  return path ? path : std::string(LEMVARA_SOURCE_DIR) + "/resources/Models/english-ewt.model";
}

std::u32string benchText() {
  if (const char* path = std::getenv("LEMVARA_BENCH_TEXT")) return toU32(readBytes(path));
  std::string text;
  while (text.size() < 120000) text += kPassage;  // about 20,000 words
  return toU32(text);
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
    for (Sentence& s : sentences) {
      engine.tag(s);
      engine.parse(s);
    }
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
