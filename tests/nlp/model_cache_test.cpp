// The process's cache of loaded models (ModelCache) and the sharing of one loaded engine
// by several tickets and threads: the same engine for two tickets of one language, a
// fresh one once the file changed on disk, unused models dropped after their time, and
// tagging from several threads at once giving what one thread gives.
#include "nlp/model_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/encoding.h"
#include "core/files.h"
#include "core/scoped_env.h"
#include "nlp/engine/conllu.h"
#include "nlp/engine/engine.h"
#include "nlp/ud_tagger.h"
#include "store/document.h"
#include "store/project_manager.h"
#include "support/temp_dir.h"

namespace lemvara::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::minutes;
using std::chrono::seconds;

const std::string kShippedModel =
    std::string(LEMVARA_SOURCE_DIR) + "/resources/Models/english-ewt.model";

// Ordinary English prose of several kinds (news, a letter, instructions, a story), with
// quotes, numbers, abbreviations, hyphens and a multi-clause sentence or two.
const char* const kProse =
    "The city council voted on Tuesday to extend the bus line to the new hospital, which "
    "opens in March. Residents had asked for the change for years; some of them said the "
    "walk from the nearest stop took more than twenty minutes. \"We listened,\" said Mayor "
    "Ellen Hart, adding that the extension would cost about $2.4 million.\n\n"
    "Dear Mr. Collins,\n"
    "Thank you for your letter of 12 May. I'm afraid we can't send the books before the "
    "end of the month, because the printer has not finished the second edition yet. If "
    "you would rather have the first edition, please let us know and we'll ship it at "
    "once.\n\n"
    "To reset the device, hold the power button down for ten seconds, wait until the light "
    "turns green, and then release it. Don't unplug it while it's updating!\n\n"
    "She looked out of the window at the rain. Nobody had told her that the train would be "
    "late, and now the well-known restaurant where they were supposed to meet was closing. "
    "Was it worth waiting? She picked up her coat, paid for the coffee and walked out into "
    "the street, where the lamps were already lit.\n";

std::string prose(int copies) {
  std::string text;
  for (int i = 0; i < copies; ++i) text += kProse;
  return text;
}

// Everything the engine gives for a text, with the character ranges.
std::string analyse(const engine::Engine& engine, const std::u32string& text) {
  std::vector<engine::Sentence> sentences = engine.tokenize(text);
  engine.tag(sentences);
  engine.parse(sentences);
  return engine::writeConllu(sentences, true);
}

TEST(ModelCacheTest, OneEngineServesFourThreadsAsOneThread) {
  std::string why;
  std::unique_ptr<engine::Engine> engine = ModelCache::loadModel(kShippedModel, why);
  ASSERT_NE(engine, nullptr) << why;
  const std::u32string text = toU32(prose(6));
  const std::string alone = analyse(*engine, text);
  ASSERT_NE(alone.find("\tnsubj\t"), std::string::npos);

  // Each thread tags the whole text three times, all at once on the same engine; the
  // sentence-by-sentence calls run beside the whole-document ones.
  constexpr int kThreads = 4;
  std::vector<std::vector<std::string>> results(kThreads);
  std::vector<std::string> bySentence(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) results[t].push_back(analyse(*engine, text));
      std::vector<engine::Sentence> sentences = engine->tokenize(text);
      for (engine::Sentence& s : sentences) {
        engine->tag(s);
        engine->parse(s);
      }
      bySentence[t] = engine::writeConllu(sentences, true);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(results[t].size(), 3u);
    for (const std::string& result : results[t]) EXPECT_EQ(result, alone) << "thread " << t;
    EXPECT_EQ(bySentence[t], alone) << "thread " << t;
  }
}

