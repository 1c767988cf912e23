// The schemes of the automatic annotators in Resources/Schemes/Internal: each must load, be
// written back byte for byte by the scheme writer, and hold every feature name that its
// annotator codes, since the codings store drops the names a layer's scheme lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scheme/network.h"
#include "scheme/network_writer.h"
#include "store/layer_spec.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

std::string internalPath(const std::string& file) {
  return std::string(LEMVARA_SOURCE_DIR) + "/resources/Schemes/Internal/" + file;
}

std::unique_ptr<Network> openInternal(const std::string& name) {
  return Network::open(internalPath(name + ".xml"));
}

std::vector<std::string> names(const std::vector<Feature*>& features) {
  std::vector<std::string> out;
  for (const Feature* f : features) out.push_back(f->name);
  return out;
}

// Feature-name conventions: most schemes use lower case with hyphens; the tagger layers
// keep the lower-cased UD values ("1p", "3p"), the Mood word features begin with them
// ("3ps-verb"), and the parse layers use the parse file's categories ("noun:sing").
const char* const kHyphenated = "[a-z][a-z0-9]*(-[a-z0-9]+)*";
// Unlike kHyphenated, this pattern lets a name begin with a digit, so "1p", "3p" and "3ps-verb"
// match here but would fail kHyphenated, which needs a letter first.
const char* const kUdValues = "[a-z0-9]+(-[a-z0-9]+)*";
// Segments are joined by colons and hyphens are not allowed: "verb:ind:past:fin" matches as "verb"
// plus three ":segment" groups, while "question-mark" would not match.
const char* const kParseCategories = "[a-z]+(:[a-z0-9]+)*";

// Clause and group features the Mood conversion names: the parent features it records,
// its defaults, the features of its tense, punctuation and coordination passes, and the
// features the converters that start from Mood trees read.
const std::vector<std::string> kMoodFeatures = {
    "grammatical-unit", "clause", "group", "word", "complex", "modal-clause", "perfect-aspect",
    "progressive-aspect", "passive-clause", "phased-clause", "do-insert", "infinitive-clause",
    "negative-clause", "with-connector", "predetermined-group", "determined-group",
    "singular-group", "plural-group", "proper-group", "pronominal-group",
    "interrogative-noun-group", "noninterrogative-noun-group", "prep-group", "adjectival-group",
    "noninterrogative-adverbial-group", "relative-clause", "that-clause", "qualified-group",
    "clause-complex", "np-complex", "adjp-complex", "advp-complex", "premodified-group",
    "nominal-group", "adverbial-group", "finite-clause", "nonfinite-clause", "declarative-clause",
    "interrogative-clause", "imperative-clause", "present-clause", "past-clause", "future-clause",
    "true-modal-clause", "present-participle-clause", "past-participle-clause", "it-cleft",
    "extraposition", "existential-clause", "active-clause",
    // word features from the UD conversion
    "verb", "noun", "pronoun", "determiner", "adjective", "adverb", "preposition", "conjunction",
    "punctuation", "3ps-verb", "present-verb", "past-verb", "present-participle-verb",
    "past-participle-verb", "infinitive-verb", "lexical-verb", "modal-verb", "singular-noun",
    "plural-noun", "common-noun", "proper-noun", "simple-adjective", "noninterrogative-adverb",
    "definite-determiner", "article-determiner", "noninterrogative-determiner", "question-mark",
    "period", "comma"};

// One row per file in the Internal folder. name is the file's base name without ".xml", root is
// the name the scheme's root feature must have, and featureName is the pattern every feature name
// must match in full.
struct InternalScheme {
  std::string name;
  std::string root;
  const char* featureName;
  // Names that the annotator producing the layer codes, or that it looks up in the scheme.
  std::vector<std::string> features;
};

// gtest finds this overload by argument-dependent lookup and uses it to print a parameter in
// failure messages, so a failing case shows the scheme name instead of the struct's raw bytes.
void PrintTo(const InternalScheme& scheme, std::ostream* out) {
  *out << scheme.name;
}

