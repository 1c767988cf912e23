// The automatic layers of an English document. The Mood layer from untagged text to stored
// codings, and the Mood conversion alone; then the layers built on the internal Mood
// analysis (Transitivity, Theme after Halliday and after Berry, authorial responsibility),
// each from the tagged and parsed text to its stored codings. A project in a temporary
// folder holds one text of about 10,000 words and one layer of each kind, made the way the
// layer-creation form makes them (the automatic coding, the layer's internal scheme copied
// into the project's Schemes folder). The text is a built-in passage repeated, or the
// UTF-8 file named by LEMVARA_BENCH_TEXT.
//
// One ExtendedProject serves every iteration, as one ticket serves every document it
// opens: its tagger keeps the loaded model and its annotators keep their language data
// (the Mood word lists, the verb lexicon, the Theme lexicon), so they are made once,
// before the timing, by a first untimed run of each layer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "annotators/mood_annotator.h"
#include "core/files.h"
#include "english_text.h"
#include "nlp/ud_tagger.h"
#include "scheme/network.h"
#include "services/extended_project.h"
#include "store/codings.h"
#include "store/document.h"
#include "store/layer_manager.h"
#include "store/tree.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "mood_bench: %s\n", message.c_str());
  std::abort();
}

// The layers built on the internal Mood analysis: layer name, layer-form field and value,
// and whether the store holds a segment per sentence at least (the built-in passage has
// no first-person stance marker, so its authorial-responsibility store is empty).
struct TreeLayer {
  const char* name;
  const char* formField;
  const char* formValue;
  bool tree;
};
constexpr TreeLayer kTreeLayers[] = {
    {"Trans", "other-type", "sfl-transitivity", true},
    {"Theme", "other-type", "halliday-theme", true},
    {"Berry", "other-type", "berry-theme", true},
    {"Auth", "other-type", "authresponsmarkers", false},
};

// A project with the English text sub/a.txt, the Mood layer and the layers of kTreeLayers,
// in a temporary folder whose application folder shows the source tree's resources;
// removed at exit.
struct MoodWorld {
  std::string root;
  std::unique_ptr<ExtendedProject> project;
  std::size_t words = 0;     // token records of the tagged text
  std::size_t segments = 0;  // segments of its Mood store

