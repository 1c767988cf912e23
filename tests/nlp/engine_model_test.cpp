// A tiny model trained on the test fixtures: it loads, tokenizes raw text with ranges,
// tags, lemmatises and parses into valid trees; the model file refuses foreign, truncated
// and damaged files with a clear message.
#include <gtest/gtest.h>

#include "core/encoding.h"
#include "core/files.h"
#include "core/text.h"
#include "nlp/engine/conllu.h"
#include "nlp/engine/engine.h"
#include "nlp/engine/model_file.h"
#include "nlp/engine/model_trainer.h"
#include "nlp/engine_fixtures.h"
#include "support/temp_dir.h"

namespace lemvara::engine {
namespace {

using fixtures::fixture;

std::string trainedBytes(const char* name, const char* language) {
  TrainingOptions options;
  options.language = language;
  options.treebank = "test";
  options.tokenizerEpochs = 10;
  options.taggerEpochs = 10;
  options.parserEpochs = 10;
  options.jackknifeFolds = 0;
  options.taggerSecondPassFolds = 2;
  options.jackknifeEpochs = 5;
  ModelTrainer trainer;
  ModelFile file;
  EXPECT_TRUE(trainer.train(fixture(name), {}, options, {}, file)) << trainer.lastError();
  return file.serialize();
}

// Trained once for all tests of this file.
const std::string& englishModel() {
  static const std::string bytes = trainedBytes("engine_english_sentences.txt", "english");
  return bytes;
}

std::vector<std::string> forms(const Sentence& s) {
  std::vector<std::string> out;
  for (const Word& w : s.words) out.push_back(w.form);
  return out;
}

// One root, heads inside the sentence, no cycles; token ranges inside the text, in order,
// not overlapping, and spelling the token's form.
void expectValid(const std::vector<Sentence>& sentences, std::u32string_view text) {
  std::size_t last = 0;
  for (const Sentence& s : sentences) {
    int roots = 0;
    int n = static_cast<int>(s.words.size());
    for (const Word& w : s.words) {
      EXPECT_GE(w.head, 0) << w.form;
      EXPECT_LE(w.head, n) << w.form;
      EXPECT_NE(w.head, w.id) << w.form;
      EXPECT_NE(w.deprel, "_") << w.form;
      roots += w.head == 0;
      int steps = 0;  // walking up the heads reaches the root within n steps
      for (int at = w.id; at != 0 && at > 0 && at <= n && steps <= n; ++steps) {
        at = s.words[at - 1].head;
      }
      EXPECT_LE(steps, n) << "cycle through " << w.form;
      if (s.tokenOf(w.id)) continue;
      ASSERT_NE(w.start, kNoOffset) << w.form;
      EXPECT_GE(w.start, last);
      EXPECT_LT(w.start, w.end);
      ASSERT_LE(w.end, text.size());
      EXPECT_EQ(toUtf8(text.substr(w.start, w.end - w.start)), w.form);
      last = w.end;
    }
    EXPECT_EQ(roots, 1);
  }
}

class EngineModel : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "english-test.model";
    replaceFile(path_, englishModel(), path_ + ".tmp");
    ASSERT_TRUE(engine_.load(path_)) << engine_.lastError();
  }
  testing::TempDir dir_;
  std::string path_;
  Engine engine_;
};

TEST_F(EngineModel, LoadsWithItsLanguageAndComponents) {
  EXPECT_TRUE(engine_.loaded());
  EXPECT_EQ(engine_.language(), "english");
  EXPECT_EQ(engine_.treebank(), "test");
  EXPECT_TRUE(engine_.hasTokenizer());
  EXPECT_TRUE(engine_.hasTagger());
  EXPECT_TRUE(engine_.hasParser());
}

