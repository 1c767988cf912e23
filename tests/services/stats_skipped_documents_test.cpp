// Statistics and keyword data of a project whose documents cannot all be tagged: the
// project's own tagger (no model but the English one, and no model server), real token
// files, damaged ones among them, and manual codings made with changeCodings.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/keyword_engine.h"
#include "core/scoped_env.h"
#include "core/text.h"
#include "nlp/ud_tagger.h"
#include "services/services_fixtures.h"
#include "support/record_file.h"

namespace lemvara {
namespace {

using testing::layerXml;
using testing::recordBytes;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

// Clauses: MOOD and POLARITY, all features active.
const std::string kScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>clause</NAME><STATE>active</STATE></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>MOOD</NAME><EC>clause</EC><FEATURES>
      <FEATURE><NAME>declarative</NAME><STATE>active</STATE></FEATURE>
      <FEATURE><NAME>interrogative</NAME><STATE>active</STATE></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>POLARITY</NAME><EC>clause</EC><FEATURES>
      <FEATURE><NAME>positive</NAME><STATE>active</STATE></FEATURE>
      <FEATURE><NAME>negative</NAME><STATE>active</STATE></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

// A project folder with the layer Clauses and the documents added to it.
class StatsProject {
 public:
  StatsProject() {
    writeFile(
        dir_, "proj/proj.lv3",
        "<?xml version='1.0' encoding='utf-8'?>\n<project>\n" + layerXml("Clauses") + "</project>");
    writeFile(dir_, "proj/Schemes/Clauses.xml", kScheme);
    writeFile(dir_, "log/.keep", "");
    // The shipped Resources: the word lists of the "general" measures and the English
    // model only.
    std::filesystem::create_directories(dir_ / "app");
    std::filesystem::create_directory_symlink(LEMVARA_SOURCE_DIR "/resources",
                                              dir_ / "app/Resources");
    project_ = std::make_unique<ExtendedProject>(dir_ / "proj/proj.lv3", dir_ / "app",
                                                 dir_ / "data", dir_ / "log");
  }

  ExtendedProject& project() { return *project_; }
  std::string log() const { return testing::fileBytes(dir_ / "log/LOG.txt"); }
  std::string annotations(const std::string& file) const {
    return dir_ / ("proj/Annotations/sub/" + file);
  }

  // The text, its language and its clauses ("start end features" per clause).
  void addText(const std::string& file, const std::string& text, const std::string& language,
               const std::vector<std::string>& clauses) {
    writeFile(dir_, "proj/Corpus/sub/" + file, text);
    ASSERT_EQ(project_->incorporateFile("sub", file), FileChange::kDone);
    project_->writeMetadata("sub", file, language, "utf-8", "Arial", "14");
    std::string changes;
    int sid = 0;
    for (const std::string& clause : clauses) {
      const std::vector<std::string> parts = split(clause, " ");
      changes += "addSeg\t" + std::to_string(++sid) + "\t" + parts[0] + "\t" + parts[1] + "\t" +
                 parts[2] + "\t\t\t\tfalse\ttrue\n";
    }
    ASSERT_EQ(project_->changeCodings("sub", file, "Clauses", changes), "Success");
  }
  // The token file's bytes and its companions; no lemma file without `lemmas`.
  void writeTokenFiles(const std::string& file, const std::string& tok, const std::string& tags,
                       const std::optional<std::string>& lemmas) {
    const std::string folder = "proj/Annotations/sub/" + file + "/";
    writeFile(dir_, folder + "UDToken.tok", tok);
    writeFile(dir_, folder + "UDToken.tok.tags", tags);
    if (lemmas) writeFile(dir_, folder + "UDToken.tok.lemmas", *lemmas);
  }