// Built once, on first call, as a function-local static. It drives all three parameterized tests.
// SFL-Mood and Extended-Mood share kMoodFeatures. The POS and UDPIPE lists differ, although a
// later test requires both files to have the same feature names, so each list checks a different
// part of one set.
const std::vector<InternalScheme>& internalSchemes() {
  static const std::vector<InternalScheme> schemes = {
      {"POS",
       "token",
       kUdValues,
       {"word",
        "punct",
        "noun",
        "verb",
        "aux",
        "adj",
        "adv",
        "pron",
        "det",
        "num",
        "sing",
        "plur",
        "indm",
        "impm",
        "3p",
        "1p",
        "pres",
        "past",
        "fin",
        "partv",
        "poss",
        "prs",
        "indef",
        "art",
        "card",
        "comma",
        "period",
        "question-mark",
        "left-parenthesis",
        "double-quote",
        "dollar-sign",
        "hatch"}},
      {"UDPIPE", "token", kUdValues, {"word",      "punct",
                                      "propn",     "cconj",
                                      "sconj",     "part",
                                      "intj",      "sym",
                                      "x",         "adp",
                                      "sing",      "aux",
                                      "indm",      "3p",
                                      "pres",      "fin",
                                      "poss",      "prs",
                                      "indef",     "art",
                                      "comg",      "imperf",
                                      "semicolon", "colon",
                                      "hyphen",    "right-parenthesis",
                                      "quote",     "exclamation-mark"}},
      {"SFL-Mood", "grammatical-unit", kUdValues, kMoodFeatures},
      {"Extended-Mood", "grammatical-unit", kUdValues, kMoodFeatures},
      {"UDParse",
       "constituent",
       kParseCategories,
       {"np", "pp", "adjp", "advp", "clause", "unkn", "punct", "md", "ex", "quantdet:plur",
        "quantdet:sing", "noun:sing", "adj:pos", "verb:ind:past:fin", "det:def:art", "adp"}},
      {"STNFDParse",
       "constituent",
       kParseCategories,
       {"np", "pp", "clause", "noun:sing", "verb:ind:past:fin", "det:def:art", "punct"}},
      {"SFL-Transitivity",
       "ideational-unit",
       kHyphenated,
       {"ideational-unit", "process",        "configuration", "participant",
        "circumstance",    "material",       "ergative",      "intransitive",
        "monotransitive",  "ditransitive",   "for",           "to",
        "mental",          "please-type",    "like-type",     "cognitive-action",
        "cognitive-state", "relational",     "possessive",    "attributive",
        "existential",     "lexical-modal",  "modal",         "verbal",
        "verbal-active",   "verbal-passive", "mental-active", "mental-passive"}},
      {"SFL-Theme",
       "element",
       kHyphenated,
       {"element",
        "sentence",
        "theme",
        "rheme",
        "theme-group",
        "theme-component",
        "textual-theme",
        "interpersonal-theme",
        "topical-theme",
        "fronted-adjunct",
        "fronted-verb",
        "other-textual-theme",
        "other-textual-type",
        "other-interpersonal-type",
        "elided-ideat-theme",
        "unmarked-ideat-theme",
        "complem-ideat-theme",
        "adjunct-ideat-theme",
        "empty-ideat-theme",
        "has-interpersonal-theme",
        "no-interpersonal-theme",
        "has-textual-theme",
        "no-textual-theme"}},
      {"Berry-Theme",
       "element",
       kHyphenated,
       {"element",
        "sentence",
        "theme",
        "rheme",
        "theme-group",
        "theme-component",
        "conj",
        "conjunction",
        "extra-theme",
        "subject-theme",
        "fronted-adjunct",
        "other-textual-theme",
        "elided-ideat-theme",
        "has-subject-theme",
        "empty-subject-theme",
        "fronted-direct-object",
        "fronted-indirect-object",
        "fronted-complement",
        "unknown-element-fronted",
        "has-interpersonal-theme",
        "no-interpersonal-theme",
        "no-textual-theme",
        "has-textual-theme",
        "has-conjunction"}},
      {"Modality",
       "modal-marker",
       kHyphenated,
       {"modal-marker", "verbal-modality", "nonverbal-modality", "modal-auxilliary",
        "adverbial-modality", "adjectival-modality", "lexical-verb", "semi-modal", "intention",
        "ability"}},
      {"Intensifiers",
       "intensifiers",
       kHyphenated,
       {"intensifiers", "scaled", "relative", "comparative", "complete", "high", "medium",
        "partial", "above-expectation", "at-expectation", "below-expectation"}},
      {"AutoError",
       "error",
       kHyphenated,
       {"sing-det-plur-head", "plur-det-sing-head", "subject-finite-agreement"}},
      {"EventSemantics",
       "process",
       kHyphenated,
       {"process", "state", "happening", "event", "irrealis", "realis", "generic-process",
        "predicted-process", "potential-process", "unknown-irrealis-type", "queried-process",
        "completed-process", "ongoing-process"}},
      {"AuthResponsMarkers",
       "authorial-responsibility",
       kHyphenated,
       {"belief", "perception", "verbal", "defining", "agree-other-claim", "distancing"}},
  };
  return schemes;
}

