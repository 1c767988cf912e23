// The project's tagger with the shipped English model: the five stored files of a tagged
// text read back byte by byte, multiword tokens, model choice and the model folder, the
// shipped, foreign and downloaded models (from an HTTP server on 127.0.0.1 that the test
// runs) and the errors that leave every file untouched.
#include "nlp/ud_tagger.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/encoding.h"
#include "core/files.h"
#include "core/scoped_env.h"
#include "core/text.h"
#include "store/project_manager.h"
#include "support/record_file.h"
#include "support/temp_dir.h"

namespace lemvara::testing {
namespace {

namespace fs = std::filesystem;
using testing::records;

const std::string kShippedModel =
    std::string(LEMVARA_SOURCE_DIR) + "/resources/Models/english-ewt.model";

using testing::ScopedEnv;

// A project with an application folder whose Resources are the repository's, a data
// folder, a log folder, and a hosted storage root that does not exist.
class UDTaggerTest : public ::testing::Test {
 protected:
  UDTaggerTest()
      : storage_("LEMVARA_STORAGE", dir / "storage"),
        server_("LEMVARA_MODEL_SERVER", std::nullopt),
        project(writeFile(dir, "proj/proj.lv3",
                          "<?xml version='1.0' encoding='utf-8'?>\n<project>\n</project>"),
                dir / "app", dir / "data", dir / "log") {
    fs::create_directories(dir / "app");
    fs::create_directories(dir / "log");
    fs::create_symlink(std::string(LEMVARA_SOURCE_DIR) + "/resources", dir / "app/Resources");
  }

  Document addText(const std::string& file, const std::string& text,
                   const std::string& language = "english") {
    EXPECT_EQ(project.addFile("sub", file, text, language), "Success");
    return Document("sub", file, project);
  }
  std::string annotations(const std::string& file) const {
    return dir / ("proj/Annotations/sub/" + file);
  }
  std::string modelFolder() const { return dir / "data/UDModels/"; }
  std::string log() const { return fileBytes(dir / "log/LOG.txt"); }

