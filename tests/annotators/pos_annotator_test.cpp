// The POS annotator over a real project folder: token data written by hand (so that the
// records do not depend on the tagging engine), the shipped internal schemes of the
// part-of-speech and modality layers, and small lexicon files of the tests' own.
#include "annotators/pos_annotator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/files.h"
#include "core/text.h"
#include "nlp/lexicon_manager.h"
#include "scheme/editable_network.h"
#include "scheme/network_writer.h"
#include "store/document.h"
#include "store/layer_spec.h"
#include "store/project_manager.h"
#include "support/record_file.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::recordBytes;
using testing::TempDir;
using testing::existsWithPrefix;
using testing::writeFile;

using Features = std::vector<std::string>;

// LEMVARA_SOURCE_DIR comes from the build, so the shipped resources are read straight from the
// source tree.
std::string sourceFile(const std::string& relative) {
  return std::string(LEMVARA_SOURCE_DIR) + "/" + relative;
}
// The shipped part-of-speech scheme. The fixture copies it into four layers, and one test reopens
// it to check what an extension keeps.
const std::string kUdScheme = sourceFile("resources/Schemes/Internal/UDPIPE.xml");
const std::string kModalityScheme = sourceFile("resources/Schemes/Internal/Modality.xml");
// The shipped modal dictionary. The fixture writes its own dictionary instead, and later tests
// copy this file in when they check the shipped data.
const std::string kShippedModals = sourceFile("resources/Lexicons/english/modals.txt");

// One token of a hand-made text: its text, tag string and lemma. A glued token follows
// the previous one without a space ("ca" "n't").
struct Tok {
  std::string text;
  std::string tag;
  std::string lemma;
  // Set only through glued(). A glued token gets no space before it, so "ca" at 2-4 is followed
  // directly by "n't" at 4-7.
  bool glued = false;
};

// Builds a Tok with glued set, since brace initialisation elsewhere leaves it false.
Tok glued(std::string text, std::string tag, std::string lemma) {
  return {std::move(text), std::move(tag), std::move(lemma), true};
}

// One layer element of the project file. The scheme file is named after the layer, and special
// defaults to "None"; the tests pass "extended" for the layers whose schemes get the extended
// features.
std::string layerXml(const std::string& name, const std::string& autocode,
                     const std::string& special = "None") {
  return "  <layer version='3'>\n    <name>" + name +
         "</name>\n    <segtype>segment</segtype>\n    <segmentation>None</segmentation>\n"
         "    <autocode>" +
         autocode + "</autocode>\n    <special>" + special + "</special>\n    <scheme>" + name +
         ".xml</scheme>\n  </layer>\n";
}

// A small hand-formatted scheme (not the writer's layout, so a rewrite would show) with
// the token classes, two word classes and, for the extended layer that is already
// extended, "open-class".
const std::string kSmallScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>token</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>TOKEN-TYPE</NAME><EC>token</EC><FEATURES>
      <FEATURE><NAME>word</NAME></FEATURE><FEATURE><NAME>punct</NAME></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>WORD-CLASS</NAME><EC>word</EC><FEATURES>
      <FEATURE><NAME>noun</NAME></FEATURE><FEATURE><NAME>verb</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

// Already has "open-class", in a system with a name of its own, so the layer counts as extended
// and its file must stay byte for byte as written here.
const std::string kOwnExtendedScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>token</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>TOKEN-TYPE</NAME><EC>token</EC><FEATURES>
      <FEATURE><NAME>word</NAME></FEATURE><FEATURE><NAME>punct</NAME></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>MY-OPENNESS</NAME><EC>word</EC><FEATURES>
      <FEATURE><NAME>open-class</NAME></FEATURE><FEATURE><NAME>other-class</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

// Schemes an extension cannot go into: one already uses a name of the extension, the
// other has no "word" to enter it from.
const std::string kClashingScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>token</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>TOKEN-TYPE</NAME><EC>token</EC><FEATURES>
      <FEATURE><NAME>word</NAME></FEATURE><FEATURE><NAME>punct</NAME></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>TONE</NAME><EC>word</EC><FEATURES>
      <FEATURE><NAME>positive</NAME></FEATURE><FEATURE><NAME>flat</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

// Uses "lexeme" in place of "word", so the extension has no feature to enter from.
const std::string kWordlessScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>token</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>TOKEN-TYPE</NAME><EC>token</EC><FEATURES>
      <FEATURE><NAME>lexeme</NAME></FEATURE><FEATURE><NAME>punct</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

// The tests' modality dictionary. Contracted forms carry types of their own, different
// from their auxiliary's, so a record shows which entry typed it.
const std::string kTestModals =
    "can\tmodal-aux\tpossibility\n"
    "will\tmodal-aux\tprobability\n"
    "could\tmodal-aux\tpossibility\n"
    "can't\tmodal-aux\tpermission\n"
    "won't\tmodal-aux\tvolition\n"
    "\n"
    "perhaps\tadverb\tpossibility   \n"
    "possible\tadjective\tpossibility\n"
    "allow\tlexical-modal\tpermission\n"
    "need\tsemi-modal\tobligation\n"
    "ought\tsemi-modal\tadvisability\n"
    "have\tsemi-modal\tobligation\n"
    "bogus\tmodal-aux\tunheard-of\n"
    "marker\tsome-other-category\tcertainty\n"
    "bare\tadverb\n";