 private:
  TempDir dir_;
  std::unique_ptr<ExtendedProject> project_;
};

const std::string kEnglish = "The cat sat. Did it purr?";
const std::string kEnglishTags = "det;def;art\nnoun;sing\nverb;past\npunct\naux;past\npron;3p";
const std::string kEnglishLemmas = "-\nthe\ncat\nsit\ndo\nit\npurr";
const std::string kEnglishTokens = recordBytes({{0, 3, 0, 1},
                                                {4, 7, 1, 2},
                                                {8, 11, 2, 3},
                                                {11, 12, 3, 0},
                                                {13, 16, 4, 4},
                                                {17, 19, 5, 5},
                                                {20, 24, 2, 6},
                                                {24, 25, 3, 0}});

// Adds sub/en.txt, tagged and coded, to the project.
void addEnglish(StatsProject& world) {
  world.addText("en.txt", kEnglish, "english",
                {"0 12 declarative;positive;clause", "13 25 interrogative;positive;clause"});
  world.writeTokenFiles("en.txt", kEnglishTokens, kEnglishTags, kEnglishLemmas);
}

// A clean project with sub/en.txt alone, and the project under test: the same text plus
// three coded documents that cannot be tagged. Grouped by language, the English
// documents bad.txt, en.txt and nolemmas.txt come first, then the German de.txt.
class StatsSkippedDocumentsTest : public ::testing::Test {
 protected:
  StatsSkippedDocumentsTest() {
    addEnglish(clean);
    addEnglish(mixed);
    // A token file that is not a whole number of 16-byte records.
    mixed.addText("bad.txt", "A dog ran.", "english", {"0 10 declarative;positive;clause"});
    mixed.writeTokenFiles("bad.txt", kEnglishTokens.substr(0, 20), kEnglishTags, kEnglishLemmas);
    // Whole token records without their lemma file.
    mixed.addText("nolemmas.txt", "Go home!", "english", {"0 8 interrogative;negative;clause"});
    mixed.writeTokenFiles("nolemmas.txt", recordBytes({{0, 2, 2, 0}, {3, 7, 1, 0}, {7, 8, 3, 0}}),
                          kEnglishTags, std::nullopt);
    // German: no model is shipped and none can be fetched.
    mixed.addText("de.txt", "Der Hund schl\u00e4ft.", "german",
                  {"0 17 declarative;negative;clause"});
  }

  std::string stats(StatsProject& world, const std::string& type, const std::string& aspect,
                    const std::string& unit, const std::vector<std::string>& sets = {},
                    const std::string& counting = "") {
    FormArgs args = {{"type", type},
                     {"statsaspect", aspect},
                     {"counting", counting},
                     {"unit", percentEncode(unit, "")}};
    for (std::size_t i = 0; i < sets.size(); ++i) {
      args.emplace_back("set" + std::to_string(i + 1), percentEncode(sets[i], ""));
    }
    return world.project().getStats(args);
  }
  std::string keywords(StatsProject& world, const FormArgs& args) {
    KeywordEngine engine(world.project(), &world.project(), &world.project().getUdpipeManager());
    return engine.getExploreResults(args);
  }

  // One line per document, in the order the statistics visit them.
  std::string damaged() const {
    return "sub/bad.txt: The token data file " + mixed.annotations("bad.txt") +
           "/UDToken.tok is damaged: its size 20 is not a whole number of 16-byte records\n";
  }
  std::string noLemmas() const {
    return "sub/nolemmas.txt: The token data file " + mixed.annotations("nolemmas.txt") +
           "/UDToken.tok.lemmas is missing\n";
  }
  static std::string german() {
    return "sub/de.txt: Failed in downloading UDPIPE model: german-gsd-ud-2.5-191206.udpipe\n";
  }
  std::string leftOut() const {
    return "\n3 documents could not be counted and were left out:\n" + damaged() + noLemmas() +
           german();
  }
  std::string withoutTokens() const {
    return "\n3 documents could not be tagged and count as having no tokens:\n" + damaged() +
           noLemmas() + german();
  }

