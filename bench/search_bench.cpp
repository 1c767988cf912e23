// Corpus search over a synthetic project (synthetic_project.h) of 100,000 and 1,000,000
// tokens in documents of 1,000 tokens, with 0.2 coded segments per token: a feature query
// over one layer, a two-token word and tag query, and a query with a "within"
// restriction. Hits are counted as each document is done with, as the search result
// table does, so memory stays that of one document; peak_rss_mb reports the process's
// peak resident memory after the run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "search/search_manager.h"
#include "store/project_manager.h"
#include "synthetic_project.h"

namespace lemvara {
namespace {

constexpr int kTokensPerDocument = 1000;

// One project per size, built on first use and kept for the whole run.
bench::SyntheticProject& projectOf(int tokens) {
  static std::map<int, std::unique_ptr<bench::SyntheticProject>> projects;
  auto& project = projects[tokens];
  if (project == nullptr) {
    project =
        std::make_unique<bench::SyntheticProject>(tokens / kTokensPerDocument, kTokensPerDocument);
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

BENCHMARK(BM_FeatureQuery)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordAndTagQuery)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WithinQuery)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lemvara

BENCHMARK_MAIN();