// A project with the layers Tags (udtagger), TT (treetagger), Stanford
// (stanford-tagger), Ext (udtagger, extended) with copies of UDPIPE.xml; Small
// (udtagger) and OwnExt (udtagger, extended, already holding "open-class") with small
// schemes; Modality (modality) with a copy of Modality.xml; Mood (sfl-mood); Clash and
// Wordless (udtagger, extended) with schemes that cannot take the extension.
class POSAnnotatorTest : public ::testing::Test {
 protected:
  // Builds the project from scratch for each test: the project file with all ten layers, one
  // scheme file per layer, and lexicon files under app/Resources. English has stop words,
  // subjectivity, academic words and modals, French has only stop words, and no other language has
  // any list, which the German cases rely on.
  POSAnnotatorTest() {
    writeFile(dir, "proj/proj.lv3",
              "<?xml version='1.0' encoding='utf-8'?>\n<project>\n" + layerXml("Tags", "udtagger") +
                  layerXml("TT", "treetagger") + layerXml("Stanford", "stanford-tagger") +
                  layerXml("Ext", "udtagger", "extended") + layerXml("Small", "udtagger") +
                  layerXml("OwnExt", "udtagger", "extended") + layerXml("Modality", "modality") +
                  layerXml("Mood", "sfl-mood") + layerXml("Clash", "udtagger", "extended") +
                  layerXml("Wordless", "udtagger", "extended") + "</project>");
    // The four part-of-speech layers get identical copies of the shipped scheme, so their results
    // can be compared and the Ext copy can be rewritten without touching the others.
    for (const char* layer : {"Tags", "TT", "Stanford", "Ext"}) {
      writeFile(dir, std::string("proj/Schemes/") + layer + ".xml", fileBytes(kUdScheme));
    }
    writeFile(dir, "proj/Schemes/Small.xml", kSmallScheme);
    // Mood gets the small scheme; the layer is used only to check that its autocode is refused.
    writeFile(dir, "proj/Schemes/Mood.xml", kSmallScheme);
    writeFile(dir, "proj/Schemes/OwnExt.xml", kOwnExtendedScheme);
    writeFile(dir, "proj/Schemes/Clash.xml", kClashingScheme);
    writeFile(dir, "proj/Schemes/Wordless.xml", kWordlessScheme);
    writeFile(dir, "proj/Schemes/Modality.xml", fileBytes(kModalityScheme));

    writeFile(dir, "app/Resources/Lexicons/english/stopwords.txt", "the\nis\nof\n");
    // Each row is word, part of speech, strength and polarity. "fine" appears twice, under noun
    // and under anypos, to test which entry wins.
    writeFile(dir, "app/Resources/Lexicons/english/Subjectivity2.txt",
              "happy\tadjective\tweak\tpositive\n"
              "evil\tanypos\tstrong\tnegative\n"
              "fine\tnoun\tweak\tnegative\n"
              "fine\tanypos\tstrong\tpositive\n");
    writeFile(dir, "app/Resources/Lexicons/english/AcademicWords.txt", "analysis\n");
    writeFile(dir, "app/Resources/Lexicons/english/modals.txt", kTestModals);
    writeFile(dir, "app/Resources/Lexicons/french/stopwords.txt", "le\nla\n");
    // The log folder must exist so that LOG.txt can be written there and read back by log().
    fs::create_directories(dir / "log");
  }

  // Writes sub/<file> from the tokens (separated by one space unless glued), takes it
  // into the corpus in `language` and writes its token data. The document is made after
  // that, so it reads the language.
  Document document(const std::string& file, const std::vector<Tok>& tokens,
                    const std::string& language = "english") {
    std::string text;
    std::vector<std::vector<std::uint32_t>> records;
    std::vector<std::string> tags;
    // The first entry of the lemma file is "-", so lemma index 0 stands for a token without a
    // lemma.
    std::vector<std::string> lemmas = {"-"};
    // Returns the index of an entry, appending it first if absent, so repeated tags and lemmas
    // share one line; all four punct tokens of kSentence get the same tag index.
    auto lineOf = [](std::vector<std::string>& lines, const std::string& entry) {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == entry) return static_cast<std::uint32_t>(i);
      }
      lines.push_back(entry);
      return static_cast<std::uint32_t>(lines.size() - 1);
    };
    for (const Tok& token : tokens) {
      if (!text.empty() && !token.glued) text += " ";
      // Offsets count code points, measured on the text so far converted to UTF-32, so a
      // multi-byte character such as "…" or "’" counts as one.
      const auto start = static_cast<std::uint32_t>(toU32(text).size());
      text += token.text;
      const auto end = static_cast<std::uint32_t>(toU32(text).size());
      // A lemma written as "-" maps to index 0. Any other lemma, even one equal to the token text,
      // gets its own line.
      const std::uint32_t lemma = token.lemma == "-" ? 0 : lineOf(lemmas, token.lemma);
      // Each record holds start, end, tag index and lemma index, in that order.
      records.push_back({start, end, lineOf(tags, token.tag), lemma});
    }
    writeFile(dir, "proj/Corpus/sub/" + file, text);
    // The file is taken into the corpus before its metadata is written, and the language is part
    // of that metadata.
    EXPECT_NE(project.incorporateFile("sub", file), FileChange::kFailed) << project.lastError();
    EXPECT_TRUE(project.writeMetadata("sub", file, language, "utf-8", "Arial", "14"));
    const std::string folder = "proj/Annotations/sub/" + file + "/";
    // The token data goes into the annotations folder as UDToken.tok, with its tag and lemma lines
    // beside it, so the annotator finds it without running a tagger.
    writeFile(dir, folder + "UDToken.tok", recordBytes(records));
    writeFile(dir, folder + "UDToken.tok.tags", join(tags, "\n"));
    writeFile(dir, folder + "UDToken.tok.lemmas", join(lemmas, "\n"));
    // The Document is made last, after the metadata, so it sees the language just written.
    return Document("sub", file, project);
  }

  // Runs the annotator for the layer with its scheme as stored in the project.
  std::optional<SegmentData> run(const std::string& layer, Document& doc) {
    // The layer's scheme is loaded afresh from the project on each run and kept in the fixture's
    // scheme member. This lets a test inspect the in-memory scheme the annotator worked on; each
    // run replaces the previous one.
    std::optional<LayerSpec> layerRecord = project.getLayer(layer);
    EXPECT_TRUE(layerRecord.has_value()) << layer;
    scheme = project.getEditableNetwork(layer);
    EXPECT_NE(scheme, nullptr) << project.lastError();
    return annotator.getSegments(doc, *layerRecord, *scheme);
  }

  std::string schemePath(const std::string& layer) const {
    return dir / ("proj/Schemes/" + layer + ".xml");
  }
  std::string log() const { return fileBytes(dir / "log/LOG.txt"); }

  // Declaration order matters, because members are built top to bottom: the temporary folder
  // exists before the project and lexicons use its paths, and the annotator is built after the two
  // objects it is given.
  TempDir dir;
  ProjectManager project{dir / "proj/proj.lv3", dir / "app", dir / "data", dir / "log"};
  LexiconManager lexicons{dir / "app"};
  POSAnnotator annotator{project, lexicons};
  std::unique_ptr<EditableNetwork> scheme;
};

// Collects just the feature lists, so that all records can be compared with one EXPECT_EQ.
std::vector<Features> featuresOf(const SegmentData& data) {
  std::vector<Features> out;
  for (const SegmentItem& item : data.items) out.push_back(item.features);
  return out;
}

// ---- Part-of-speech layers

// "I ca n't go , she said ( 3 ) ." with the English model's tag strings.
const std::vector<Tok> kSentence = {{"I", "pron;sing;1p;nom;prs", "I"},
                                    {"ca", "aux;fin", "can"},
                                    glued("n't", "part", "not"),
                                    {"go", "verb;inf", "go"},
                                    {",", "punct", ","},
                                    {"she", "pron;sing;3p;fem;nom;prs", "she"},
                                    {"said", "verb;indm;past;fin", "say"},
                                    {"(", "punct", "("},
                                    {"3", "num;card", "3"},
                                    {")", "punct", ")"},
                                    {".", "punct", "."}};