// Has no members of its own. Each test reads its InternalScheme row through GetParam().
class InternalSchemeTest : public ::testing::TestWithParam<InternalScheme> {};

// Checks the round trip twice: once through networkText in memory, and once through writeNetwork
// to a real file. Both must equal the original file's bytes.
TEST_P(InternalSchemeTest, LoadsAndWritesBackByteForByte) {
  // Uses Network::load with an error string rather than openInternal, so a file that fails to
  // parse reports the reader's message. The ASSERT stops the test before a null network is
  // dereferenced.
  const std::string path = internalPath(GetParam().name + ".xml");
  std::string error;
  auto network = Network::load(path, error);
  ASSERT_NE(network, nullptr) << error;
  EXPECT_EQ(networkText(*network), testing::fileBytes(path));

  // The copy is written under a fresh temporary directory with the original file name. Its bytes
  // come from writeNetwork's file output, not from networkText.
  testing::TempDir dir;
  const std::string copy = dir / (GetParam().name + ".xml");
  ASSERT_TRUE(writeNetwork(*network, copy, error)) << error;
  EXPECT_EQ(testing::fileBytes(copy), testing::fileBytes(path));
}

// A scheme passes only if the root has the expected name, every feature matches its pattern and is
// active, every system name is upper-case and hyphenated, every system lists at least two
// features, and reordering keeps the system count.
TEST_P(InternalSchemeTest, IsAWellFormedNetwork) {
  const InternalScheme& scheme = GetParam();
  auto network = openInternal(scheme.name);
  EXPECT_EQ(network->root()->name, scheme.root);
  // std::regex_match must match the whole string. With kHyphenated, "noun-" and "Noun" both fail,
  // while "noun-group" passes.
  const std::regex featureName(scheme.featureName);
  // "TENSE-ASPECT" and "SUBJ-STRENGTH" match; "Tense" and "TENSE-" do not.
  const std::regex systemName("[A-Z][A-Z0-9]*(-[A-Z0-9]+)*");
  // Names are unique: the reader refuses a scheme that defines a name twice.
  for (const Feature* feature : network->features()) {
    EXPECT_TRUE(std::regex_match(feature->name, featureName)) << feature->name;
    EXPECT_TRUE(feature->active) << feature->name;
  }
  for (const System* system : network->systems()) {
    EXPECT_TRUE(std::regex_match(system->name, systemName)) << system->name;
    // A system listing only one feature fails here, whichever scheme it is in.
    EXPECT_GE(system->features.size(), 2u) << system->name;
  }
  // After reorderSystems, systemNames must still hold as many entries as systems() does.
  network->reorderSystems();
  EXPECT_EQ(network->systemNames().size(), network->systems().size());
}

// getFeature gives null for a name the scheme lacks. Each missing name fails separately, with the
// name printed.
TEST_P(InternalSchemeTest, HoldsTheFeaturesItsAnnotatorCodes) {
  auto network = openInternal(GetParam().name);
  for (const std::string& name : GetParam().features) {
    EXPECT_NE(network->getFeature(name), nullptr) << name;
  }
}