TEST(ModelCacheTest, SameFileGivesTheSameEngineAndAChangedFileAFreshOne) {
  TempDir dir;
  const std::string model = dir / "model.bin";
  fs::copy_file(kShippedModel, model);
  ModelCache cache(minutes(30));
  std::string why;
  std::shared_ptr<const engine::Engine> first = cache.get(model, why);
  ASSERT_NE(first, nullptr) << why;
  EXPECT_TRUE(first->loaded());
  std::shared_ptr<const engine::Engine> second = cache.get(dir.path() + "/./model.bin", why);
  EXPECT_EQ(second.get(), first.get());
  EXPECT_EQ(cache.keptCount(), 1u);

  // The same bytes written again (a later modification time): loaded anew.
  fs::last_write_time(model, fs::last_write_time(model) + seconds(5));
  std::shared_ptr<const engine::Engine> third = cache.get(model, why);
  ASSERT_NE(third, nullptr) << why;
  EXPECT_NE(third.get(), first.get());
  EXPECT_EQ(cache.get(model, why).get(), third.get());

  // Replaced by a file that is not a model: the failure is reported, and the engines
  // already handed out stay usable.
  fs::remove(model);
  writeBytes(model, "not a model");
  EXPECT_EQ(cache.get(model, why), nullptr);
  EXPECT_NE(why.find("reads only its own model format"), std::string::npos) << why;
  EXPECT_EQ(cache.keptCount(), 0u);
  EXPECT_FALSE(analyse(*first, U"The dog barks.").empty());

  // Mended: loads again.
  fs::remove(model);
  fs::copy_file(kShippedModel, model);
  std::shared_ptr<const engine::Engine> mended = cache.get(model, why);
  ASSERT_NE(mended, nullptr) << why;
  EXPECT_EQ(analyse(*mended, U"The dog barks."), analyse(*first, U"The dog barks."));
}

TEST(ModelCacheTest, UnusedModelsAreDroppedAfterTheKeepTimeAndSharedWhileInUse) {
  TempDir dir;
  const std::string model = dir / "model.bin";
  fs::copy_file(kShippedModel, model);
  ModelCache cache(minutes(10));
  std::string why;
  std::shared_ptr<const engine::Engine> held = cache.get(model, why);
  ASSERT_NE(held, nullptr) << why;
  const engine::Engine* engine = held.get();

  // In use: never dropped, however old.
  EXPECT_EQ(cache.dropUnused(ModelCache::Clock::now() + minutes(60)), 0u);
  EXPECT_EQ(cache.keptCount(), 1u);

  held.reset();  // the ticket ends
  EXPECT_EQ(cache.dropUnused(ModelCache::Clock::now() + minutes(9)), 0u);
  EXPECT_EQ(cache.get(model, why).get(), engine);  // a later ticket takes it as it is

  std::weak_ptr<const engine::Engine> watch;
  {
    std::shared_ptr<const engine::Engine> again = cache.get(model, why);
    watch = again;
    EXPECT_EQ(cache.dropUnused(ModelCache::Clock::now() + minutes(60)), 0u);
  }
  EXPECT_EQ(cache.dropUnused(ModelCache::Clock::now() + minutes(11)), 1u);
  EXPECT_EQ(cache.keptCount(), 0u);
  EXPECT_TRUE(watch.expired());  // its memory is given back

  std::shared_ptr<const engine::Engine> reloaded = cache.get(model, why);
  ASSERT_NE(reloaded, nullptr) << why;
  EXPECT_TRUE(reloaded->loaded());
  EXPECT_EQ(cache.keptCount(), 1u);
}

TEST(ModelCacheTest, WithoutKeepTimeAModelLivesWhileTicketsUseIt) {
  TempDir dir;
  const std::string model = dir / "model.bin";
  fs::copy_file(kShippedModel, model);
  ModelCache cache(ModelCache::Clock::duration::zero());
  std::string why;
  std::shared_ptr<const engine::Engine> first = cache.get(model, why);
  ASSERT_NE(first, nullptr) << why;
  EXPECT_EQ(cache.keptCount(), 0u);
  // A ticket running beside the first shares its engine.
  EXPECT_EQ(cache.get(model, why).get(), first.get());
  std::weak_ptr<const engine::Engine> watch = first;
  first.reset();
  EXPECT_TRUE(watch.expired());
}

// The files under a folder by their names relative to it.
std::map<std::string, std::string> filesIn(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (auto& [path, bytes] : snapshot(folder)) out[path.substr(folder.size())] = bytes;
  return out;
}