// Each word is expected as "word" followed by its tag split at ";", and each punct token as
// "punct" followed by a name for its mark.
TEST_F(POSAnnotatorTest, WordsAreWordThenTheirTagItemsAndPunctuationIsNamed) {
  Document doc = document("a.txt", kSentence);
  std::optional<SegmentData> data = run("Tags", doc);
  ASSERT_TRUE(data) << annotator.error();
  EXPECT_EQ(data->form, SegmentData::Form::kSpansWithLemma);
  const std::vector<Features> expected = {{"word", "pron", "sing", "1p", "nom", "prs"},
                                          {"word", "aux", "fin"},
                                          {"word", "part"},
                                          {"word", "verb", "inf"},
                                          {"punct", "comma"},
                                          {"word", "pron", "sing", "3p", "fem", "nom", "prs"},
                                          {"word", "verb", "indm", "past", "fin"},
                                          {"punct", "left-parenthesis"},
                                          {"word", "num", "card"},
                                          {"punct", "right-parenthesis"},
                                          {"punct", "period"}};
  EXPECT_EQ(featuresOf(*data), expected);
  ASSERT_EQ(data->items.size(), kSentence.size());
  // Spans and lemmas come from the token data: "ca" is 2-4, "n't" 4-7, "go" 8-10.
  EXPECT_EQ(data->items[1].start, 2);
  EXPECT_EQ(data->items[1].end, 4);
  EXPECT_EQ(data->items[2].start, 4);
  EXPECT_EQ(data->items[2].end, 7);
  EXPECT_EQ(data->items[1].lemma, "can");
  EXPECT_EQ(data->items[6].lemma, "say");
  // The shipped scheme defines every name the English tags and the punctuation give.
  EXPECT_EQ(log().find("UDFEAT NOT DEFINED"), std::string::npos) << log();
}

// The Tags run is the reference. The TT and Stanford layers must give the same form and records
// that are equal field by field.
TEST_F(POSAnnotatorTest, OlderTaggerAutocodesGiveTheSameRecordsAsUdtagger) {
  Document doc = document("a.txt", kSentence);
  std::optional<SegmentData> reference = run("Tags", doc);
  ASSERT_TRUE(reference) << annotator.error();
  for (const char* layer : {"TT", "Stanford"}) {
    SCOPED_TRACE(layer);
    std::optional<SegmentData> data = run(layer, doc);
    ASSERT_TRUE(data) << annotator.error();
    EXPECT_EQ(data->form, reference->form);
    ASSERT_EQ(data->items.size(), reference->items.size());
    for (std::size_t i = 0; i < data->items.size(); ++i) {
      EXPECT_EQ(data->items[i].start, reference->items[i].start);
      EXPECT_EQ(data->items[i].end, reference->items[i].end);
      EXPECT_EQ(data->items[i].features, reference->items[i].features);
      EXPECT_EQ(data->items[i].lemma, reference->items[i].lemma);
    }
  }
}

// One mark: its lemma, its tag string and the features expected for it.
struct PunctuationCase {
  std::string lemma;
  std::string tag;
  Features features;
};

// gtest calls this to print a parameter in failure messages instead of dumping its raw bytes.
void PrintTo(const PunctuationCase& c, std::ostream* out) {
  *out << c.lemma << " " << c.tag;
}

class PunctuationTest : public POSAnnotatorTest,
                        public ::testing::WithParamInterface<PunctuationCase> {};

// Every case uses the token text "x", so any mark name in the result must come from the lemma.
TEST_P(PunctuationTest, KeepsTheTagItemsAndAddsTheMarksName) {
  Document doc = document("a.txt", {{"x", GetParam().tag, GetParam().lemma}});
  std::optional<SegmentData> data = run("Tags", doc);
  ASSERT_TRUE(data) << annotator.error();
  ASSERT_EQ(data->items.size(), 1u);
  EXPECT_EQ(data->items[0].features, GetParam().features);
  EXPECT_EQ(data->items[0].lemma, GetParam().lemma);
}

// The features are the tag items in order followed by the mark name, so "sym;punct" gives sym,
// punct and then dollar-sign.
INSTANTIATE_TEST_SUITE_P(
    Marks, PunctuationTest,
    ::testing::Values(PunctuationCase{",", "punct", {"punct", "comma"}},
                      PunctuationCase{"?", "punct", {"punct", "question-mark"}},
                      PunctuationCase{"!", "punct", {"punct", "exclamation-mark"}},
                      PunctuationCase{";", "punct", {"punct", "semicolon"}},
                      PunctuationCase{":", "punct", {"punct", "colon"}},
                      PunctuationCase{"-", "punct", {"punct", "hyphen"}},
                      PunctuationCase{"\"", "punct", {"punct", "double-quote"}},
                      PunctuationCase{"'", "punct", {"punct", "quote"}},
                      // Marks tagged as symbols still carry the tag's "punct".
                      PunctuationCase{"$", "sym;punct", {"sym", "punct", "dollar-sign"}},
                      PunctuationCase{"#", "punct", {"punct", "hatch"}},
                      // A mark the map does not name keeps its tag items alone.
                      PunctuationCase{"…", "punct", {"punct"}},
                      // A symbol without "punct" is a word, whatever its lemma.
                      PunctuationCase{"$", "sym", {"word", "sym"}}));

// The small scheme knows only token, word, punct, noun and verb. The records still carry the names
// it lacks, and each undefined name must appear in the log exactly once, even though "plur" comes
// from two tokens.
TEST_F(POSAnnotatorTest, NamesTheSchemeLacksStayInTheRecordsAndAreLoggedOnce) {
  Document doc = document("a.txt", {{"cats", "noun;plur", "cat"},
                                    {"dogs", "noun;plur", "dog"},
                                    {"big", "adj;pos", "big"},
                                    {"run", "verb;inf", "run"}});
  std::optional<SegmentData> data = run("Small", doc);
  ASSERT_TRUE(data) << annotator.error();
  EXPECT_EQ(data->items[0].features, (Features{"word", "noun", "plur"}));
  EXPECT_EQ(data->items[2].features, (Features{"word", "adj", "pos"}));
  const std::string text = log();
  for (const char* name : {"plur", "adj", "inf"}) {
    // The expected line ends with a space before the newline, so the search matches the name
    // whole: "adj" cannot match a line for a longer name that starts with it.
    const std::string line = std::string("UDFEAT NOT DEFINED: ") + name + " \n";
    const std::size_t first = text.find(line);
    EXPECT_NE(first, std::string::npos) << name << " in " << text;
    // Searching again from just after the first hit finds any second report of the same name.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << name << " twice in " << text;
  }
  // Defined names and "pos" are not reported.
  for (const char* name : {"word", "noun", "verb", "pos"}) {
    EXPECT_EQ(text.find(std::string("UDFEAT NOT DEFINED: ") + name + " "), std::string::npos)
        << name;
  }
}

// ---- Extended part-of-speech layers