// gtest parameter names may hold only letters, digits and underscores, so hyphens are replaced.
// For example, "SFL-Mood" becomes "SFL_Mood", and "Extended-Mood" becomes "Extended_Mood".
INSTANTIATE_TEST_SUITE_P(Resources, InternalSchemeTest, ::testing::ValuesIn(internalSchemes()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// Maps each autocode, with its optional variant, to a file through LayerSpec::internalSchemeFile,
// and requires each mapped file to load. It then requires every .xml file in the folder to be
// reached by some mapping.
TEST(InternalSchemesTest, EveryAutocodeHasItsSchemeFile) {
  // special is std::nullopt for the plain layer. "extended" sends sfl-mood to Extended-Mood.xml
  // but leaves udtagger on UDPIPE.xml. stanford-tagger and treetagger both map to POS.xml.
  struct Case {
    const char* autocode;
    std::optional<std::string> special;
    const char* file;
  };
  const std::vector<Case> cases = {
      {"stanford", std::nullopt, "STNFDParse.xml"},
      {"sfl-mood", std::nullopt, "SFL-Mood.xml"},
      {"sfl-mood", "extended", "Extended-Mood.xml"},
      {"sfl-transitivity", std::nullopt, "SFL-Transitivity.xml"},
      {"halliday-theme", std::nullopt, "SFL-Theme.xml"},
      {"berry-theme", std::nullopt, "Berry-Theme.xml"},
      {"modality", std::nullopt, "Modality.xml"},
      {"intensifiers", std::nullopt, "Intensifiers.xml"},
      {"stanford-tagger", std::nullopt, "POS.xml"},
      {"treetagger", std::nullopt, "POS.xml"},
      {"udtagger", std::nullopt, "UDPIPE.xml"},
      {"udtagger", "extended", "UDPIPE.xml"},
      {"udparse", std::nullopt, "UDParse.xml"},
      {"autoerror", std::nullopt, "AutoError.xml"},
      {"event-semantics", std::nullopt, "EventSemantics.xml"},
      {"authresponsmarkers", std::nullopt, "AuthResponsMarkers.xml"},
  };
  // A set, so a file reached by several autocodes (POS.xml twice, UDPIPE.xml twice) is stored
  // once.
  std::set<std::string> used;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.autocode);
    auto file = LayerSpec::internalSchemeFile(c.autocode, c.special);
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, c.file);
    std::string error;
    // internalSchemeFile already returns the name with ".xml", so this calls internalPath directly
    // rather than openInternal.
    EXPECT_NE(Network::load(internalPath(*file), error), nullptr) << error;
    used.insert(*file);
  }
  // No file in the folder is left without an annotator.
  for (const auto& entry : std::filesystem::directory_iterator(internalPath(""))) {
    // internalPath("") is the folder itself. The extension check is exact, so only files ending in
    // ".xml" are matched against the bare file names in used; other files are skipped.
    if (entry.path().extension() == ".xml") {
      EXPECT_TRUE(used.count(entry.path().filename().string())) << entry.path();
    }
  }
}

// Runs the same checks on POS and UDPIPE, then requires both files to hold the same feature names
// in the same order.
TEST(InternalSchemesTest, TaggerSchemesHoldTheTagStringsAndLeaveRoomForTheExtension) {
  for (const char* name : {"POS", "UDPIPE"}) {
    SCOPED_TRACE(name);
    auto network = openInternal(name);
    // Token layers carry the lemma: the root declares the field, so creating a store does
    // not have to rewrite the scheme.
    ASSERT_EQ(network->root()->realisations.size(), 1u);
    // Constraint compares op and args. "lemma string" has a one-word field name, so the reader's
    // Require_Field joining leaves it unchanged.
    EXPECT_EQ(network->root()->realisations[0], (Constraint{"Require_Field", "lemma string"}));
    // Every item of these tag strings becomes a feature of the token.
    for (const char* tags : {"noun;sing", "aux;indm;sing;3p;pres;fin", "pron;sing;1p;poss;prs",
                             "det;indef;art", "verb;impm;fin", "adj;pos", "adj;cmp", "num;card",
                             "verb;past;partv;pass", "pron;int", "pron;ind"}) {
      // getline splits on ';'. "aux;indm;sing;3p;pres;fin" gives six items, each of which must be
      // a feature. This also reaches names missing from the parameter lists, such as "cmp",
      // "pass", "int" and "ind".
      std::stringstream items(tags);
      for (std::string item; std::getline(items, item, ';');) {
        EXPECT_NE(network->getFeature(item), nullptr) << tags << ": " << item;
      }
    }
    // The extended layers add these systems and features themselves; none may be taken.
    for (const char* taken : {"open-class", "closed-class", "subjective", "unknown-subjectivity",
                              "positive", "negative", "neutral", "weak", "strong"}) {
      // Each of these names must be absent from both tagger schemes.
      EXPECT_EQ(network->getFeature(taken), nullptr) << taken;
    }
    for (const char* taken : {"OPENNESS", "SUBJECTIVITY", "POSITIVITY", "SUBJ-STRENGTH"}) {
      EXPECT_EQ(network->getSystem(taken), nullptr) << taken;
    }
  }
  // getAllFeatureNames returns a vector, so the two files must match in order as well as in
  // content.
  EXPECT_EQ(openInternal("POS")->getAllFeatureNames(),
            openInternal("UDPIPE")->getAllFeatureNames());
}