TEST_F(EngineModel, TokenizesContractionsPossessivesAndPunctuationWithRanges) {
  std::u32string text = toU32("I don't like cats. You cannot go there.");
  std::vector<Sentence> sentences = engine_.tokenize(text);
  ASSERT_EQ(sentences.size(), 2u);
  EXPECT_EQ(forms(sentences[0]), (std::vector<std::string>{"I", "do", "n't", "like", "cats", "."}));
  EXPECT_EQ(forms(sentences[1]),
            (std::vector<std::string>{"You", "can", "not", "go", "there", "."}));
  EXPECT_EQ(sentences[0].words[2].start, 4u);
  EXPECT_EQ(sentences[0].words[2].end, 7u);
  EXPECT_EQ(sentences[0].words[1].misc, "SpaceAfter=No");
  EXPECT_EQ(sentences[0].words[2].misc, "_");

  std::vector<Sentence> possessive = engine_.tokenize(toU32("The dog's owner walked home."));
  ASSERT_EQ(possessive.size(), 1u);
  EXPECT_EQ(forms(possessive[0]),
            (std::vector<std::string>{"The", "dog", "'s", "owner", "walked", "home", "."}));
}

TEST_F(EngineModel, TagsLemmatisesAndParsesItsTrainingSentences) {
  std::vector<Sentence> gold = fixture("engine_english_sentences.txt");
  for (const Sentence& g : gold) {
    Sentence s = g;
    for (Word& w : s.words) {
      w.upos = w.xpos = w.feats = w.lemma = w.deprel = "_";
      w.head = -1;
    }
    engine_.tag(s);
    engine_.parse(s);
    for (std::size_t i = 0; i < s.words.size(); ++i) {
      const Word& w = s.words[i];
      EXPECT_EQ(w.upos, g.words[i].upos) << w.form;
      EXPECT_EQ(w.feats, g.words[i].feats) << w.form;
      EXPECT_EQ(w.lemma, g.words[i].lemma) << w.form;
      EXPECT_EQ(w.head, g.words[i].head) << w.form;
      EXPECT_EQ(w.deprel, g.words[i].deprel) << w.form;
    }
  }
}

TEST_F(EngineModel, RawTextGivesValidSentencesAndBlankLinesEndThem) {
  std::u32string text = toU32(
      "  The old dog's owner reads letters slowly, and the children played!\n"
      "Is John happy\n\nHe walked home in the garden  ");
  std::vector<Sentence> sentences = engine_.tokenize(text);
  for (Sentence& s : sentences) {
    engine_.tag(s);
    engine_.parse(s);
  }
  ASSERT_GE(sentences.size(), 2u);
  expectValid(sentences, text);
  const Sentence& lastSentence = sentences.back();
  EXPECT_EQ(forms(lastSentence),
            (std::vector<std::string>{"He", "walked", "home", "in", "the", "garden"}));
  EXPECT_EQ(lastSentence.comments.front(), "# newpar");
  EXPECT_EQ(lastSentence.comments.back(), "# text = He walked home in the garden");

  // The CoNLL-U written for them reads back whole.
  std::vector<Sentence> again;
  std::string error;
  ASSERT_TRUE(readConllu(writeConllu(sentences, true), again, error)) << error;
  EXPECT_EQ(again.size(), sentences.size());
}

// A document tagged and parsed one stage at a time over all its sentences gets exactly the
// annotation it gets sentence by sentence, with every stage of the shipped model (tagger
// and lemmatiser; parser, tree reviser and relabeller).
TEST(EngineShippedModel, StageByStageOverADocumentMatchesSentenceBySentence) {
  Engine engine;
  ASSERT_TRUE(engine.load(std::string(LEMVARA_SOURCE_DIR) + "/resources/Models/english-ewt.model"))
      << engine.lastError();
  ASSERT_TRUE(engine.hasReviser());
  ASSERT_TRUE(engine.hasRelabeller());
  std::u32string text = toU32(
      "The committee, which met on Tuesday, said it would not \"rush\" the report. "
      "Prices rose sharply in March; analysts had expected a fall. "
      "Can you send me the files by Friday? Thanks - Mary. "
      "After the storm the old bridge near the village was closed for repairs.");
  std::vector<Sentence> byStage = engine.tokenize(text);
  ASSERT_GE(byStage.size(), 3u);
  std::vector<Sentence> bySentence = byStage;
  engine.tag(byStage);
  engine.parse(byStage);
  for (Sentence& s : bySentence) {
    engine.tag(s);
    engine.parse(s);
  }
  EXPECT_EQ(writeConllu(byStage, true), writeConllu(bySentence, true));
  expectValid(byStage, text);
}