TEST_F(POSAnnotatorTest, ExtendedLayerAddsTheFourSystemsOnceAndSavesTheScheme) {
  Document doc = document("a.txt", {{"cat", "noun;sing", "cat"}});
  ASSERT_TRUE(run("Ext", doc)) << annotator.error();
  // The scheme handed in holds the systems...
  for (const char* feature : {"open-class", "closed-class", "subjective", "unknown-subjectivity",
                              "positive", "negative", "neutral", "weak", "strong"}) {
    // scheme is the object run() loaded, so these checks see the extension as it was made in
    // memory.
    EXPECT_TRUE(scheme->hasFeature(feature)) << feature;
  }
  // ...and so does its file, written in the writer's layout, each system below its entry
  // feature with its features in order.
  std::unique_ptr<Network> saved = Network::open(schemePath("Ext"));
  // networkText renders the parsed file in the writer's layout, so equality with it shows the
  // saved file was written in that layout.
  EXPECT_EQ(fileBytes(schemePath("Ext")), networkText(*saved));
  struct Expected {
    const char* system;
    const char* entry;
    Features features;
  };
  // Each system must have exactly one entry feature, list its features in this order and be
  // registered among that entry feature's extenders.
  for (const Expected& e :
       {Expected{"OPENNESS", "word", {"open-class", "closed-class"}},
        Expected{"SUBJECTIVITY", "open-class", {"subjective", "unknown-subjectivity"}},
        Expected{"POSITIVITY", "subjective", {"positive", "negative", "neutral"}},
        Expected{"SUBJ-STRENGTH", "subjective", {"weak", "strong"}}}) {
    SCOPED_TRACE(e.system);
    const System* system = saved->getSystem(e.system);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->entryFeatures().size(), 1u);
    EXPECT_EQ(system->entryFeatures()[0]->name, e.entry);
    EXPECT_EQ(ExtendedNetwork::namesOfFeatures(system->features), e.features);
    const auto& extenders = saved->getFeature(e.entry)->extenders;
    EXPECT_NE(std::find(extenders.begin(), extenders.end(), system), extenders.end());
    // The new features must be active and carry no gloss or realisations.
    for (const Feature* feature : system->features) {
      EXPECT_TRUE(feature->active);
      EXPECT_TRUE(feature->gloss.empty());
      EXPECT_TRUE(feature->realisations.empty());
    }
  }
  // The original features are all still there.
  std::unique_ptr<Network> original = Network::open(kUdScheme);
  // Every feature of the shipped scheme must survive the rewrite under the same name.
  for (const Feature* feature : original->features()) {
    EXPECT_NE(saved->getFeature(feature->name), nullptr) << feature->name;
  }

  // A second document finds the scheme extended and leaves its file alone.
  const std::string bytes = fileBytes(schemePath("Ext"));
  // The bytes and the timestamp are taken now, so the second document can be shown not to rewrite
  // the file.
  const auto written = fs::last_write_time(schemePath("Ext"));
  Document other = document("b.txt", {{"dog", "noun;sing", "dog"}});
  ASSERT_TRUE(run("Ext", other)) << annotator.error();
  EXPECT_EQ(fileBytes(schemePath("Ext")), bytes);
  EXPECT_EQ(fs::last_write_time(schemePath("Ext")), written);
  // OPENNESS must still hold two features, not four, so the extension was not added a second time.
  EXPECT_EQ(scheme->getSystemFeatureNames("OPENNESS"), (Features{"open-class", "closed-class"}));
}

// OwnExt's scheme already has open-class, so the extension is skipped. The file keeps its hand
// formatting, no OwnExt.new file is left behind, and no system or feature of the extension is
// added.
TEST_F(POSAnnotatorTest, SchemeThatAlreadyHasOpenClassIsNeitherChangedNorSaved) {
  Document doc = document("a.txt", {{"cat", "noun;sing", "cat"}, {"the", "det", "the"}});
  std::optional<SegmentData> data = run("OwnExt", doc);
  ASSERT_TRUE(data) << annotator.error();
  EXPECT_EQ(fileBytes(schemePath("OwnExt")), kOwnExtendedScheme);
  EXPECT_FALSE(existsWithPrefix(dir / "proj/Schemes/OwnExt.new"));
  EXPECT_EQ(scheme->getSystem("SUBJECTIVITY"), nullptr);
  EXPECT_FALSE(scheme->hasFeature("closed-class"));
  // The features are added all the same; the codings store keeps those the scheme has.
  EXPECT_EQ(data->items[0].features,
            (Features{"word", "noun", "sing", "open-class", "unknown-subjectivity"}));
  EXPECT_EQ(data->items[1].features, (Features{"word", "det", "closed-class"}));
  // Skipping is silent: no message about extending reaches the log.
  EXPECT_EQ(log().find("Cannot extend"), std::string::npos) << log();
}

// Clash cannot take the extension because its TONE system already has "positive", one of the
// extension's names; Wordless cannot because it lacks "word". In both cases the run still
// succeeds, the file stays byte for byte as written, and the reason is logged with the scheme's
// path.
TEST_F(POSAnnotatorTest, SchemeThatCannotTakeTheExtensionIsLeftWholeAndTheReasonLogged) {
  struct Case {
    const char* layer;
    std::string text;
    const char* reason;
  };
  for (const Case& c : {Case{"Clash", kClashingScheme, "it already has a feature positive"},
                        Case{"Wordless", kWordlessScheme, "it has no feature word"}}) {
    SCOPED_TRACE(c.layer);
    // Each case gets its own document file, named after the layer, since both cases write into the
    // same project.
    Document doc = document(std::string(c.layer) + ".txt", {{"cat", "noun;sing", "cat"}});
    std::optional<SegmentData> data = run(c.layer, doc);
    ASSERT_TRUE(data) << annotator.error();
    EXPECT_EQ(fileBytes(schemePath(c.layer)), c.text);
    // Nothing was added in memory either: no system stands half made.
    EXPECT_EQ(scheme->getSystem("OPENNESS"), nullptr);
    EXPECT_FALSE(scheme->hasFeature("open-class"));
    EXPECT_NE(log().find("Cannot extend the scheme " + schemePath(c.layer) + ": " + c.reason),
              std::string::npos)
        << log();
  }
}

struct ExtendedCase {
  const char* why;
  std::string language;
  Tok token;
  Features added;  // after "word" and the tag items
};

// Prints the case's description as its name in failure messages.
void PrintTo(const ExtendedCase& c, std::ostream* out) {
  *out << c.why;
}

class ExtendedFeaturesTest : public POSAnnotatorTest,
                             public ::testing::WithParamInterface<ExtendedCase> {};