// The parse layers of both autocodes read the same stored trees.
TEST(InternalSchemesTest, ParseSchemesHoldTheSameCategories) {
  // Same comparison for the two parse schemes: the same names in the same order.
  EXPECT_EQ(openInternal("STNFDParse")->getAllFeatureNames(),
            openInternal("UDParse")->getAllFeatureNames());
}

// Default features as the Mood conversion applies them: a default is taken only when the
// first entry feature of its system is on the node and no other feature of that system is.
std::vector<std::string> withDefaults(const Network& network, std::vector<std::string> features,
                                      const std::vector<std::string>& defaults) {
  std::vector<Feature*> chosen;
  for (const std::string& name : features) chosen.push_back(network.getFeature(name));
  // pathOfFeatList adds the features the chosen ones presuppose. The cases below expect
  // "grammatical-unit" and "finite-clause" for {"clause", "present-clause"}. If it gives no path,
  // value_or leaves the result empty, and then every default is skipped because no entry feature
  // is present.
  auto path = Network::pathOfFeatList(chosen).value_or(std::vector<Feature*>{});
  std::vector<std::string> result = names(path);
  // Searches the growing result. A default pushed earlier therefore counts as taken for a later
  // default in the same system, and as an entry feature for systems it enters, so the order of the
  // defaults list matters.
  auto has = [&](const std::string& name) {
    return std::find(result.begin(), result.end(), name) != result.end();
  };
  for (const std::string& name : defaults) {
    const Feature* feature = network.getFeature(name);
    if (feature == nullptr) {
      ADD_FAILURE() << "no default feature " << name;
      continue;
    }
    const System* system = feature->system;
    // Only the first entry feature is checked, even for a system with several entry features. If
    // that feature is absent, the default is skipped whatever else is on the node.
    if (!has(system->entryFeatures().front()->name)) continue;
    bool taken = false;
    // Scans every feature of the system, the default included, so a default already on the node is
    // not added twice. In the passive case, "active-clause" is skipped because "passive-clause" is
    // present, and "nonmodal-clause" is skipped because "modal-clause" is.
    for (const Feature* other : system->features) taken = taken || has(other->name);
    if (!taken) result.push_back(name);
  }
  // Sorted so that the comparison ignores order; the expected lists are written alphabetically.
  std::sort(result.begin(), result.end());
  return result;
}