  TempDir dir;
  ScopedEnv storage_;
  ScopedEnv server_;
  ProjectManager project;
};

TEST_F(UDTaggerTest, EnglishTextGivesAllFiveFilesInTheirFormats) {
  const std::string text = "The cat is on my mat. A dog barks!";
  Document doc = addText("a.txt", text);
  UDTagger tagger(dir / "data", project);
  ASSERT_TRUE(tagger.storeTaggedData(doc, "")) << tagger.error();
  EXPECT_EQ(tagger.error(), "");
  EXPECT_EQ(tagger.language(), "english");

  const std::string folder = annotations("a.txt");
  const auto tokens = records(fileBytes(folder + "/UDToken.tok"), 4);
  const std::vector<std::string> tags = split(fileBytes(folder + "/UDToken.tok.tags"), "\n");
  const std::vector<std::string> lemmas = split(fileBytes(folder + "/UDToken.tok.lemmas"), "\n");

  std::vector<std::string> words;
  std::map<std::string, std::string> tagOf, lemmaOf;
  std::uint32_t lastEnd = 0;
  for (const auto& r : tokens) {
    ASSERT_LE(lastEnd, r[0]);
    ASSERT_LE(r[0], r[1]);
    ASSERT_LE(r[1], text.size());  // ASCII text: characters are bytes
    ASSERT_LT(r[2], tags.size());
    ASSERT_LT(r[3], lemmas.size());
    lastEnd = r[1];
    const std::string word = text.substr(r[0], r[1] - r[0]);
    words.push_back(word);
    tagOf[word] = tags[r[2]];
    lemmaOf[word] = lemmas[r[3]];
  }
  EXPECT_EQ(words, (std::vector<std::string>{"The", "cat", "is", "on", "my", "mat", ".", "A", "dog",
                                             "barks", "!"}));
  EXPECT_EQ(tagOf["cat"], "noun;sing");
  EXPECT_EQ(tagOf["is"], "aux;indm;sing;3p;pres;fin");
  EXPECT_EQ(tagOf["my"], "pron;sing;1p;poss;prs");
  EXPECT_EQ(tagOf["A"], "det;indef;art");
  EXPECT_EQ(tagOf["."], "punct");
  EXPECT_EQ(lemmaOf["is"], "be");
  EXPECT_EQ(lemmaOf["barks"], "bark");

  // String tables: in order of first use, each entry once, no final line feed.
  EXPECT_EQ(lemmas.front(), "-");
  EXPECT_EQ(std::set<std::string>(tags.begin(), tags.end()).size(), tags.size());
  EXPECT_EQ(std::set<std::string>(lemmas.begin(), lemmas.end()).size(), lemmas.size());
  EXPECT_EQ(tags[tokens[0][2]], tags.front());
  EXPECT_NE(fileBytes(folder + "/UDToken.tok.tags").back(), '\n');

  EXPECT_EQ(records(fileBytes(folder + "/sentence.dat"), 2),
            (std::vector<std::vector<std::uint32_t>>{{0, 21}, {22, 34}}));

  const std::string parse = fileBytes(folder + "/UDParse.dat");
  ASSERT_FALSE(parse.empty());
  EXPECT_EQ(parse.back(), '\n');
  // Every word is a node with its token's range; each sentence has one top node.
  std::set<std::pair<std::uint32_t, std::uint32_t>> tokenRanges, nodeRanges;
  std::size_t tops = 0;
  for (const auto& r : tokens) tokenRanges.emplace(r[0], r[1]);
  for (const std::string& line : splitLines(parse)) {
    const std::vector<std::string> fields = split(line, "\t");
    ASSERT_EQ(fields.size(), 6u) << line;
    const std::uint32_t start = std::stoul(fields[1]), end = std::stoul(fields[2]);
    EXPECT_LE(start, end) << line;
    nodeRanges.emplace(start, end);
    if (fields[4] == "0") ++tops;
  }
  EXPECT_TRUE(
      std::includes(nodeRanges.begin(), nodeRanges.end(), tokenRanges.begin(), tokenRanges.end()));
  EXPECT_EQ(tops, 2u);
  EXPECT_EQ(split(splitLines(parse).front(), "\t")[4], "0");  // a sentence's top

  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_FALSE(endsWith(entry.path().filename().string(), ".tmp")) << entry.path();
  }
}

// A text without a sentence end is stored as sentences of a bounded length, and the stored
// files agree: every token in one sentence record, sentence records back to back over the
// tokens, one parse tree per sentence.
TEST_F(UDTaggerTest, TextWithoutSentenceEndsIsStoredInBoundedSentences) {
  std::string text;
  for (int k = 0; k < 1000; ++k) {
    if (k > 0) text += ' ';
    text += toUtf8(static_cast<char32_t>(0x1F600 + (k * 7) % 64));
  }
  Document doc = addText("emoji.txt", text);
  UDTagger tagger(dir / "data", project);
  ASSERT_TRUE(tagger.storeTaggedData(doc, "")) << tagger.error();

  const std::string folder = annotations("emoji.txt");
  const auto tokens = records(fileBytes(folder + "/UDToken.tok"), 4);
  ASSERT_EQ(tokens.size(), 1000u);
  for (std::uint32_t k = 0; k < tokens.size(); ++k) {
    ASSERT_EQ(tokens[k][0], 2 * k);  // one emoji and one space each: offsets in code points
    ASSERT_EQ(tokens[k][1], 2 * k + 1);
  }
  const auto sentences = records(fileBytes(folder + "/sentence.dat"), 2);
  ASSERT_GE(sentences.size(), 4u);
  std::size_t next = 0;  // the first token of the next sentence
  for (const auto& sentence : sentences) {
    ASSERT_LT(next, tokens.size());
    EXPECT_EQ(sentence[0], tokens[next][0]);
    std::size_t last = next;
    while (last + 1 < tokens.size() && tokens[last + 1][1] <= sentence[1]) ++last;
    EXPECT_EQ(sentence[1], tokens[last][1]);
    EXPECT_LE(last + 1 - next, 250u);
    next = last + 1;
  }
  EXPECT_EQ(next, tokens.size());

  std::size_t tops = 0;
  std::set<std::string> ids;
  for (const std::string& line : splitLines(fileBytes(folder + "/UDParse.dat"))) {
    const std::vector<std::string> fields = split(line, "\t");
    ASSERT_EQ(fields.size(), 6u) << line;
    EXPECT_TRUE(ids.insert(fields[0]).second) << line;
    if (fields[4] == "0") ++tops;
  }
  EXPECT_EQ(tops, sentences.size());
}

TEST_F(UDTaggerTest, EmptyTextGivesEmptyFilesAndTheNoLemmaLine) {
  Document doc = addText("empty.txt", "");
  UDTagger tagger(dir / "data", project);
  ASSERT_TRUE(tagger.storeTaggedData(doc, "")) << tagger.error();
  const std::string folder = annotations("empty.txt");
  for (const char* name : {"UDToken.tok", "UDToken.tok.tags", "UDParse.dat", "sentence.dat"}) {
    EXPECT_TRUE(isFile(folder + "/" + name)) << name;
    EXPECT_EQ(fileBytes(folder + "/" + name), "") << name;
  }
  EXPECT_EQ(fileBytes(folder + "/UDToken.tok.lemmas"), "-");
}

TEST_F(UDTaggerTest, TaggingReplacesOldFilesWholeIntoAnyFolder) {
  Document doc = addText("a.txt", "Dogs bark.");
  const std::string dest = dir / "elsewhere/deep/folder";
  writeFile(dir, "elsewhere/deep/folder/UDToken.tok", std::string(64, 'x'));
  UDTagger tagger(dir / "data", project);
  ASSERT_TRUE(tagger.storeTaggedData(doc, dest)) << tagger.error();
  EXPECT_EQ(records(fileBytes(dest + "/UDToken.tok"), 4).size(), 3u);
  EXPECT_FALSE(isFile(annotations("a.txt") + "/UDToken.tok"));
}

TEST(UDTaggerTagString, FeatureItemsBecomeLowerCaseValues) {
  struct Case {
    const char* upos;
    const char* feats;
    const char* tag;
  };
  const Case cases[] = {
      {"NOUN", "Number=Sing", "noun;sing"},
      {"AUX", "Mood=Ind|Number=Sing|Person=3|Tense=Pres|VerbForm=Fin", "aux;indm;sing;3p;pres;fin"},
      {"PRON", "Number=Sing|Person=1|Poss=Yes|PronType=Prs", "pron;sing;1p;poss;prs"},
      {"DET", "Definite=Ind|PronType=Art", "det;indef;art"},
      {"PUNCT", "_", "punct"},
      {"PUNCT", "", "punct"},
      {"VERB", "Mood=Imp|VerbForm=Part|Aspect=Inp", "verb;impm;partv;imperf"},
      {"VERB", "Mood=Int|Person=2", "verb;intm;2p"},
      {"NOUN", "Gender=Com|Number=Plur", "noun;comg;plur"},
      // Items without "=" after replacement keep the text after ": ".
      {"PART", "Negative=Neg|Reflexive=Yes", "part;negpol;reflexive"},
      {"PART", "Negative=pos", "part;pospol"},
      // Only the text up to a second "=" is the value.
      {"X", "Foo=Bar=Baz", "x;bar"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UDTagger::tagString(c.upos, c.feats), c.tag) << c.upos << " " << c.feats;
  }
}

engine::Word word(int id, std::string form, std::string lemma, std::string upos,
                  std::size_t start = engine::kNoOffset, std::size_t end = engine::kNoOffset) {
  engine::Word w;
  w.id = id;
  w.form = std::move(form);
  w.lemma = std::move(lemma);
  w.upos = std::move(upos);
  w.head = id == 1 ? 0 : 1;
  w.deprel = id == 1 ? "root" : "dep";
  w.start = start;
  w.end = end;
  return w;
}

TEST_F(UDTaggerTest, MultiwordTokensShareTheirCharactersAndTablesKeepTheirRules) {
  // "Il mange du pain" as the engine gives it: "du" is the multiword token of "de" + "le".
  engine::Sentence french;
  french.words = {word(1, "Il", "il", "PRON", 0, 2), word(2, "mange", "manger", "VERB", 3, 8),
                  word(3, "de", "de", "ADP"), word(4, "le", "le", "DET"),
                  word(5, "pain", "pain", "NOUN", 12, 16)};
  french.multiwordTokens = {{3, 4, "du", "_", 9, 11}};
  // A token whose three words are longer than it: "Xyz" -> "abc" + "de" + "fg"; and the
  // lemma rules: "_" and "" are no lemma, "-" gets its own line after the first.
  engine::Sentence other;
  other.words = {word(1, "abc", "-", "X"), word(2, "de", "_", "X"), word(3, "fg", "", "X"),
                 word(4, "é", "il", "PRON", 21, 22)};
  other.multiwordTokens = {{1, 3, "Xyz", "_", 17, 20}};
  std::vector<engine::Sentence> sentences{french, other};

  UDTagger tagger(dir / "data", project);
  const std::string path = dir / "out/UDToken.tok";
  fs::create_directories(dir / "out");
  tagger.saveTaggings(sentences, path);

  EXPECT_EQ(records(fileBytes(path), 4), (std::vector<std::vector<std::uint32_t>>{{0, 2, 0, 1},
                                                                                  {3, 8, 1, 2},
                                                                                  {9, 11, 2, 3},
                                                                                  {11, 11, 3, 4},
                                                                                  {12, 16, 4, 5},
                                                                                  {17, 20, 5, 6},
                                                                                  {20, 20, 5, 0},
                                                                                  {20, 20, 5, 0},
                                                                                  {21, 22, 0, 1}}));
  EXPECT_EQ(fileBytes(path + ".tags"), "pron\nverb\nadp\ndet\nnoun\nx");
  EXPECT_EQ(fileBytes(path + ".lemmas"), "-\nil\nmanger\nde\nle\npain\n-");
  // The parse file reads the same ranges from the sentences.
  EXPECT_EQ(sentences[0].words[2].start, 9u);
  EXPECT_EQ(sentences[0].words[3].start, 11u);
  EXPECT_EQ(sentences[0].words[3].end, 11u);
}

TEST(UDTaggerModels, LanguagesChooseTheirFirstListedModel) {
  const std::map<std::string, std::string> cases = {
      {"english", "english-ewt-ud-2.5-191206.udpipe"},
      {"French", "french-gsd-ud-2.5-191206.udpipe"},
      {"portuguese", "portuguese-gsd-ud-2.5-191206.udpipe"},
      {"polish", "polish-pdb-ud-2.5-191206.udpipe"},
      {"swedish", "swedish-lines-ud-2.5-191206.udpipe"},
      {"chinese", "chinese-gsd-ud-2.5-191206.udpipe"},
      {"ancient_greek", "ancient_greek-perseus-ud-2.5-191206.udpipe"},
      {"xx", ""},
      {"eng", ""},
      {"", ""},
      {"english-ewt", ""},
  };
  for (const auto& [language, file] : cases) {
    EXPECT_EQ(UDTagger::getUDModelFilename(language), file) << language;
  }
}

TEST_F(UDTaggerTest, ModelFolderIsTheHostedOneWhenItExistsElseInTheDataFolder) {
  EXPECT_EQ(UDTagger(dir / "data", project).modelFolder(), dir / "data/UDModels/");
  EXPECT_EQ(UDTagger("", project).modelFolder(), dir / "storage/UDPipe25/");
  fs::create_directories(dir / "storage/UDPipe25");
  EXPECT_EQ(UDTagger(dir / "data", project).modelFolder(), dir / "storage/UDPipe25/");
}

TEST_F(UDTaggerTest, FailuresBeforeTaggingWriteNothing) {
  Document klingon = addText("k.txt", "Qapla'", "xx");
  Document french = addText("f.txt", "Le chat dort.", "french");
  const auto before = snapshot(dir.path());
  UDTagger tagger(dir / "data", project);

  EXPECT_FALSE(tagger.storeTaggedData(klingon, ""));
  EXPECT_EQ(tagger.error(), "Language not supported for auto-tagging: xx");
  EXPECT_FALSE(tagger.storeTaggedData(french, ""));
  EXPECT_EQ(tagger.error(), "Failed in downloading UDPIPE model: french-gsd-ud-2.5-191206.udpipe");
  EXPECT_EQ(tagger.language(), "");

  auto after = snapshot(dir.path());
  after.erase(dir / "log/LOG.txt");
  after.erase(dir / "data");  // the model folder's parent may be made for a download
  after.erase(dir / "data/UDModels");
  auto expected = before;
  expected.erase(dir / "log/LOG.txt");
  EXPECT_EQ(after, expected);
  EXPECT_EQ(tagger.checkModelDownload("french"), 0u);
  EXPECT_FALSE(tagger.checkModelAvailable("french"));
  EXPECT_EQ(tagger.getDownloadSize("french"), -1);  // no server set
}

TEST_F(UDTaggerTest, ForeignModelFailsAndTheLoadedModelStays) {
  writeFile(dir, "data/UDModels/french-gsd-ud-2.5-191206.udpipe", "UDPipe model bytes, not ours");
  Document english = addText("a.txt", "Cats purr.");
  UDTagger tagger(dir / "data", project);
  ASSERT_TRUE(tagger.setLanguage("english")) << tagger.error();
  EXPECT_TRUE(tagger.intensifiers().count("very"));
  EXPECT_TRUE(tagger.intensifiers().count("completely"));
  EXPECT_FALSE(tagger.intensifiers().count("high"));

  EXPECT_FALSE(tagger.setLanguage("french"));
  EXPECT_EQ(tagger.error(), "Failed loading language: french");
  EXPECT_NE(log().find("reads only its own model format"), std::string::npos) << log();
  EXPECT_EQ(tagger.language(), "english");
  EXPECT_TRUE(tagger.storeTaggedData(english, "")) << tagger.error();
  EXPECT_EQ(records(fileBytes(annotations("a.txt") + "/UDToken.tok"), 4).size(), 3u);
}

TEST_F(UDTaggerTest, TheModelInTheModelFolderWinsAndIsLoadedOncePerLanguage) {
  fs::create_directories(modelFolder());
  const std::string model = modelFolder() + "english-ewt-ud-2.5-191206.udpipe";
  fs::copy_file(kShippedModel, model);
  UDTagger tagger(dir / "data", project);
  EXPECT_TRUE(tagger.checkModelAvailable("english"));
  ASSERT_TRUE(tagger.setLanguage("english")) << tagger.error();
  // Removed and replaced by a foreign file: a second request for the language loads nothing.
  fs::remove(model);
  writeFile(dir, "data/UDModels/english-ewt-ud-2.5-191206.udpipe", "not a model");
  EXPECT_TRUE(tagger.setLanguage("english"));
  EXPECT_EQ(tagger.error(), "");
  // A fresh tagger does read it, and fails.
  UDTagger fresh(dir / "data", project);
  EXPECT_FALSE(fresh.setLanguage("english"));
  EXPECT_EQ(fresh.error(), "Failed loading language: english");
}

// An HTTP model server on a free port of 127.0.0.1 serving the given files under
// "/UDPipe25/"; every other path is 404.
class ModelServer {
 public:
  explicit ModelServer(std::map<std::string, std::string> files) : files_(std::move(files)) {
    server_.Get("/UDPipe25/(.*)",
                [this](const httplib::Request& request, httplib::Response& response) {
                  ++requests_;
                  auto found = files_.find(request.matches[1].str());
                  if (found == files_.end()) {
                    response.status = 404;
                    return;
                  }
                  response.set_content(found->second, "application/octet-stream");
                });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Connections queue on the bound socket; waiting for the loop only keeps stop() from
    // coming before it.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ModelServer() {
    server_.stop();
    thread_.join();
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_; }