TEST_P(ExtendedFeaturesTest, AddsOpennessAndSubjectivity) {
  const ExtendedCase& c = GetParam();
  // A period follows each word, so the same run also checks the punctuation record.
  Document doc = document("a.txt", {c.token, {".", "punct", "."}}, c.language);
  std::optional<SegmentData> data = run("Ext", doc);
  ASSERT_TRUE(data) << annotator.error();
  ASSERT_EQ(data->items.size(), 2u);
  Features expected = {"word"};
  // The expected list is rebuilt as the basic layer makes it ("word" plus the tag items), followed
  // by the case's added features.
  for (const std::string& item : split(c.token.tag, ";")) expected.push_back(item);
  expected.insert(expected.end(), c.added.begin(), c.added.end());
  EXPECT_EQ(data->items[0].features, expected);
  // Punctuation is left as it is.
  EXPECT_EQ(data->items[1].features, (Features{"punct", "period"}));
}

// Stop words, matched on the lower-cased lemma, and cardinal numbers are closed-class; other words
// are open-class. English open-class words are then looked up in Subjectivity2.txt, first under
// their own part of speech and then under anypos. As a noun "fine" finds the noun row (weak,
// negative), but as an adjective only the anypos row (strong, positive). A hit adds subjective,
// strength and polarity; a miss adds unknown-subjectivity.
INSTANTIATE_TEST_SUITE_P(
    Words, ExtendedFeaturesTest,
    ::testing::Values(
        ExtendedCase{"stop word", "english", {"the", "det;def;art", "the"}, {"closed-class"}},
        ExtendedCase{"stop word, lemma lower-cased for the list",
                     "english",
                     {"The", "det;def;art", "The"},
                     {"closed-class"}},
        ExtendedCase{"cardinal number", "english", {"42", "num;card", "42"}, {"closed-class"}},
        ExtendedCase{"subjective adjective found through adj",
                     "english",
                     {"happy", "adj;pos", "happy"},
                     {"open-class", "subjective", "weak", "positive"}},
        ExtendedCase{"found under anypos",
                     "english",
                     {"evil", "noun;sing", "evil"},
                     {"open-class", "subjective", "strong", "negative"}},
        ExtendedCase{"own part of speech before anypos",
                     "english",
                     {"fine", "noun;sing", "fine"},
                     {"open-class", "subjective", "weak", "negative"}},
        ExtendedCase{"other part of speech falls back to anypos",
                     "english",
                     {"fine", "adj;pos", "fine"},
                     {"open-class", "subjective", "strong", "positive"}},
        ExtendedCase{"not in the table",
                     "english",
                     {"table", "noun;sing", "table"},
                     {"open-class", "unknown-subjectivity"}},
        ExtendedCase{"no subjectivity table outside English",
                     "french",
                     {"heureux", "adj;pos", "heureux"},
                     {"open-class"}},
        ExtendedCase{"French stop word", "french", {"le", "det;def;art", "le"}, {"closed-class"}},
        ExtendedCase{
            "no stop-word list at all", "german", {"der", "det;def;art", "der"}, {"open-class"}},
        ExtendedCase{"cardinal without a stop-word list",
                     "german",
                     {"drei", "num;card", "drei"},
                     {"closed-class"}}));

// ---- Modality layer

// A modality record by the tokens it spans.
struct ModalRecord {
  // Token indices, not offsets. The record is expected to run from the start of token first to the
  // end of token last, both included.
  std::size_t first;
  std::size_t last;
  Features features;
};

struct ModalCase {
  const char* why;
  std::vector<Tok> tokens;
  std::vector<ModalRecord> records;
};

void PrintTo(const ModalCase& c, std::ostream* out) {
  *out << c.why;
}

class ModalityTest : public POSAnnotatorTest, public ::testing::WithParamInterface<ModalCase> {};

TEST_P(ModalityTest, MarksTheModalWords) {
  const ModalCase& c = GetParam();
  Document doc = document("a.txt", c.tokens);
  std::optional<SegmentData> data = run("Modality", doc);
  ASSERT_TRUE(data) << annotator.error();
  // Modality records are plain spans, without lemmas.
  EXPECT_EQ(data->form, SegmentData::Form::kSpans);
  // Token spans as the fixture lays them out: one space between unglued tokens.
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  // Rebuilds each token's span the way document() lays out the text, so that records can be
  // written as token indices.
  std::int64_t at = 0;
  for (std::size_t i = 0; i < c.tokens.size(); ++i) {
    if (i > 0 && !c.tokens[i].glued) ++at;
    const auto length = static_cast<std::int64_t>(toU32(c.tokens[i].text).size());
    spans.emplace_back(at, at + length);
    at += length;
  }
  // The record count must match exactly, so a rule that marks an extra word fails here.
  ASSERT_EQ(data->items.size(), c.records.size());
  for (std::size_t i = 0; i < c.records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(data->items[i].start, spans[c.records[i].first].first);
    EXPECT_EQ(data->items[i].end, spans[c.records[i].last].second);
    EXPECT_EQ(data->items[i].features, c.records[i].features);
  }
}