TEST(InternalSchemesTest, MoodDefaultsCompleteClausesAndGroups) {
  // "nonfinite-clause" is never added in the finite cases, because the path already holds
  // "finite-clause"; it appears only in the to-infinitive case.
  const std::vector<std::string> clauseDefaults = {"active-clause",
                                                   "nonmodal-clause",
                                                   "nonfinite-clause",
                                                   "not-perfect-aspect",
                                                   "not-progressive-aspect",
                                                   "positive-clause",
                                                   "no-evidential-projection",
                                                   "no-do-insert",
                                                   "no-connector",
                                                   "simple-finite-clause",
                                                   "declarative-clause",
                                                   "unmarked-structure",
                                                   "not-phased-clause"};
  // In the prepositional case only "noninterrogative-prep-group" is added. "nominal-group" is left
  // out there, so some feature of its system is already on that path.
  const std::vector<std::string> groupDefaults = {"nominal-group",
                                                  "common-group",
                                                  "not-predetermined-group",
                                                  "not-determined-group",
                                                  "not-premodified-group",
                                                  "not-qualified-group",
                                                  "noninterrogative-noun-group",
                                                  "noninterrogative-prep-group"};
  // defaults points at one of the two shared lists, so the cases reuse them without copying.
  struct Case {
    const char* what;
    std::vector<std::string> features;
    const std::vector<std::string>* defaults;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"finite present clause",
       {"clause", "present-clause"},
       &clauseDefaults,
       {"active-clause", "clause", "declarative-clause", "finite-clause", "grammatical-unit",
        "no-connector", "no-do-insert", "no-evidential-projection", "nonmodal-clause",
        "not-perfect-aspect", "not-phased-clause", "not-progressive-aspect", "positive-clause",
        "present-clause", "simple-finite-clause", "unmarked-structure"}},
      {"negative passive question with will",
       {"clause", "modal-clause", "future-clause", "passive-clause", "negative-clause",
        "interrogative-clause"},
       &clauseDefaults,
       {"clause", "finite-clause", "future-clause", "grammatical-unit", "interrogative-clause",
        "modal-clause", "negative-clause", "no-connector", "no-do-insert",
        "no-evidential-projection", "not-perfect-aspect", "not-phased-clause",
        "not-progressive-aspect", "passive-clause", "simple-finite-clause", "unmarked-structure"}},
      {"to-infinitive clause",
       {"clause", "infinitive-clause"},
       &clauseDefaults,
       {"active-clause", "clause", "grammatical-unit", "infinitive-clause", "no-connector",
        "no-do-insert", "no-evidential-projection", "nonfinite-clause", "nonmodal-clause",
        "not-perfect-aspect", "not-phased-clause", "not-progressive-aspect", "positive-clause",
        "unmarked-structure"}},
      {"nominal group",
       {"group", "nominal-group", "determined-group", "singular-group"},
       &groupDefaults,
       {"common-group", "determined-group", "grammatical-unit", "group", "nominal-group",
        "noninterrogative-noun-group", "not-predetermined-group", "not-premodified-group",
        "not-qualified-group", "singular-group"}},
      {"pronominal group",
       {"group", "nominal-group", "pronominal-group"},
       &groupDefaults,
       {"grammatical-unit", "group", "nominal-group", "noninterrogative-noun-group",
        "not-determined-group", "not-predetermined-group", "not-premodified-group",
        "not-qualified-group", "pronominal-group"}},
      {"prepositional group",
       {"group", "prep-group"},
       &groupDefaults,
       {"grammatical-unit", "group", "noninterrogative-prep-group", "prep-group"}},
  };
  // Both Mood schemes must give identical completions for every case.
  for (const char* scheme : {"SFL-Mood", "Extended-Mood"}) {
    auto network = openInternal(scheme);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(scheme) + ": " + c.what);
      EXPECT_EQ(withDefaults(*network, c.features, *c.defaults), c.expected);
    }
  }
}

// For each Mood scheme: the finite tenses must satisfy subsumesFeat against "finite-clause" and
// the nonfinite forms must not; TENSE-ASPECT must hold exactly the names the conversion builds;
// and "word" must declare the lemma field.
TEST(InternalSchemesTest, MoodTensesSitUnderFiniteClause) {
  for (const char* scheme : {"SFL-Mood", "Extended-Mood"}) {
    SCOPED_TRACE(scheme);
    auto network = openInternal(scheme);
    for (const char* tense : {"present-clause", "past-clause", "future-clause", "true-modal-clause",
                              "imperative-clause"}) {
      const Feature* feature = network->getFeature(tense);
      ASSERT_NE(feature, nullptr) << tense;
      EXPECT_TRUE(feature->subsumesFeat(*network->getFeature("finite-clause"))) << tense;
    }
    for (const char* nonfinite :
         {"infinitive-clause", "present-participle-clause", "past-participle-clause"}) {
      EXPECT_FALSE(
          network->getFeature(nonfinite)->subsumesFeat(*network->getFeature("finite-clause")))
          << nonfinite;
    }
    // The tense-aspect feature is built from the primary tense and the two aspects; every
    // name the conversion can build is in the TENSE-ASPECT system.
    const System* tenseAspect = network->getSystem("TENSE-ASPECT");
    ASSERT_NE(tenseAspect, nullptr);
    std::set<std::string> built;
    // Four tenses times four forms gives 16 names, for example "simple-modal" and
    // "past-progressive-perfect". Comparing as sets means TENSE-ASPECT must hold exactly these 16
    // names, in any order.
    for (std::string tense : {"present", "past", "future", "modal"}) {
      built.insert("simple-" + tense);
      built.insert(tense + "-progressive");
      built.insert(tense + "-perfect");
      built.insert(tense + "-progressive-perfect");
    }
    const auto inSystem = names(tenseAspect->features);
    EXPECT_EQ(std::set<std::string>(inSystem.begin(), inSystem.end()), built);
    // The lemma field of word segments is declared on "word".
    const Feature* word = network->getFeature("word");
    ASSERT_EQ(word->realisations.size(), 1u);
    EXPECT_EQ(word->realisations[0], (Constraint{"Require_Field", "lemma string"}));
  }
}