 private:
  std::map<std::string, std::string> files_;
  httplib::Server server_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// Waits (bounded) for the condition; a download on a loaded machine may take a while.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST_F(UDTaggerTest, MissingModelsAreDownloadedFromTheModelServer) {
  const std::string bytes = readBytes(kShippedModel);
  ModelServer server({{"german-gsd-ud-2.5-191206.udpipe", bytes},
                      {"dutch-alpino-ud-2.5-191206.udpipe", bytes},
                      {"danish-ddt-ud-2.5-191206.udpipe", bytes}});
  ScopedEnv address("LEMVARA_MODEL_SERVER", server.address() + "/");

  UDTagger tagger(dir / "data", project);
  EXPECT_EQ(tagger.getDownloadSize("german"), static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(tagger.getDownloadSize("spanish"), -1);  // the server has no such file
  EXPECT_EQ(tagger.getDownloadSize("xx"), -1);

  ASSERT_TRUE(tagger.setLanguage("german")) << tagger.error();
  EXPECT_EQ(tagger.language(), "german");
  EXPECT_EQ(fileBytes(modelFolder() + "german-gsd-ud-2.5-191206.udpipe"), bytes);
  EXPECT_FALSE(testing::existsWithPrefix(modelFolder() + "german-gsd-ud-2.5-191206.udpipe.tmp"));
  EXPECT_TRUE(tagger.checkModelAvailable("german"));
  EXPECT_NE(log().find("Intensifier file: " + (dir / "app") +
                       "/Resources/Lexicons/german/Intensifiers.txt"),
            std::string::npos);
  // Present now: another tagger takes it from the folder without asking the server.
  const int requests = server.requests();
  UDTagger second(dir / "data", project);
  EXPECT_TRUE(second.setLanguage("german"));
  EXPECT_EQ(server.requests(), requests);

  // A file the server does not have: the error, and no model file left behind.
  EXPECT_FALSE(tagger.setLanguage("spanish"));
  EXPECT_EQ(tagger.error(), "Failed in downloading UDPIPE model: spanish-gsd-ud-2.5-191206.udpipe");
  EXPECT_FALSE(isFile(modelFolder() + "spanish-gsd-ud-2.5-191206.udpipe"));
  EXPECT_FALSE(testing::existsWithPrefix(modelFolder() + "spanish-gsd-ud-2.5-191206.udpipe.tmp"));
  EXPECT_EQ(tagger.language(), "german");

  // In the background; the tagger may go while the download runs.
  EXPECT_FALSE(tagger.checkModelAvailable("dutch"));
  tagger.threadDownloadModel("dutch");
  EXPECT_LE(tagger.checkModelDownload("dutch"), bytes.size());
  {
    UDTagger shortLived(dir / "data", project);
    shortLived.threadDownloadModel("danish");
  }
  ASSERT_TRUE(eventually([&] { return tagger.checkModelAvailable("dutch"); }));
  ASSERT_TRUE(eventually([&] { return tagger.checkModelAvailable("danish"); }));
  EXPECT_EQ(tagger.checkModelDownload("dutch"), 0u);
  EXPECT_EQ(fileBytes(modelFolder() + "dutch-alpino-ud-2.5-191206.udpipe"), bytes);
  EXPECT_EQ(fileBytes(modelFolder() + "danish-ddt-ud-2.5-191206.udpipe"), bytes);
}

// Each download writes a temporary file of its own ("<model>.tmp.<pid>.<count>"), so a name
// that another download (or a process that died) holds is never written into or in the way.
TEST_F(UDTaggerTest, EachDownloadWritesATemporaryFileOfItsOwn) {
  const std::string bytes = readBytes(kShippedModel);
  const std::string file = "german-gsd-ud-2.5-191206.udpipe";
  ModelServer server(std::map<std::string, std::string>{{file, bytes}});
  ScopedEnv address("LEMVARA_MODEL_SERVER", server.address());
  fs::create_directories(modelFolder() + file + ".tmp");
  writeFile(dir, "data/UDModels/" + file + ".tmp.1.0", "another download's part");

  UDTagger tagger(dir / "data", project);
  ASSERT_TRUE(tagger.setLanguage("german")) << tagger.error();
  EXPECT_EQ(fileBytes(modelFolder() + file), bytes);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(modelFolder())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{file, file + ".tmp", file + ".tmp.1.0"}));
  EXPECT_EQ(fileBytes(modelFolder() + file + ".tmp.1.0"), "another download's part");
}