// Two tickets, each with its project object and tagger, of one language get one engine,
// and four tickets tagging at once write the same files as one.
class SharedTaggerTest : public ::testing::Test {
 protected:
  SharedTaggerTest()
      : storage_("LEMVARA_STORAGE", dir / "storage"),
        server_("LEMVARA_MODEL_SERVER", std::nullopt),
        projectFile(writeFile(dir, "proj/proj.lv3",
                              "<?xml version='1.0' encoding='utf-8'?>\n<project>\n</project>")) {
    fs::create_directories(dir / "app");
    fs::create_directories(dir / "log");
    fs::create_symlink(std::string(LEMVARA_SOURCE_DIR) + "/resources", dir / "app/Resources");
  }
  std::unique_ptr<ProjectManager> ticketProject() const {
    return std::make_unique<ProjectManager>(projectFile, dir / "app", dir / "data", dir / "log");
  }
  std::string modelFile() const { return dir / "data/UDModels/english-ewt-ud-2.5-191206.udpipe"; }

  TempDir dir;
  testing::ScopedEnv storage_;
  testing::ScopedEnv server_;
  std::string projectFile;
};

TEST_F(SharedTaggerTest, TicketsOfOneLanguageShareAnEngineUntilTheFileChanges) {
  fs::create_directories(dir / "data/UDModels");
  fs::copy_file(kShippedModel, modelFile());
  std::unique_ptr<ProjectManager> firstProject = ticketProject();
  auto first = std::make_unique<UDTagger>(dir / "data", *firstProject);
  ASSERT_TRUE(first->setLanguage("english")) << first->error();
  std::unique_ptr<ProjectManager> secondProject = ticketProject();
  UDTagger second(dir / "data", *secondProject);
  ASSERT_TRUE(second.setLanguage("english")) << second.error();
  ASSERT_NE(first->model(), nullptr);
  EXPECT_EQ(second.model(), first->model());

  // The model file is replaced: the next ticket loads the new one; the running tickets
  // keep theirs.
  const engine::Engine* old = first->model();
  fs::last_write_time(modelFile(), fs::last_write_time(modelFile()) + seconds(5));
  std::unique_ptr<ProjectManager> thirdProject = ticketProject();
  UDTagger third(dir / "data", *thirdProject);
  ASSERT_TRUE(third.setLanguage("english")) << third.error();
  EXPECT_NE(third.model(), old);
  EXPECT_EQ(first->model(), old);
  std::unique_ptr<ProjectManager> fourthProject = ticketProject();
  UDTagger fourth(dir / "data", *fourthProject);
  ASSERT_TRUE(fourth.setLanguage("english")) << fourth.error();
  EXPECT_EQ(fourth.model(), third.model());

  // A damaged replacement fails the next ticket as a damaged file always did.
  fs::remove(modelFile());
  writeBytes(modelFile(), "not a model");
  std::unique_ptr<ProjectManager> fifthProject = ticketProject();
  UDTagger fifth(dir / "data", *fifthProject);
  EXPECT_FALSE(fifth.setLanguage("english"));
  EXPECT_EQ(fifth.error(), "Failed loading language: english");
}

TEST_F(SharedTaggerTest, FourTicketsTaggingAtOnceWriteWhatOneWrites) {
  std::unique_ptr<ProjectManager> project = ticketProject();
  const std::string text = prose(4);
  ASSERT_EQ(project->addFile("sub", "a.txt", text, "english"), "Success");
  UDTagger alone(dir / "data", *project);
  Document doc("sub", "a.txt", *project);
  ASSERT_TRUE(alone.storeTaggedData(doc, dir / "alone")) << alone.error();
  const std::map<std::string, std::string> expected = filesIn(dir / "alone");
  ASSERT_EQ(expected.size(), 5u);

  constexpr int kTickets = 4;
  std::vector<const engine::Engine*> engines(kTickets, nullptr);
  std::vector<std::string> errors(kTickets);
  std::vector<std::thread> threads;
  for (int t = 0; t < kTickets; ++t) {
    threads.emplace_back([&, t] {
      std::unique_ptr<ProjectManager> own = ticketProject();
      UDTagger tagger(dir / "data", *own);
      Document mine("sub", "a.txt", *own);
      if (!tagger.storeTaggedData(mine, dir / ("ticket" + std::to_string(t)))) {
        errors[t] = tagger.error();
      }
      engines[t] = tagger.model();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kTickets; ++t) {
    EXPECT_EQ(errors[t], "");
    EXPECT_EQ(engines[t], alone.model()) << "ticket " << t;
    EXPECT_TRUE(filesIn(dir / ("ticket" + std::to_string(t))) == expected) << "ticket " << t;
  }
}

}  // namespace
}  // namespace lemvara::testing