// The three features every modal auxiliary record starts with, spelled as the rules emit them and
// as the scheme test below requires Modality.xml to define them.
const Features kAux = {"modal-marker", "verbal-modality", "modal-auxilliary"};
const Features kSemi = {"modal-marker", "verbal-modality", "semi-modal"};
// Takes the base by value, so kAux and kSemi stay unchanged when a type is appended.
Features with(Features base, const Features& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// The glued "n't" token with the lemma "not", reused wherever a contraction follows its auxiliary.
const Tok kNot = glued("n't", "part", "not");

INSTANTIATE_TEST_SUITE_P(
    Rules, ModalityTest,
    ::testing::Values(
        ModalCase{"a modal auxiliary with its own type",
                  {{"you", "pron;2p", "you"}, {"can", "aux;fin", "can"}, {"go", "verb;inf", "go"}},
                  {{1, 1, with(kAux, {"epistemic", "possibility"})}}},
        ModalCase{"capitalised at the start",
                  {{"Can", "aux;fin", "can"}, {"you", "pron;2p", "you"}},
                  {{0, 0, with(kAux, {"epistemic", "possibility"})}}},
        ModalCase{"ca n't is one record typed from can't",
                  {{"they", "pron;plur", "they"},
                   {"ca", "aux;fin", "can"},
                   kNot,
                   {"go", "verb;inf", "go"}},
                  {{1, 2, with(kAux, {"deontic", "permission"})}}},
        ModalCase{"ca n't after I is ability",
                  {{"I", "pron;sing;1p", "I"}, {"ca", "aux;fin", "can"}, kNot},
                  {{1, 2, with(kAux, {"dynamic", "ability"})}}},
        ModalCase{"can after we is ability",
                  {{"we", "pron;plur;1p", "we"}, {"can", "aux;fin", "can"}},
                  {{1, 1, with(kAux, {"dynamic", "ability"})}}},
        ModalCase{"will after We is intention",
                  {{"We", "pron;plur;1p", "we"}, {"will", "aux;fin", "will"}},
                  {{1, 1, with(kAux, {"dynamic", "intention"})}}},
        ModalCase{"will after another subject keeps its type",
                  {{"it", "pron;sing;3p", "it"}, {"will", "aux;fin", "will"}},
                  {{1, 1, with(kAux, {"epistemic", "probability"})}}},
        ModalCase{"wo n't is typed from won't, and after I is intention",
                  {{"they", "pron;plur", "they"},
                   {"wo", "aux;fin", "will"},
                   kNot,
                   {"and", "cconj", "and"},
                   {"I", "pron;sing;1p", "I"},
                   {"wo", "aux;fin", "will"},
                   kNot},
                  {{1, 2, with(kAux, {"dynamic", "volition"})},
                   {5, 6, with(kAux, {"dynamic", "intention"})}}},
        ModalCase{"the contraction 'll after I is will",
                  {{"I", "pron;sing;1p", "I"},
                   glued("'ll", "aux;fin", "will"),
                   {"she", "pron;sing;3p", "she"},
                   glued("'ll", "aux;fin", "will")},
                  {{1, 1, with(kAux, {"dynamic", "intention"})},
                   {3, 3, with(kAux, {"epistemic", "probability"})}}},
        ModalCase{"typographic apostrophes join like plain ones",
                  {{"I", "pron;sing;1p", "I"},
                   {"ca", "aux;fin", "can"},
                   glued("n\u2019t", "part", "not"),
                   {"they", "pron;plur", "they"},
                   {"ca", "aux;fin", "can"},
                   glued("n\u2019t", "part", "not")},
                  {{1, 2, with(kAux, {"dynamic", "ability"})},
                   {4, 5, with(kAux, {"deontic", "permission"})}}},
        ModalCase{"a joined form missing from the dictionary has no type",
                  {{"he", "pron;sing;3p", "he"}, {"could", "aux;fin", "could"}, kNot},
                  {{1, 2, kAux}}},
        ModalCase{"an auxiliary must be tagged exactly aux;fin",
                  {{"a", "det", "a"},
                   {"can", "noun;sing", "can"},
                   {"it", "pron", "it"},
                   {"will", "aux;indm;fin", "will"}},
                  {}},
        ModalCase{"an unknown type is kept without a super feature",
                  {{"bogus", "aux;fin", "bogus"}},
                  {{0, 0, with(kAux, {"unheard-of"})}}},
        ModalCase{"modal adverbs",
                  {{"perhaps", "adv", "perhaps"}, {"bare", "adv", "bare"}},
                  {{0,
                    0,
                    {"modal-marker", "nonverbal-modality", "adverbial-modality", "epistemic",
                     "possibility"}},
                   {1, 1, {"modal-marker", "nonverbal-modality", "adverbial-modality"}}}},
        ModalCase{"a modal adjective before a noun gives nothing",
                  {{"a", "det", "a"},
                   {"possible", "adj;pos", "possible"},
                   {"answer", "noun;sing", "answer"}},
                  {}},
        ModalCase{"a predicative modal adjective",
                  {{"it", "pron", "it"},
                   {"is", "aux;fin", "be"},
                   {"possible", "adj;pos", "possible"},
                   {"that", "sconj", "that"},
                   {"possible", "adj;pos", "possible"}},
                  {{2,
                    2,
                    {"modal-marker", "nonverbal-modality", "adjectival-modality", "epistemic",
                     "possibility"}},
                   {4,
                    4,
                    {"modal-marker", "nonverbal-modality", "adjectival-modality", "epistemic",
                     "possibility"}}}},
        ModalCase{
            "a lexical modal counts only as a verb",
            {{"they", "pron", "they"},
             {"allowed", "verb;past;partv", "allow"},
             {"an", "det", "an"},
             {"allow", "noun;sing", "allow"}},
            {{1, 1, {"modal-marker", "verbal-modality", "lexical-verb", "deontic", "permission"}}}},
        ModalCase{"need not to reaches to to",
                  {{"we", "pron;plur;1p", "we"},
                   {"need", "verb;fin", "need"},
                   {"not", "part", "not"},
                   {"to", "part", "to"},
                   {"worry", "verb;inf", "worry"}},
                  {{1, 3, with(kSemi, {"deontic", "obligation"})}}},
        ModalCase{"need not and need n't reach to the negation",
                  {{"need", "verb;fin", "need"},
                   {"not", "part", "not"},
                   {"worry", "verb;inf", "worry"},
                   {"need", "aux;fin", "need"},
                   kNot},
                  {{0, 1, with(kSemi, {"deontic", "obligation"})},
                   {3, 4, with(kSemi, {"deontic", "obligation"})}}},
        ModalCase{"need and ought with or without to",
                  {{"need", "verb;fin", "need"},
                   {"to", "part", "to"},
                   {"go", "verb;inf", "go"},
                   {"need", "verb;fin", "need"},
                   {"money", "noun;sing", "money"},
                   {"ought", "aux;fin", "ought"},
                   {"to", "part", "to"}},
                  {{0, 1, with(kSemi, {"deontic", "obligation"})},
                   {3, 3, with(kSemi, {"deontic", "obligation"})},
                   {5, 6, with(kSemi, {"deontic", "advisability"})}}},
        ModalCase{"other semi-modals need their to, past one not",
                  {{"have", "verb;fin", "have"},
                   {"to", "part", "to"},
                   {"has", "verb;fin", "have"},
                   {"not", "part", "not"},
                   {"to", "part", "to"},
                   {"needs", "verb;fin", "need"},
                   {"to", "part", "to"},
                   {"have", "verb;fin", "have"},
                   {"a", "det", "a"},
                   {"needed", "verb;past", "need"},
                   {"money", "noun", "money"},
                   {"have", "verb;fin", "have"}},
                  {{0, 1, with(kSemi, {"deontic", "obligation"})},
                   {2, 4, with(kSemi, {"deontic", "obligation"})},
                   {5, 6, with(kSemi, {"deontic", "obligation"})}}},
        ModalCase{"another category adds only its type",
                  {{"marker", "noun", "marker"}},
                  {{0, 0, {"modal-marker", "epistemic", "certainty"}}}},
        ModalCase{"words outside the dictionary, and the n't token itself, give nothing",
                  {{"do", "aux;fin", "do"}, kNot, {"go", "verb;inf", "go"}},
                  {}}));

// The same unknown type on two tokens gives two records but only one log line; the second search
// starts just past the first hit.
TEST_F(POSAnnotatorTest, UnknownTypeIsLoggedOnce) {
  Document doc = document("a.txt", {{"bogus", "aux;fin", "bogus"}, {"bogus", "aux;fin", "bogus"}});
  std::optional<SegmentData> data = run("Modality", doc);
  ASSERT_TRUE(data) << annotator.error();
  EXPECT_EQ(data->items.size(), 2u);
  const std::string text = log();
  const std::size_t first = text.find("unknown feat: unheard-of \n");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("unknown feat: unheard-of", first + 1), std::string::npos) << text;
}