// The shipped English model, loaded once for the tests that use it.
const Engine& shippedEngine() {
  static Engine engine;
  if (!engine.loaded()) {
    EXPECT_TRUE(
        engine.load(std::string(LEMVARA_SOURCE_DIR) + "/resources/Models/english-ewt.model"))
        << engine.lastError();
  }
  return engine;
}

// The written tokens of a sentence (a multiword token counts once) as their ranges.
std::vector<std::pair<std::size_t, std::size_t>> tokenRanges(const Sentence& s) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const Word& w : s.words) {
    if (const MultiwordToken* token = s.tokenOf(w.id)) {
      if (token->first == w.id) out.emplace_back(token->start, token->end);
    } else {
      out.emplace_back(w.start, w.end);
    }
  }
  return out;
}

// Text without sentence ends (a run of emoji, a word list) is cut into sentences of at
// most kMaxSentenceTokens tokens, each cut in the second half of the tokens it ends; no
// token is lost or changed, a cut starts no paragraph, and every piece is tagged and
// parsed into a tree of its own.
TEST(EngineShippedModel, TextWithoutSentenceEndsIsCutIntoSentencesOfBoundedLength) {
  const Engine& engine = shippedEngine();
  ASSERT_TRUE(engine.loaded());
  std::u32string emoji, words;
  for (int k = 0; k < 1200; ++k) {
    if (k > 0) emoji += U' ';
    emoji += static_cast<char32_t>(0x1F600 + (k * 7) % 64);
  }
  const char32_t* list[] = {U"the",  U"cat",      U"sat", U"on",     U"a",    U"mat",
                            U"and",  U"then",     U"we",  U"went",   U"to",   U"see",
                            U"what", U"happened", U"in",  U"houses", U"near", U"rivers"};
  for (int k = 0; k < 900; ++k) {
    if (k > 0) words += k % 40 == 0 ? U"\n" : U" ";
    words += list[(k * 5) % std::size(list)];
  }
  const std::size_t limit = Tokenizer::kMaxSentenceTokens;
  for (const std::u32string& text : {emoji, words}) {
    SCOPED_TRACE(toUtf8(text.substr(0, 20)));
    std::vector<Sentence> sentences = engine.tokenize(text);
    ASSERT_GE(sentences.size(), text == emoji ? 5u : 4u);
    std::vector<std::pair<std::size_t, std::size_t>> all;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
      const auto ranges = tokenRanges(sentences[i]);
      EXPECT_LE(ranges.size(), limit) << "sentence " << i;
      if (i + 1 < sentences.size()) {
        EXPECT_GE(ranges.size(), limit / 2) << "sentence " << i;
      }
      EXPECT_EQ(sentences[i].newDocument, i == 0) << "sentence " << i;
      all.insert(all.end(), ranges.begin(), ranges.end());
    }
    // The tokens, in order, are exactly the runs of characters between the white space.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t i = 0; i < text.size();) {
      if (text[i] == U' ' || text[i] == U'\n') {
        ++i;
        continue;
      }
      std::size_t start = i;
      while (i < text.size() && text[i] != U' ' && text[i] != U'\n') ++i;
      runs.emplace_back(start, i);
    }
    EXPECT_EQ(all, runs);
    engine.tag(sentences);
    engine.parse(sentences);
    expectValid(sentences, text);
  }
}