// Every feature name of SFL-Mood must exist in Extended-Mood, in a system of the same name, and
// Extended-Mood must have strictly more features.
TEST(InternalSchemesTest, ExtendedMoodRefinesTheSimpleMoodScheme) {
  auto simple = openInternal("SFL-Mood");
  auto extended = openInternal("Extended-Mood");
  for (const Feature* feature : simple->features()) {
    const Feature* same = extended->getFeature(feature->name);
    ASSERT_NE(same, nullptr) << feature->name;
    // The root feature has no system, so this check skips it.
    if (feature->system != nullptr) {
      EXPECT_EQ(same->system->name, feature->system->name);
    }
  }
  EXPECT_GT(extended->features().size(), simple->features().size());
}

// Event semantics passes the realis tense-aspect names of the Mood trees on as features.
TEST(InternalSchemesTest, EventSemanticsHoldsTheRealisTenses) {
  // Of the 16 TENSE-ASPECT names, the 4 containing "future" and the 4 containing "modal" are
  // skipped. The 8 left are the present and past forms, and each must exist in EventSemantics and
  // satisfy subsumesFeat against "realis".
  auto mood = openInternal("SFL-Mood");
  auto events = openInternal("EventSemantics");
  int realis = 0;
  for (const Feature* tense : mood->getSystem("TENSE-ASPECT")->features) {
    if (tense->name.find("future") != std::string::npos) continue;
    if (tense->name.find("modal") != std::string::npos) continue;
    ++realis;
    const Feature* feature = events->getFeature(tense->name);
    ASSERT_NE(feature, nullptr) << tense->name;
    EXPECT_TRUE(feature->subsumesFeat(*events->getFeature("realis"))) << tense->name;
  }
  // Guards the count itself: if a tense name were added to or dropped from the Mood scheme, this
  // would no longer be 8.
  EXPECT_EQ(realis, 8);
}

// Both theme converters read one theme lexicon and take each subtype's super type from
// their own scheme: the subtypes and their super types must agree.
TEST(InternalSchemesTest, ThemeSchemesGiveLexiconSubtypesTheSameSuperTypes) {
  // Compares super features by name in both schemes. "continuative" has no expected super, so only
  // its presence is checked.
  auto halliday = openInternal("SFL-Theme");
  auto berry = openInternal("Berry-Theme");
  struct Case {
    const char* subtype;
    const char* super;
  };
  const std::vector<Case> cases = {
      {"appositive", "elaborating"},    {"additive", "extending"}, {"adversative", "extending"},
      {"temporal", "enhancing"},        {"causal", "enhancing"},   {"probability", "mood-adjunct"},
      {"admissive", "comment-adjunct"}, {"continuative", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtype);
    for (const Network* network : {halliday.get(), berry.get()}) {
      const Feature* feature = network->getFeature(c.subtype);
      ASSERT_NE(feature, nullptr);
      if (c.super != nullptr) {
        EXPECT_EQ(feature->superFeature()->name, c.super);
      }
    }
  }
  std::vector<std::string> subtypes;
  // Each named system must exist in both schemes and list the same features in the same order.
  for (const char* system : {"ELABORATING-TYPE", "EXTENDING-TYPE", "ENHANCING-TYPE",
                             "MOOD-ADJUNCT-TYPE", "COMMENT-ADJUNCT-TYPE"}) {
    const System* h = halliday->getSystem(system);
    const System* b = berry->getSystem(system);
    ASSERT_NE(h, nullptr) << system;
    ASSERT_NE(b, nullptr) << system;
    EXPECT_EQ(names(h->features), names(b->features)) << system;
  }
}

// The modality annotator adds a semantic type's super feature before the type itself.
TEST(InternalSchemesTest, ModalityTypesHaveSuperFeatures) {
  // Each semantic type sits two levels below the root: its super feature's super feature must be
  // "modal-marker". "possibility", "obligation" and "permission" are checked here beyond the
  // parameter list.
  auto network = openInternal("Modality");
  for (const char* type : {"intention", "ability", "possibility", "obligation", "permission"}) {
    const Feature* feature = network->getFeature(type);
    ASSERT_NE(feature, nullptr) << type;
    const Feature* super = feature->superFeature();
    ASSERT_NE(super, nullptr) << type;
    EXPECT_EQ(super->superFeature()->name, "modal-marker") << type;
  }
}

}  // namespace
}  // namespace lemvara