// French documents get no modality records, but the run still succeeds and the log says why.
TEST_F(POSAnnotatorTest, ModalityOutsideEnglishGivesNoRecordsAndSaysSo) {
  Document doc = document("a.txt", {{"peut", "aux;fin", "can"}}, "french");
  std::optional<SegmentData> data = run("Modality", doc);
  ASSERT_TRUE(data) << annotator.error();
  EXPECT_TRUE(data->items.empty());
  EXPECT_NE(log().find("NO Modality Annotator for language: french"), std::string::npos) << log();
}

// Without a dictionary file the run succeeds with no records rather than failing.
TEST_F(POSAnnotatorTest, ModalityWithoutADictionaryGivesNoRecords) {
  fs::remove(dir / "app/Resources/Lexicons/english/modals.txt");
  Document doc = document("a.txt", {{"can", "aux;fin", "can"}});
  std::optional<SegmentData> data = run("Modality", doc);
  ASSERT_TRUE(data) << annotator.error();
  EXPECT_TRUE(data->items.empty());
}

// The dictionary is replaced between the two documents. In "can may", "can" is 0-3 and "may" is
// 4-7. Only "may" is in the new dictionary, so the single record starts at 4, which shows the old
// entries were not kept.
TEST_F(POSAnnotatorTest, DictionaryIsReadAgainForEachDocument) {
  Document first = document("a.txt", {{"can", "aux;fin", "can"}});
  ASSERT_EQ(run("Modality", first)->items.size(), 1u);
  writeFile(dir, "app/Resources/Lexicons/english/modals.txt", "may\tmodal-aux\tpermission\n");
  Document second = document("b.txt", {{"can", "aux;fin", "can"}, {"may", "aux;fin", "may"}});
  std::optional<SegmentData> data = run("Modality", second);
  ASSERT_TRUE(data) << annotator.error();
  ASSERT_EQ(data->items.size(), 1u);
  EXPECT_EQ(data->items[0].start, 4);
}

// Empty and all-space lines are skipped, a later line for the same word replaces the earlier one,
// and a word alone gets an empty list. That leaves three entries: can, bare and lone.
TEST(ModalDictionaryTest, ParsesTabSeparatedLines) {
  const ModalDictionary dictionary = parseModalDictionary(
      "can\tmodal-aux\tpossibility  \r\n\n   \nbare\tadverb\nlone\ncan\tadverb\tcertainty\n");
  EXPECT_EQ(dictionary.size(), 3u);
  EXPECT_EQ(dictionary.at("can"), (Features{"adverb", "certainty"}));  // the later line
  EXPECT_EQ(dictionary.at("bare"), (Features{"adverb"}));
  EXPECT_TRUE(dictionary.at("lone").empty());
}

// ---- Failures

TEST_F(POSAnnotatorTest, OtherAutocodesAreRefused) {
  Document doc = document("a.txt", {{"cat", "noun;sing", "cat"}});
  EXPECT_FALSE(run("Mood", doc));
  // The POS annotator refuses the sfl-mood autocode, returning nullopt with the autocode named in
  // the error.
  EXPECT_EQ(annotator.error(), "No such autocode option: sfl-mood");
  // The next call starts afresh.
  EXPECT_TRUE(run("Tags", doc));
  // A successful run leaves error() empty rather than keeping the earlier failure.
  EXPECT_EQ(annotator.error(), "");
}

// A tagger that cannot make token data, as when the model cannot be fetched.
class FailingTagger : public DocumentTagger, public SegmentProducerSource {
 public:
  // Always fails, so a document handed this tagger can never get token data from it.
  bool storeTaggedData(Document&, const std::string&) override { return false; }
  const std::string& error() const override { return error_; }
  // Offers no segment producer, and gives itself as the document tagger.
  SegmentProducer* producerFor(const LayerSpec&) override { return nullptr; }
  DocumentTagger* documentTagger() override { return this; }

 private:
  std::string error_ = "Failed in downloading UDPIPE model: english-ewt-ud-2.5-191206.udpipe";
};

// u.txt has no token data, so the run must go to the tagger, which fails. k.txt's language
// "klingon" is refused with a message of its own. In each case the run returns nullopt, and the
// annotator and the document report the same error.
TEST_F(POSAnnotatorTest, TokenDataFailureGivesNulloptWithTheDocumentsError) {
  FailingTagger tagger;
  writeFile(dir, "proj/Corpus/sub/u.txt", "Untagged text.");
  ASSERT_EQ(project.incorporateFile("sub", "u.txt"), FileChange::kDone);
  writeFile(dir, "proj/Corpus/sub/k.txt", "Text of no tagger's language.");
  ASSERT_EQ(project.incorporateFile("sub", "k.txt"), FileChange::kDone);
  ASSERT_TRUE(project.writeMetadata("sub", "k.txt", "klingon", "utf-8", "Arial", "14"));

  struct Case {
    const char* layer;
    const char* file;
    std::string error;
  };
  for (const Case& c :
       {Case{"Tags", "u.txt", tagger.error()}, Case{"Ext", "u.txt", tagger.error()},
        Case{"Modality", "u.txt", tagger.error()},
        Case{"Tags", "k.txt", "Language not supported for auto-tagging: klingon"}}) {
    SCOPED_TRACE(std::string(c.layer) + " " + c.file);
    // Unlike the fixture's documents, this one is built with the failing tagger.
    Document doc("sub", c.file, project, &tagger);
    EXPECT_FALSE(run(c.layer, doc));
    EXPECT_EQ(annotator.error(), c.error);
    EXPECT_EQ(doc.error(), c.error);
  }
  EXPECT_NE(log().find("Document.tagdat failed"), std::string::npos) << log();
  // The failed tagging must leave no token file behind for u.txt.
  EXPECT_FALSE(fs::exists(dir / "proj/Annotations/sub/u.txt/UDToken.tok"));
}

// ---- The shipped dictionary and the shipped modality scheme

struct ShippedEntry {
  std::string word;
  std::string category;
  std::string type;
};

// Every line of the shipped file must split into exactly three tab fields. A line that does not is
// reported and left out rather than read in part.
std::vector<ShippedEntry> shippedEntries() {
  std::vector<ShippedEntry> entries;
  for (const std::string& line : splitLines(read(kShippedModals))) {
    const std::vector<std::string> fields = split(line, "\t");
    EXPECT_EQ(fields.size(), 3u) << "line: " << line;
    if (fields.size() == 3) entries.push_back({fields[0], fields[1], fields[2]});
  }
  return entries;
}