// Decomposed text (a letter followed by a combining accent) is cut into the same tokens as
// the same text with precomposed letters: a combining mark is never split from the
// character before it, and does not hide the token boundary after it.
TEST(EngineShippedModel, CombiningMarksStayWithTheCharacterBeforeThem) {
  const Engine& engine = shippedEngine();
  ASSERT_TRUE(engine.loaded());
  const std::pair<const char*, const char*> letters[] = {
      {"\u00e9", "e\u0301"}, {"\u00e8", "e\u0300"}, {"\u00e0", "a\u0300"},
      {"\u00ef", "i\u0308"}, {"\u00fc", "u\u0308"}, {"\u00c9", "E\u0301"}};
  auto decomposed = [&](std::string text) {
    for (const auto& [one, two] : letters) text = replaceAll(text, one, two);
    return text;
  };
  const std::string composed =
      "My r\u00e9sum\u00e9 is attached. Voil\u00e0 the caf\u00e9! The na\u00efve "
      "\u00c9milie met M\u00fcller (\u00e0 la carte), then left.";
  const std::u32string text = toU32(decomposed(composed));
  std::vector<Sentence> marked = engine.tokenize(text);
  std::vector<Sentence> plain = engine.tokenize(toU32(composed));
  ASSERT_EQ(marked.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    std::vector<std::string> expected;
    for (const std::string& form : forms(plain[i])) expected.push_back(decomposed(form));
    EXPECT_EQ(forms(marked[i]), expected);
  }
  ASSERT_GE(marked[0].words.size(), 2u);
  EXPECT_EQ(marked[0].words[1].form, "re\u0301sume\u0301");
  EXPECT_EQ(marked[0].words[1].start, 3u);
  EXPECT_EQ(marked[0].words[1].end, 11u);
  // A mark that Unicode has no precomposed letter for stays with its letter as well.
  std::vector<Sentence> dotted = engine.tokenize(U"The ma\u0301x\u0323imum is ten.");
  ASSERT_EQ(dotted.size(), 1u);
  EXPECT_EQ(forms(dotted[0]),
            (std::vector<std::string>{"The", "ma\u0301x\u0323imum", "is", "ten", "."}));
  engine.tag(marked);
  engine.parse(marked);
  expectValid(marked, text);
}

// Sentences beyond the beam's length limit (text with no sentence ends) are parsed too,
// into one valid tree.
TEST_F(EngineModel, VeryLongSentenceGetsOneValidTree) {
  std::vector<Sentence> gold = fixture("engine_english_sentences.txt");
  for (std::size_t words : {std::size_t{40}, std::size_t{1500}}) {
    SCOPED_TRACE(words);
    Sentence s;
    for (std::size_t k = 0; s.words.size() < words; ++k) {
      for (const Word& g : gold[k % gold.size()].words) {
        if (s.words.size() == words) break;
        Word w = g;
        w.id = static_cast<int>(s.words.size()) + 1;
        w.head = -1;
        w.deprel = "_";
        s.words.push_back(w);
      }
    }
    engine_.parse(s);
    int roots = 0;
    for (const Word& w : s.words) {
      ASSERT_GE(w.head, 0) << w.id;
      ASSERT_LE(w.head, static_cast<int>(words)) << w.id;
      EXPECT_NE(w.head, w.id);
      EXPECT_NE(w.deprel, "_");
      roots += w.head == 0;
    }
    EXPECT_EQ(roots, 1);
  }
}

TEST_F(EngineModel, EmptyAndBlankTextsHaveNoSentences) {
  EXPECT_TRUE(engine_.tokenize(U"").empty());
  EXPECT_TRUE(engine_.tokenize(U" \n\n\t ").empty());
}

TEST(EngineModelTraining, SplitsMultiwordTokensIntoTheirWords) {
  Engine engine;
  ASSERT_TRUE(engine.loadBytes(trainedBytes("engine_french_sentences.txt", "french")))
      << engine.lastError();
  std::u32string text = toU32("Il parle du four.");
  std::vector<Sentence> sentences = engine.tokenize(text);
  ASSERT_EQ(sentences.size(), 1u);
  const Sentence& s = sentences[0];
  EXPECT_EQ(forms(s), (std::vector<std::string>{"Il", "parle", "de", "le", "four", "."}));
  ASSERT_EQ(s.multiwordTokens.size(), 1u);
  EXPECT_EQ(s.multiwordTokens[0].first, 3);
  EXPECT_EQ(s.multiwordTokens[0].last, 4);
  EXPECT_EQ(s.multiwordTokens[0].form, "du");
  EXPECT_EQ(s.multiwordTokens[0].start, 9u);
  EXPECT_EQ(s.multiwordTokens[0].end, 11u);
  EXPECT_EQ(s.words[2].start, kNoOffset);
  Sentence tagged = s;
  engine.tag(tagged);
  engine.parse(tagged);
  expectValid({tagged}, text);
}

TEST(EngineModelTraining, SameSeedGivesTheSameModel) {
  EXPECT_EQ(trainedBytes("engine_english_sentences.txt", "english"), englishModel());
}