// A model that comes from the server but does not load (damaged on the way, or of another
// format) is not put in the model folder: the error says so, nothing is left behind, and
// the next request fetches the model again, so a mended server file is taken.
TEST_F(UDTaggerTest, DownloadedModelThatDoesNotLoadIsRemovedAndFetchedAgain) {
  const std::string bytes = readBytes(kShippedModel);
  const std::string file = "german-gsd-ud-2.5-191206.udpipe";
  const std::string damaged = bytes.substr(0, bytes.size() / 2);
  ModelServer broken({{file, damaged}, {"dutch-alpino-ud-2.5-191206.udpipe", "not a model"}});
  std::optional<ScopedEnv> address;
  address.emplace("LEMVARA_MODEL_SERVER", broken.address());

  UDTagger tagger(dir / "data", project);
  EXPECT_FALSE(tagger.setLanguage("german"));
  EXPECT_TRUE(startsWith(tagger.error(), "Failed loading language: german: the downloaded model " +
                                             file + " cannot be loaded and was removed ("))
      << tagger.error();
  EXPECT_FALSE(isFile(modelFolder() + file));
  EXPECT_FALSE(testing::existsWithPrefix(modelFolder() + file + ".tmp"));
  EXPECT_FALSE(tagger.checkModelAvailable("german"));
  EXPECT_EQ(tagger.language(), "");
  EXPECT_NE(log().find("cannot be loaded and was removed"), std::string::npos) << log();
  // Asked again, it fetches again instead of failing on a file left behind.
  EXPECT_FALSE(tagger.setLanguage("german"));
  EXPECT_EQ(broken.requests(), 2);

  // A background download of a file that is no model leaves nothing either.
  tagger.threadDownloadModel("dutch");
  ASSERT_TRUE(eventually([&] { return broken.requests() == 3; }));
  std::string why;
  // Waits for the background download to end, then fetches the same file once more.
  EXPECT_FALSE(UDTagger::downloadModel("/UDPipe25/dutch-alpino-ud-2.5-191206.udpipe",
                                       modelFolder() + "dutch-alpino-ud-2.5-191206.udpipe", why));
  EXPECT_NE(why.find("not a Lemvara language model"), std::string::npos) << why;
  EXPECT_FALSE(tagger.checkModelAvailable("dutch"));
  EXPECT_EQ(tagger.checkModelDownload("dutch"), 0u);

  // Once the server has the whole file, the language loads.
  ModelServer mended(std::map<std::string, std::string>{{file, bytes}});
  address.reset();
  address.emplace("LEMVARA_MODEL_SERVER", mended.address());
  ASSERT_TRUE(tagger.setLanguage("german")) << tagger.error();
  EXPECT_EQ(tagger.language(), "german");
  EXPECT_EQ(fileBytes(modelFolder() + file), bytes);
  EXPECT_FALSE(testing::existsWithPrefix(modelFolder() + file + ".tmp"));
}

}  // namespace
}  // namespace lemvara::testing
