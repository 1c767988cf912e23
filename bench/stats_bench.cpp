// Statistics over the synthetic project of the search benchmark (synthetic_project.h):
// the "feature" and "general" aspects described over every clause of a 1,000,000-token
// project in documents of 1,000 tokens (100,000 clauses), with the clause scheme's
// features made active (statistics report active features only) and the English word
// lists of the build's Resources folder. Parsing the unit query and
// building the result text are included; the first line of the result is checked so that
// an error text cannot pass for a measurement.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "analysis/stats_manager.h"
#include "core/files.h"
#include "core/text.h"
#include "nlp/lexicon_manager.h"
#include "search/cql_parser.h"
#include "store/project_manager.h"
#include "synthetic_project.h"

namespace lemvara {
namespace {

constexpr int kTokensPerDocument = 1000;

bench::SyntheticProject& projectOf(int tokens) {
  static std::unique_ptr<bench::SyntheticProject> project;
  static int size = 0;
  if (project == nullptr || size != tokens) {
    project =
        std::make_unique<bench::SyntheticProject>(tokens / kTokensPerDocument, kTokensPerDocument);
    size = tokens;
    // The synthetic schemes leave every feature inactive; the statistics need them active.
    const std::string scheme = project->folder() + "/proj/Schemes/clause.xml";
    writeBytes(scheme, replaceAll(readBytes(scheme), "</NAME></FEATURE>",
                                  "</NAME><STATE>active</STATE></FEATURE>"));
  }
  return *project;
}

void runStats(benchmark::State& state, const std::string& aspect) {
  bench::SyntheticProject& synthetic = projectOf(static_cast<int>(state.range(0)));
  ProjectManager project(synthetic.projectFile(), synthetic.folder() + "/app",
                         synthetic.folder() + "/data", "");
  LexiconManager lexicons(LEMVARA_APPLICATION_DIR);
  std::string result;
  for (auto _ : state) {
    CQLParser parser(project);
    std::shared_ptr<Query> unit = parser.parseString("<clause/>");
    if (unit == nullptr) {
      state.SkipWithError(parser.lastError().c_str());
      return;
    }
    StatsManager manager(project, lexicons);
    result = manager.getStatisticalResults("describe", aspect, "", unit, {});
    if (result.rfind("SETNAME", 0) != 0) {
      state.SkipWithError(result.c_str());
      return;
    }
  }
  state.counters["tokens"] = static_cast<double>(synthetic.tokens());
  state.counters["segments"] = static_cast<double>(synthetic.segments());
}

void BM_FeatureStats(benchmark::State& state) {
  runStats(state, "feature");
}
void BM_GeneralStats(benchmark::State& state) {
  runStats(state, "general");
}

BENCHMARK(BM_FeatureStats)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneralStats)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lemvara

BENCHMARK_MAIN();
