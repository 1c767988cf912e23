// Loading, decoding and saving a large codings store: 20,000 segments over a scheme of
// 200 features, with lemmas, roles and comments, as an automatic layer of a long text
// would have after some hand coding.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "store/codings.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;

constexpr int kSegments = 20000;
constexpr int kFeatures = 200;

class BenchStore {
 public:
  BenchStore() {
    std::string pattern = (fs::temp_directory_path() / "lemvara-bench-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX of the pattern in place, so the created folder's name
    // is in pattern afterwards; without a folder nothing can be stored, so the process aborts.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    std::vector<std::string> names;
    // Names run from feature-1 to feature-199; with "root" the scheme has kFeatures (200)
    // features.
    for (int i = 1; i < kFeatures; ++i) names.push_back("feature-" + std::to_string(i));
    scheme_ = std::make_shared<FeatureListScheme>("root", names);

    auto codings = open();
    if (codings->error() || !codings->expandCodings()) std::abort();
    // A fixed seed builds the same store on every run, so timings compare across runs.
    std::mt19937 random(42);
    std::uniform_int_distribution<int> feature(1, kFeatures - 1);
    for (int i = 0; i < kSegments; ++i) {
      // Each segment spans 5 positions and starts 6 after the previous one, e.g. segment 2 covers
      // 12 to 17, so segments never overlap.
      std::int64_t start = i * 6;
      std::vector<std::string> chosen = {"root"};
      // The distribution yields 1 to 199, so the index into names is 0 to 198.
      for (int k = 0; k < 4; ++k) chosen.push_back(names[feature(random) - 1]);
      auto sid = codings->addSegment(std::nullopt, start, start + 5, chosen, i % 50 != 0, false);
      codings->setField(*sid, "lemma", "lemma" + std::to_string(i % 997));
      // Every third segment gets a "Role" parent, the segment numbered one lower, with 0 passed
      // when that would not be positive.
      if (i % 3 == 0) codings->changeParent(*sid, *sid - 1 > 0 ? *sid - 1 : 0, "Role");
      if (i % 20 == 0) codings->changeComment(*sid, "checked\nby hand");
    }
    if (!codings->saveCodings()) std::abort();
  }
  ~BenchStore() { fs::remove_all(folder_); }

  std::unique_ptr<Codings> open() {
    CodingsDocument document;
    document.subcorpus = "sub";
    document.fileName = "long.txt";
    document.annotationFolder = folder_;
    return std::make_unique<Codings>(document, "Layer", scheme_);
  }

 private:
  std::string folder_;
  std::shared_ptr<FeatureListScheme> scheme_;
};

BenchStore& store() {
  // Built once on first use and shared by all benchmarks; its destructor removes the folder at
  // exit.
  static BenchStore instance;
  return instance;
}

void BM_LoadAndExpand(benchmark::State& state) {
  // Calling store() here keeps the store's construction out of the first timed iteration.
  store();  // built before timing starts
  for (auto _ : state) {
    auto codings = store().open();
    codings->expandCodings();
    benchmark::DoNotOptimize(codings->getSegment(kSegments));
  }
}
BENCHMARK(BM_LoadAndExpand)->Unit(benchmark::kMillisecond);

void BM_PartialDecodeForFeatureSearch(benchmark::State& state) {
  store();
  for (auto _ : state) {
    auto codings = store().open();
    codings->partiallyExpandSegmentDat(DecodeNeeds{.features = true});
    benchmark::DoNotOptimize(codings->featureBit("feature-7"));
  }
}
BENCHMARK(BM_PartialDecodeForFeatureSearch)->Unit(benchmark::kMillisecond);

void BM_SaveEveryBlock(benchmark::State& state) {
  // Opened and expanded once, outside the timed loop, so each iteration times only marking and
  // saving.
  auto codings = store().open();
  codings->expandCodings();
  for (auto _ : state) {
    codings->markChanged();
    if (!codings->saveCodings()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveEveryBlock)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lemvara

BENCHMARK_MAIN();