// Each entry must be a lower-case word listed once, in one of the five categories, with a type
// that exists in Modality.xml under the super-feature the map gives it.
TEST(ShippedModalsTest, EveryLineIsAWordACategoryAndATypeOfTheModalityScheme) {
  std::unique_ptr<Network> modality = Network::open(kModalityScheme);
  const std::map<std::string, std::set<std::string>> typesOf = {
      {"epistemic", {"possibility", "probability", "certainty"}},
      {"deontic", {"permission", "advisability", "obligation"}},
      {"dynamic", {"ability", "intention", "volition"}}};
  const std::set<std::string> categories = {"modal-aux", "adverb", "adjective", "lexical-modal",
                                            "semi-modal"};
  std::set<std::string> words;
  for (const ShippedEntry& entry : shippedEntries()) {
    SCOPED_TRACE(entry.word);
    // Entries are looked up by lemma, so they must be stored in lower case.
    EXPECT_EQ(entry.word, toLower(entry.word));
    // insert's second member is false for a word already seen.
    EXPECT_TRUE(words.insert(entry.word).second) << "listed twice";
    EXPECT_TRUE(categories.contains(entry.category)) << entry.category;
    const Feature* type = modality->getFeature(entry.type);
    ASSERT_NE(type, nullptr) << entry.type;
    ASSERT_NE(type->superFeature(), nullptr);
    // typesOf pairs each super-feature with its three types, so a type must sit under the right
    // one, not merely exist.
    EXPECT_TRUE(typesOf.at(type->superFeature()->name).contains(entry.type));
  }
}

TEST(ShippedModalsTest, ListsTheCommonModalsUnderTheLemmasTheTaggerGives) {
  std::map<std::string, std::string> categoryOf;
  // A word missing from the file reads as an empty category through operator[], so it fails the
  // comparison below instead of throwing.
  for (const ShippedEntry& entry : shippedEntries()) categoryOf[entry.word] = entry.category;
  struct Group {
    std::string category;
    std::vector<std::string> words;
  };
  // The tagger lemmatises "ca" to can, "wo" and "'ll" to will, "'d" to would; the
  // contracted negatives are looked up whole when the auxiliary is joined to its "n't".
  // "ought" and "need" are semi-modals so that "need not to" reaches over its "to".
  for (const Group& group : {
           Group{"modal-aux",
                 {"can", "could", "may", "might", "must", "shall", "should", "will", "would",
                  "can't", "couldn't", "won't", "shouldn't", "mustn't", "mightn't", "needn't",
                  "shan't", "wouldn't"}},
           Group{"adverb",
                 {"perhaps", "maybe", "possibly", "probably", "certainly", "definitely", "surely",
                  "necessarily"}},
           Group{"adjective",
                 {"possible", "probable", "likely", "certain", "necessary", "obligatory"}},
           Group{"lexical-modal", {"allow", "permit", "require", "oblige", "intend", "want"}},
           Group{"semi-modal", {"have", "ought", "need", "able"}},
       }) {
    for (const std::string& word : group.words) {
      EXPECT_EQ(categoryOf[word], group.category) << word;
    }
  }
}

// Every name the modality rules emit, over a document in which every entry of the shipped
// dictionary makes a record, is defined in Modality.xml.
TEST_F(POSAnnotatorTest, ModalitySchemeDefinesEveryNameTheRulesEmit) {
  // The tests' own dictionary is replaced with the shipped one for this test.
  writeFile(dir, "app/Resources/Lexicons/english/modals.txt", fileBytes(kShippedModals));
  std::vector<Tok> tokens;
  for (const ShippedEntry& entry : shippedEntries()) {
    const bool aux = entry.category == "modal-aux";
    // Auxiliaries are tagged aux;fin, adverbs adv, and every other category verb;fin. Each entry
    // sits between an "x" punct token and a "to", so no pronoun precedes it and a semi-modal finds
    // its "to".
    const std::string tag = aux ? "aux;fin" : entry.category == "adverb" ? "adv" : "verb;fin";
    tokens.push_back({"x", "punct", "x"});
    tokens.push_back({entry.word, tag, entry.word});
    tokens.push_back({"to", "part", "to"});
  }
  // The rules' own types: "ability" and "intention" after "I".
  for (const char* auxiliary : {"can", "will"}) {
    tokens.push_back({"I", "pron;sing;1p", "I"});
    tokens.push_back({auxiliary, "aux;fin", auxiliary});
  }
  Document doc = document("a.txt", tokens);
  std::optional<SegmentData> data = run("Modality", doc);
  ASSERT_TRUE(data) << annotator.error();
  // The count is one record per dictionary entry plus the two after "I".
  EXPECT_EQ(data->items.size(), shippedEntries().size() + 2);

  std::set<std::string> emitted;
  for (const SegmentItem& item : data->items)
    emitted.insert(item.features.begin(), item.features.end());
  // Every name in the annotator's own list must actually appear in some record.
  for (const std::string& name : POSAnnotator::modalityFeatureNames()) {
    EXPECT_TRUE(emitted.contains(name)) << name << " is never emitted";
  }
  for (const char* name : {"epistemic", "deontic", "dynamic", "ability", "intention"}) {
    EXPECT_TRUE(emitted.contains(name)) << name;
  }
  std::unique_ptr<Network> modality = Network::open(kModalityScheme);
  // Every name that was emitted must also be defined in the shipped scheme.
  for (const std::string& name : emitted) {
    EXPECT_NE(modality->getFeature(name), nullptr) << name << " is not in Modality.xml";
  }
  EXPECT_EQ(log().find("unknown feat"), std::string::npos) << log();
}

// The shipped type of can't is read from the file rather than written into the test, so the
// expectation follows the shipped data.
TEST_F(POSAnnotatorTest, ShippedDataTypesCantFromItsOwnEntry) {
  writeFile(dir, "app/Resources/Lexicons/english/modals.txt", fileBytes(kShippedModals));
  std::string cantType;
  for (const ShippedEntry& entry : shippedEntries()) {
    if (entry.word == "can't") cantType = entry.type;
  }
  ASSERT_FALSE(cantType.empty());
  std::unique_ptr<Network> modality = Network::open(kModalityScheme);
  // Its super-feature is looked up the same way, in Modality.xml.
  const std::string cantSuper = modality->getFeature(cantType)->superFeature()->name;

  Document doc = document("a.txt", {{"They", "pron;plur", "they"},
                                    {"ca", "aux;fin", "can"},
                                    kNot,
                                    {"but", "cconj", "but"},
                                    {"I", "pron;sing;1p", "I"},
                                    {"ca", "aux;fin", "can"},
                                    kNot});
  std::optional<SegmentData> data = run("Modality", doc);
  ASSERT_TRUE(data) << annotator.error();
  ASSERT_EQ(data->items.size(), 2u);
  // "They" is 0-4 and "ca" plus "n't" is 5-10, so the first record spans both tokens. The second
  // "ca n't", after "I", is expected as dynamic ability whatever the can't entry says.
  EXPECT_EQ(data->items[0].start, 5);
  EXPECT_EQ(data->items[0].end, 10);
  EXPECT_EQ(data->items[0].features, with(kAux, {cantSuper, cantType}));
  EXPECT_EQ(data->items[1].features, with(kAux, {"dynamic", "ability"}));
}

}  // namespace
}  // namespace lemvara