  MoodWorld() {
    std::string pattern = (fs::temp_directory_path() / "lemvara-mood-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) die("cannot make a temporary folder");
    root = pattern;
    fs::create_directories(root + "/app");
    fs::create_directories(root + "/proj");
    fs::create_directories(root + "/log");
    fs::create_symlink(std::string(LEMVARA_SOURCE_DIR) + "/resources", root + "/app/Resources");
    writeBytes(root + "/proj/proj.lv3",
               "<?xml version='1.0' encoding='utf-8'?>\n<project>\n</project>");
    LayerManager layers(root + "/proj/proj.lv3", root + "/app");
    if (!layers.createNewLayer({{"layername", "Mood"}, {"parse-type", "sfl-mood"}})) {
      die(layers.lastError());
    }
    for (const TreeLayer& layer : kTreeLayers) {
      if (!layers.createNewLayer({{"layername", layer.name}, {layer.formField, layer.formValue}})) {
        die(layers.lastError());
      }
    }

    project = std::make_unique<ExtendedProject>(root + "/proj/proj.lv3", root + "/app",
                                                root + "/data", root + "/log");
    const std::string text = bench::englishText(48100);  // about 10,000 words
    if (project->addFile("sub", "a.txt", text, "english") != "Success") die("cannot add the text");
    if (!project->getUdpipeManager().setLanguage("english")) {
      die(project->getUdpipeManager().error());
    }
    // The first run loads what a ticket loads once (the Mood annotator's language data,
    // the internal scheme) and gives the word count.
    openMoodCodings();
    std::string error;
    std::unique_ptr<Codings> made = project->getCodings("sub", "a.txt", "Mood", error);
    if (made == nullptr || !made->expandCodings() || made->segmentIds().empty()) {
      die("the Mood store holds no segments");
    }
    segments = made->segmentIds().size();
    std::error_code ec;
    words = fs::file_size(annotations() + "/UDToken.tok", ec) / 16;
    if (ec || words == 0) die("the text was not tagged");
  }
  ~MoodWorld() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  std::string annotations() const { return root + "/proj/Annotations/sub/a.txt"; }

  // Leaves the document as an untagged text: no token, parse or sentence files, no store.
  void clearDocument() const {
    for (const char* name : {"UDToken.tok", "UDToken.tok.tags", "UDToken.tok.lemmas", "UDParse.dat",
                             "sentence.dat", "Mood.idx"}) {
      std::error_code ec;
      fs::remove(annotations() + "/" + name, ec);
    }
  }

  // Opens the Mood codings of the text, which makes them when there is no store.
  void openMoodCodings() { openCodings("Mood"); }

  // Opens a layer's codings of the text, which makes them when there is no store.
  void openCodings(const std::string& layer) {
    std::string error;
    std::unique_ptr<Codings> codings = project->getCodings("sub", "a.txt", layer, error);
    if (codings == nullptr) die(layer + ": " + error);
    if (codings->error()) die(layer + ": " + *codings->error());
  }

  // The number of segments in a layer's store (made when missing).
  std::size_t segmentCount(const std::string& layer) {
    std::string error;
    std::unique_ptr<Codings> codings = project->getCodings("sub", "a.txt", layer, error);
    if (codings == nullptr || !codings->expandCodings()) die(layer + ": cannot read the store");
    return codings->segmentIds().size();
  }
};

MoodWorld& world() {
  static MoodWorld w;
  return w;
}

void BM_MoodLayerFromText(benchmark::State& state) {
  MoodWorld& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    w.clearDocument();
    state.ResumeTiming();
    w.openMoodCodings();
  }
  if (!isFile(w.annotations() + "/Mood.idx")) state.SkipWithError("no Mood store was saved");
  state.counters["words"] = static_cast<double>(w.words);
  state.counters["segments"] = static_cast<double>(w.segments);
  state.counters["words_per_s"] = benchmark::Counter(static_cast<double>(w.words),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MoodLayerFromText)->Unit(benchmark::kSecond)->Iterations(5);
BENCHMARK(BM_MoodLayerFromText)->Unit(benchmark::kSecond)->Iterations(5)->UseRealTime();

void BM_MoodConversion(benchmark::State& state) {
  MoodWorld& w = world();
  std::optional<Document> document = w.project->getDocument("sub", "a.txt");
  if (!document) die(w.project->lastError());
  // Tagged and parsed once (if an earlier benchmark left the text untagged); the token
  // data stays with the document.
  if (document->getTagDat() == nullptr) die(document->error().value_or("no token data"));
  std::optional<std::string> parsePath = document->getParsePath();
  if (!parsePath) die(document->error().value_or("no parse"));
  std::string failure;
  std::unique_ptr<Network> scheme = Network::load(
      w.project->applicationFolder() + "/Resources/Schemes/Internal/SFL-Mood.xml", failure);
  if (!scheme) die(failure);
  MoodAnnotator& annotator = w.project->getMoodAnnotator();
  const double words = static_cast<double>(document->getTagDat()->size());

  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<Tree>> trees = readParseTrees(*parsePath);
    state.ResumeTiming();
    annotator.convertTrees(trees, *document, *scheme);
    benchmark::DoNotOptimize(trees.data());
    state.PauseTiming();
    trees.clear();
    state.ResumeTiming();
  }
  state.counters["words"] = words;
  state.counters["words_per_s"] =
      benchmark::Counter(words, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MoodConversion)->Unit(benchmark::kMillisecond)->Iterations(20);

// One layer built on the internal Mood analysis, from the tagged and parsed text to its
// saved store: reading the parse trees, the Mood conversion under the internal SFL-Mood
// scheme, the layer's own conversion, and encoding and saving the store. The text is
// tagged (if an earlier benchmark left it untagged) and the layer's annotator loads its
// language data in a first untimed run; each iteration deletes the layer's store, with the
// timing paused, and opens the codings again.
void BM_TreeLayerFromParse(benchmark::State& state, const TreeLayer& layer) {
  MoodWorld& w = world();
  const std::string store = w.annotations() + "/" + layer.name + ".idx";
  w.openCodings(layer.name);
  if (!isFile(w.annotations() + "/UDParse.dat")) die("the text was not parsed");
  const double segments = static_cast<double>(w.segmentCount(layer.name));
  if (layer.tree && segments == 0) die(std::string(layer.name) + ": the store holds no segments");

  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(store, ec);
    if (ec || isFile(store)) die("cannot delete " + store);
    state.ResumeTiming();
    w.openCodings(layer.name);
  }
  if (!isFile(store)) state.SkipWithError("no store was saved");
  state.counters["words"] = static_cast<double>(w.words);
  state.counters["segments"] = segments;
  state.counters["words_per_s"] = benchmark::Counter(static_cast<double>(w.words),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_TreeLayerFromParse, sfl_transitivity, kTreeLayers[0])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_TreeLayerFromParse, halliday_theme, kTreeLayers[1])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_TreeLayerFromParse, berry_theme, kTreeLayers[2])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_TreeLayerFromParse, authresponsmarkers, kTreeLayers[3])
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
}  // namespace lemvara

BENCHMARK_MAIN();
