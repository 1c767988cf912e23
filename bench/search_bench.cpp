// Corpus search over a synthetic project (synthetic_project.h) of 100,000 and 1,000,000
// tokens in documents of 1,000 tokens, with 0.2 coded segments per token: a feature query
// over one layer, a two-token word and tag query, and a query with a "within"
// restriction. Hits are counted as each document is done with, as the search result
// table does, so memory stays that of one document; peak_rss_mb reports the process's
// peak resident memory after the run.
//
// BM_PathologicalQuery builds the whole result table, under the default limits of the
// settings, for queries whose hits would otherwise run into the hundreds of thousands
// and their units into the billions, on one document of 6,500 tokens and on a project of
// 100,000 tokens; and parses a query nested 20,000 levels deep. Run it in a process of
// its own (--benchmark_filter) per query, so that peak_rss_mb is that query's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "search/search_manager.h"
#include "store/project_manager.h"
#include "synthetic_project.h"

namespace lemvara {
namespace {

constexpr int kTokensPerDocument = 1000;

// One project per size and document size, built on first use and kept for the whole run.
bench::SyntheticProject& projectOf(int tokens, int perDocument = kTokensPerDocument) {
  static std::map<std::pair<int, int>, std::unique_ptr<bench::SyntheticProject>> projects;
  auto& project = projects[{tokens, perDocument}];
  if (project == nullptr) {
    project = std::make_unique<bench::SyntheticProject>(tokens / perDocument, perDocument);
  }
  return *project;
}

double peakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void runQuery(benchmark::State& state, const char* queryText) {
  bench::SyntheticProject& synthetic = projectOf(static_cast<int>(state.range(0)));
  ProjectManager project(synthetic.projectFile(), synthetic.folder() + "/app",
                         synthetic.folder() + "/data", "");
  long hits = 0;
  for (auto _ : state) {
    SearchManager manager(project);
    std::shared_ptr<Query> query = manager.queryParser().parseString(queryText);
    if (query == nullptr) {
      state.SkipWithError(manager.queryParser().lastError().c_str());
      return;
    }
    hits = 0;
    const bool started = manager.forEachDocumentHits(
        query, [&](DocumentHits&& found) { hits += static_cast<long>(found.hits.size()); });
    if (!started || !manager.failures().empty() || !manager.warnings().empty()) {
      state.SkipWithError("the search failed");
      return;
    }
  }
  state.counters["tokens"] = static_cast<double>(synthetic.tokens());
  state.counters["segments"] = static_cast<double>(synthetic.segments());
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["peak_rss_mb"] = peakRssMb();
}

void BM_FeatureQuery(benchmark::State& state) {
  runQuery(state, "<finite/>");
}
void BM_WordAndTagQuery(benchmark::State& state) {
  runQuery(state, R"("the" [tag="adj.*"])");
}
void BM_WithinQuery(benchmark::State& state) {
  runQuery(state, R"([tag="noun.*"] within <clause feature="interrogative"/>)");
}

// The queries of BM_PathologicalQuery, by its second argument.
const char* const kPathological[] = {
    // Every noun with every verb after it: about 850,000 hits on 6,500 tokens.
    R"([tag="noun.*"] []* [tag="verb.*"])",
    // Every stretch of text: about 21 million hits on 6,500 tokens.
    R"([]*)",
    // Repetitions that can be split in very many ways before a word that never comes.
    R"([]* []* []* "zebra")",
};

// The result table of a pathological query (second argument) over a project of the
// first argument's tokens: one document when it is 6,500, else documents of 1,000.
void BM_PathologicalQuery(benchmark::State& state) {
  const int tokens = static_cast<int>(state.range(0));
  bench::SyntheticProject& synthetic =
      projectOf(tokens, tokens == 6500 ? tokens : kTokensPerDocument);
  ProjectManager project(synthetic.projectFile(), synthetic.folder() + "/app",
                         synthetic.folder() + "/data", "");
  const char* queryText = kPathological[state.range(1)];
  std::size_t replyBytes = 0;
  std::size_t rows = 0;
  bool cut = false;
  for (auto _ : state) {
    SearchManager manager(project);
    const std::string table = manager.getSearchTable(queryText);
    replyBytes = table.size();
    rows = 0;
    for (char c : table) rows += c == '\n' ? 1 : 0;
    rows = rows > 0 ? rows - 1 : 0;  // the header
    cut = manager.cut().any();
    benchmark::DoNotOptimize(table.data());
  }
  state.SetLabel(queryText);
  state.counters["tokens"] = static_cast<double>(synthetic.tokens());
  state.counters["hits"] = static_cast<double>(rows);
  state.counters["reply_mb"] = static_cast<double>(replyBytes) / (1024.0 * 1024.0);
  state.counters["cut"] = cut ? 1 : 0;
  state.counters["peak_rss_mb"] = peakRssMb();
}

// A query of 20,000 nested parentheses (40 KB), refused by the parser.
void BM_DeeplyNestedQuery(benchmark::State& state) {
  bench::SyntheticProject& synthetic = projectOf(6500, 6500);
  ProjectManager project(synthetic.projectFile(), synthetic.folder() + "/app",
                         synthetic.folder() + "/data", "");
  const std::string queryText = std::string(20000, '(') + "\"cat\"" + std::string(20000, ')');
  SearchManager manager(project);
  for (auto _ : state) {
    const std::string reply = manager.getSearchTable(queryText);
    if (reply.rfind("Error: ", 0) != 0) {
      state.SkipWithError("the nested query was not refused");
      return;
    }
  }
  state.counters["peak_rss_mb"] = peakRssMb();
}

BENCHMARK(BM_FeatureQuery)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordAndTagQuery)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WithinQuery)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathologicalQuery)
    ->ArgsProduct({{6500, 100000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeeplyNestedQuery)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lemvara

BENCHMARK_MAIN();
