// The tagger's lexicon, built from a small WordNet-format folder and word list made for
// these tests: inflected forms reach their base through the detachment rules and the
// exception lists, the word list gives each form's capitals, unknown forms have no class,
// its bytes round-trip, unreadable sources are named, and a tagger trained with it keeps
// it through its bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "nlp/engine/conllu.h"
#include "nlp/engine/lexicon.h"
#include "nlp/engine/model_trainer.h"
#include "nlp/engine/tagger.h"
#include "nlp/engine_fixtures.h"
#include "support/temp_dir.h"

namespace lemvara::engine {
namespace {

using fixtures::bytesOf;
using fixtures::fixture;
using fixtures::words;

const std::string kFixtures = std::string(LEMVARA_SOURCE_DIR) + "/tests/nlp/fixtures";
const std::string kWordNet = kFixtures + "/lexicon_wordnet";
const std::string kWordList = kFixtures + "/lexicon_words.txt";

using L = Lexicon;

struct Case {
  const char* form;
  std::uint16_t expected;
};

// clang-format off
const Case kCases[] = {
    {"city", L::kNoun | L::kListLower},
    {"cities", L::kPlural | L::kListLower},
    {"Cities", L::kPlural | L::kListLower},        // looked up in lower case
    {"dogs", L::kPlural},
    {"buses", L::kPlural},                         // -ses
    {"boxes", L::kPlural},                         // -xes
    {"churches", L::kPlural},                      // -ches
    {"men", L::kPlural},                           // -men
    {"children", L::kPlural},                      // exception list
    {"mice", L::kPlural},
    {"run", L::kNoun | L::kVerb},
    {"runs", L::kPlural | L::kVerbS},              // noun and verb alike
    {"ran", L::kVerbEd},                           // exception list
    {"running", L::kVerbIng},
    {"carries", L::kVerbS},                        // -ies to -y
    {"making", L::kVerbIng},                       // -ing to -e
    {"stopped", L::kVerbEd},                       // doubled consonant
    {"stopping", L::kVerbIng},
    {"walked", L::kVerbEd | L::kListLower},
    {"quicker", L::kComparative},
    {"bigger", L::kComparative},
    {"larger", L::kComparative},                   // -er to -e
    {"happier", L::kComparative},                  // exception list
    {"better", L::kComparative},                   // adverb exception list
    {"quickly", L::kAdverb},
    {"Sydney", L::kListCapital},
    {"sydney", L::kListCapital},
    {"bush", L::kListLower | L::kListCapital},
    {"blog", L::kListLower},
    {"aarp", L::kListCapital},
    {"aarp's", 0},                                 // possessives are left out
    {"ice_cream", 0},                              // and WordNet's phrases
    {"ice", 0},
    {"xyzzy", 0},
    {"", 0},
};
// clang-format on

Lexicon built(const std::string& wordnet = kWordNet, const std::string& list = kWordList) {
  Lexicon lexicon;
  EXPECT_TRUE(lexicon.build(wordnet, list)) << lexicon.error();
  return lexicon;
}

TEST(EngineLexicon, ClassesOfBaseInflectedCapitalisedAndUnknownForms) {
  Lexicon lexicon = built();
  for (const Case& c : kCases) EXPECT_EQ(lexicon.classOfForm(c.form), c.expected) << c.form;
}

TEST(EngineLexicon, EitherSourceAlone) {
  Lexicon wordnet = built(kWordNet, ""), list = built("", kWordList);
  for (const Case& c : kCases) {
    EXPECT_EQ(wordnet.classOfForm(c.form), c.expected & ~L::kCaseMask) << c.form;
    // The word list alone knows capitals only, and no form that only WordNet has.
    EXPECT_EQ(list.classOfForm(c.form) & ~L::kCaseMask, 0) << c.form;
    EXPECT_EQ(list.classOfForm(c.form), c.expected & L::kCaseMask) << c.form;
  }
  Lexicon none = built("", "");
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.classOfForm("city"), 0);
}

TEST(EngineLexicon, BytesRoundTripAndDamageIsRefused) {
  Lexicon lexicon = built();
  ByteWriter out;
  lexicon.save(out);
  Lexicon loaded;
  ByteReader in(out.bytes());
  ASSERT_TRUE(loaded.load(in));
  EXPECT_TRUE(in.atEnd());
  EXPECT_EQ(loaded.size(), lexicon.size());
  for (const Case& c : kCases) EXPECT_EQ(loaded.classOfForm(c.form), c.expected) << c.form;

  std::string truncated = out.bytes().substr(0, out.bytes().size() - 1);
  std::string badCode = out.bytes();
  badCode.back() = static_cast<char>(0xFF);  // a class beyond the table of classes
  for (const std::string& bad : {truncated, badCode}) {
    Lexicon refused;
    ByteReader r(bad);
    EXPECT_FALSE(refused.load(r));
    EXPECT_EQ(refused.classOfForm("city"), 0);
  }
}

TEST(EngineLexicon, UnreadableSourcesAreNamed) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "wn");
  // A WordNet folder without its adverb exceptions, and a folder where a file belongs.
  for (const char* name :
       {"index.noun", "index.verb", "index.adj", "index.adv", "noun.exc", "verb.exc", "adj.exc"}) {
    std::filesystem::copy_file(kWordNet + "/" + name, dir / (std::string("wn/") + name),
                               std::filesystem::copy_options::none);
  }
  struct Bad {
    std::string wordnet, list, named;
  };
  for (const Bad& bad : {Bad{dir / "missing", "", dir / "missing/index.noun"},
                         Bad{dir / "wn", "", dir / "wn/adv.exc"},
                         Bad{kWordNet, dir / "words.txt", dir / "words.txt"},
                         Bad{kWordNet, dir.path(), dir.path()}}) {
    Lexicon lexicon;
    EXPECT_FALSE(lexicon.build(bad.wordnet, bad.list)) << bad.named;
    EXPECT_NE(lexicon.error().find("\"" + bad.named + "\""), std::string::npos) << lexicon.error();

    ModelTrainer trainer;
    TrainingOptions options;
    options.wordnetFolder = bad.wordnet;
    options.wordListFile = bad.list;
    std::vector<Sentence> train(1);
    train[0].words.resize(1);
    train[0].words[0].form = "Hello";
    ModelFile model;
    EXPECT_FALSE(trainer.train(train, {}, options, {}, model));
    EXPECT_EQ(trainer.lastError(), lexicon.error());
  }
}