// The parser keeps the beam width it parses with in its bytes; a greedy parser stores none,
// and a width that cannot be real makes the bytes refused.
TEST(EngineModelTraining, ParserKeepsItsBeamWidth) {
  std::vector<Sentence> gold = fixture("engine_english_sentences.txt");
  for (int beam : {1, 4}) {
    SCOPED_TRACE(beam);
    Parser parser;
    ParserOptions options;
    options.epochs = 10;
    options.beam = beam;
    options.parseBeam = beam == 1 ? 0 : 2;
    parser.train(gold, nullptr, options, {});
    ByteWriter out;
    parser.save(out);
    Parser loaded;
    ByteReader in(out.bytes());
    ASSERT_TRUE(loaded.load(in));
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(loaded.beam(), beam == 1 ? 1 : 2);
    for (const Sentence& g : gold) {
      Sentence s = g;
      for (Word& w : s.words) w.head = -1;
      loaded.parse(s);
      for (std::size_t i = 0; i < s.words.size(); ++i) {
        EXPECT_EQ(s.words[i].head, g.words[i].head) << s.words[i].form;
        EXPECT_EQ(s.words[i].deprel, g.words[i].deprel) << s.words[i].form;
      }
    }
    for (std::uint32_t width : {0u, 1u, 1000u}) {
      ByteWriter bad;
      bad.bytes() = out.bytes().substr(0, beam == 1 ? out.bytes().size() : out.bytes().size() - 4);
      bad.u32(width);
      Parser refused;
      ByteReader badIn(bad.bytes());
      EXPECT_FALSE(refused.load(badIn)) << width;
    }
  }
}

TEST(EngineModelTraining, EmptyTrainingSetIsRefused) {
  ModelTrainer trainer;
  ModelFile file;
  EXPECT_FALSE(trainer.train({}, {}, TrainingOptions(), {}, file));
  EXPECT_EQ(trainer.lastError(), "the training file holds no sentences");
}

TEST(EngineModelFile, RefusesForeignTruncatedAndDamagedFiles) {
  const std::string& good = englishModel();
  std::string wrongVersion = good;
  wrongVersion[8] = 9;
  std::string damaged = good;
  damaged[good.size() / 2] ^= 0x40;
  std::string trailing = good + "x";
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"empty", "", "not a Lemvara language model"},
      {"zip archive", std::string("PK\x03\x04", 4) + std::string(100, '\0'),
       "not a Lemvara language model"},
      {"text", "english-ewt model, honest", "not a Lemvara language model"},
      {"other version", wrongVersion, "format version 9 is not supported"},
      {"mark only", good.substr(0, 8), "truncated"},
      {"header only", good.substr(0, 40), "truncated"},
      {"half", good.substr(0, good.size() / 2), "truncated"},
      {"no checksum", good.substr(0, good.size() - 1), "truncated"},
      {"flipped byte", damaged, "damaged"},
      {"trailing byte", trailing, "unexpected bytes"},
  };
  for (const Case& c : cases) {
    Engine engine;
    ASSERT_TRUE(engine.loadBytes(good));
    EXPECT_FALSE(engine.loadBytes(c.bytes)) << c.name;
    EXPECT_NE(engine.lastError().find(c.message), std::string::npos)
        << c.name << ": " << engine.lastError();
    EXPECT_FALSE(engine.loaded()) << c.name;
    EXPECT_FALSE(engine.hasTagger()) << c.name;
  }
}

TEST(EngineModelFile, ComponentThatDoesNotParseIsNamed) {
  ModelFile file;
  std::string error;
  ASSERT_TRUE(file.parse(englishModel(), error)) << error;
  file.components["PARS"].resize(file.components["PARS"].size() / 2);
  Engine engine;
  EXPECT_FALSE(engine.loadBytes(file.serialize()));
  EXPECT_EQ(engine.lastError(), "the model's PARS component is damaged");
}

TEST(EngineModelFile, MissingFileIsReported) {
  testing::TempDir dir;
  Engine engine;
  EXPECT_FALSE(engine.load(dir / "none.model"));
  EXPECT_NE(engine.lastError().find("Cannot read the language model"), std::string::npos);
  EXPECT_NE(engine.lastError().find("none.model"), std::string::npos) << engine.lastError();
}

}  // namespace
}  // namespace lemvara::engine