  ScopedEnv noModelServer{"LEMVARA_MODEL_SERVER", std::nullopt};
  StatsProject clean;
  StatsProject mixed;
};

// Requests that read the tokens of the units (the "general" measures, lemma sequences,
// token units) answer for en.txt exactly what the project without the other documents
// answers, and name the three documents left out.
TEST_F(StatsSkippedDocumentsTest, RequestsOnTokensAnswerForTheTaggedDocumentsAndNameTheRest) {
  struct Case {
    std::string type, aspect, unit;
    std::vector<std::string> sets;
    std::string counting;
  };
  const std::vector<Case> cases = {
      {"describe", "general", "<Clauses/>", {}, ""},
      {"comparefiles", "general", "<Clauses/>", {}, ""},
      {"compare",
       "general",
       "[]",
       {"<Clauses feature=\"declarative\"/>", "<Clauses feature=\"interrogative\"/>"},
       ""},
      {"describe", "wordings", "<Clauses/>", {}, "yes"},
      {"comparefiles", "wordings", "[]", {}, ""},
      {"describe", "inclusion", "<Clauses/> containing []", {}, ""},
  };
  for (const Case& c : cases) {
    const std::string label = c.type + " " + c.aspect + " " + c.unit;
    const std::string expected = stats(clean, c.type, c.aspect, c.unit, c.sets, c.counting);
    ASSERT_FALSE(startsWith(expected, "Error")) << label << ": " << expected;
    EXPECT_EQ(stats(mixed, c.type, c.aspect, c.unit, c.sets, c.counting), expected + leftOut())
        << label;
  }
  const std::string germanLine = german().substr(0, german().size() - 1);
  EXPECT_NE(mixed.log().find("STATISTICS: skipped " + germanLine), std::string::npos);
  // The clean project's tables are the real ones, not empty ones.
  EXPECT_EQ(stats(clean, "describe", "wordings", "<Clauses/>", {}, "yes"),
            "LABELS\t\nTOTWORDS\t2\nthe cat sit -\t1\ndo it purr -\t1\n");
  const std::string general = stats(clean, "comparefiles", "general", "<Clauses/>");
  EXPECT_TRUE(startsWith(general,
                         "SETNAME\tsub/en.txt\nNumber of  segments\t2\nTokens in segments\t8\n"
                         "Words in segments\t6\n"))
      << general;
}

// Counts that need no tokens of the units count every document; "feature" shows the
// documents' words and tokens beside the units and names those that have none.
TEST_F(StatsSkippedDocumentsTest, UnitCountsKeepEveryDocument) {
  EXPECT_EQ(stats(mixed, "describe", "feature", "<Clauses/>"),
            "SETNAME\t\ninwords\t6\nintokens\t8\nTOTN\t5\ndeclarative\t3\ninterrogative\t2\n"
            "positive\t3\nnegative\t2\n" +
                withoutTokens());
  EXPECT_EQ(stats(mixed, "comparefiles", "feature", "<Clauses/>"),
            "SETNAME\tsub/bad.txt\tsub/en.txt\tsub/nolemmas.txt\tsub/de.txt\n"
            "inwords\t0\t6\t0\t0\nintokens\t0\t8\t0\t0\nTOTN\t1\t2\t1\t1\n"
            "declarative\t1\t1\t0\t1\ninterrogative\t0\t1\t1\t0\n"
            "positive\t1\t2\t0\t0\nnegative\t0\t0\t1\t1\n" +
                withoutTokens());
  // The positive clauses are their own containers: only bad.txt and en.txt have any, so
  // only bad.txt's missing words matter.
  EXPECT_EQ(stats(mixed, "compare", "feature", "<Clauses/>", {"<Clauses feature=\"positive\"/>"}),
            "SETNAME\tpositive\ninwords\t6\nintokens\t8\nTOTN\t3\ndeclarative\t2\n"
            "interrogative\t1\npositive\t3\nnegative\t0\n"
            "\n1 document could not be tagged and counts as having no tokens:\n" +
                damaged());
  // Inclusion and plain wordings read no token data: nothing to name.
  EXPECT_EQ(stats(mixed, "describe", "inclusion", "<Clauses/>"),
            "SETNAME\t\nTOTN\t4\ndeclarative\t3\ninterrogative\t2\npositive\t2\nnegative\t2\n");
  EXPECT_EQ(stats(mixed, "describe", "wordings", "<Clauses/>"),
            "LABELS\t\nTOTWORDS\t5\na dog ran.\t1\nthe cat sat.\t1\ndid it purr?\t1\n"
            "go home!\t1\nder hund schl\u00e4ft.\t1\n");
}

// A unit query that matches too much is counted up to the bounds of one count, and the
// note names the document counted in part; within the bounds nothing changes.
TEST_F(StatsSkippedDocumentsTest, CountsStopAtTheirBoundsAndSaySo) {
  const std::string plain = stats(clean, "comparefiles", "wordings", "[]");
  EXPECT_EQ(plain.find("only the first were counted"), std::string::npos) << plain;
  {
    ScopedEnv bound{"LEMVARA_STATS_MAX_UNITS", "3"};
    const std::string cut = stats(clean, "comparefiles", "wordings", "[]");
    EXPECT_NE(cut.find("\n1 document had more units than one count takes; only the first were "
                       "counted:\nsub/en.txt: the query matched more than 3 units "
                       "(LEMVARA_STATS_MAX_UNITS)\n"),
              std::string::npos)
        << cut;
    EXPECT_NE(cut, plain);
  }
  ScopedEnv shortHits{"LEMVARA_SEARCH_MAX_HIT_UNITS", "2"};
  const std::string stretches = stats(clean, "comparefiles", "wordings", "[]+");
  EXPECT_NE(stretches.find("sub/en.txt: the query matched stretches longer than 2 words or "
                           "segments (LEMVARA_SEARCH_MAX_HIT_UNITS)"),
            std::string::npos)
      << stretches;
  // The word lists of keyword data in the hits of a query are bounded the same way.
  const std::string words = keywords(clean, {{"type", "keywords"}, {"query", "%5B%5D%2B"}});
  EXPECT_NE(words.find("\n1 document had more units than one count takes; only the first were "
                       "counted:\nthe corpus: the query matched stretches longer than 2 words"),
            std::string::npos)
      << words;
}

TEST_F(StatsSkippedDocumentsTest, FailuresOfTheRequestItselfAreErrors) {
  EXPECT_EQ(stats(mixed, "describe", "colour", "<Clauses/>"),
            "Error: Unknown Statistics aspect: colour");
  EXPECT_EQ(stats(mixed, "describe", "feature", "[word=\"cat\"]"),
            "Error: The feature statistics need a unit whose first element is a segment of a "
            "layer.");
  EXPECT_EQ(stats(mixed, "describe", "general", "<Nope/>"),
            "Error: ERROR in parsing segment spec: unknown feature or layer name: Nope");
}

// Keyword data of the corpus and of a query leave out what cannot be tagged and name it;
// one such document asked for alone is an error that says why.
TEST_F(StatsSkippedDocumentsTest, KeywordDataNamesTheDocumentsLeftOut) {
  for (const FormArgs& args : {FormArgs{{"type", "frequencies"}},
                               FormArgs{{"type", "keywords"}, {"query", "%3CClauses%2F%3E"}}}) {
    const std::string expected = keywords(clean, args);
    ASSERT_TRUE(startsWith(expected, "the\tdet;def;art\tthe\t1\ncat\t")) << expected;
    EXPECT_EQ(keywords(mixed, args), expected + leftOut()) << args.back().second;
  }
  EXPECT_EQ(keywords(mixed, {{"type", "frequencies"}, {"subcorp", "sub"}, {"fname", "de.txt"}}),
            "Error: could not tag document: " + german().substr(0, german().size() - 1));
}

}  // namespace
}  // namespace lemvara