TEST(EngineLexiconTagger, KeepsItsLexiconThroughItsBytesAndTagsTheSame) {
  std::vector<Sentence> gold = fixture();
  auto lexicon = std::make_shared<Lexicon>(built());
  for (bool upos : {false, true}) {
    TaggerOptions options;
    options.epochs = 6;
    options.foldEpochs = 4;
    options.secondPassFolds = 2;
    options.uposModel = upos;
    options.lexicon = lexicon;
    Tagger with;
    with.train(gold, nullptr, options, {});
    std::string withBytes = bytesOf(with);
    // The lexicon follows the rest: a mark, the chosen features and the lexicon's bytes.
    ByteWriter lexiconBytes;
    lexicon->save(lexiconBytes);
    ASSERT_GT(withBytes.size(), lexiconBytes.bytes().size() + 5);
    EXPECT_EQ(withBytes.substr(withBytes.size() - lexiconBytes.bytes().size()),
              lexiconBytes.bytes());

    Tagger loaded;
    ByteReader in(withBytes);
    ASSERT_TRUE(loaded.load(in)) << upos;
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(bytesOf(loaded), withBytes);
    for (Sentence s : {words({"Sydney", "walked", "the", "cities", "quickly", "."}),
                       words({"They", "stopped", "running", "to", "Paris", "!"}), gold[0]}) {
      Sentence a = s, b = s;
      with.tag(a);
      loaded.tag(b);
      for (std::size_t i = 0; i < a.words.size(); ++i) {
        EXPECT_FALSE(a.words[i].upos.empty());
        EXPECT_EQ(b.words[i].upos, a.words[i].upos) << s.words[i].form;
        EXPECT_EQ(b.words[i].xpos, a.words[i].xpos) << s.words[i].form;
        EXPECT_EQ(b.words[i].feats, a.words[i].feats) << s.words[i].form;
      }
    }
    // Cut inside the lexicon, or with the lexicon's part twice: refused.
    std::string part = withBytes.substr(withBytes.size() - lexiconBytes.bytes().size() - 5);
    ASSERT_EQ(part[0], '\2');
    for (const std::string& bad : {withBytes.substr(0, withBytes.size() - 2), withBytes + part}) {
      Tagger refused;
      ByteReader r(bad);
      EXPECT_FALSE(refused.load(r) && r.atEnd()) << upos;
    }
  }
}

TEST(EngineLexiconTagger, EmptyLexiconLeavesTheTaggerAsWithout) {
  std::vector<Sentence> gold = fixture();
  TaggerOptions options;
  options.epochs = 3;
  options.secondPassFolds = 0;
  Tagger plain, withEmpty;
  plain.train(gold, nullptr, options, {});
  options.lexicon = std::make_shared<Lexicon>();
  withEmpty.train(gold, nullptr, options, {});
  EXPECT_EQ(bytesOf(withEmpty), bytesOf(plain));
}

}  // namespace
}  // namespace lemvara::engine
