// Every internal scheme must define each feature name its producer can code: the codings
// store drops the names a layer's scheme lacks, so a missing name loses annotation without
// a word. The names are taken from the producers wherever they can be: the Mood
// annotator's function-to-feature table, default features and tenses; the word features
// that convertUDFeatures gives for the categories the parse file holds for the tagger's
// words; the records the POS annotator makes from the tagger's tag strings; and whole
// sentences put through the parse file writer and the Mood conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "annotators/annotator_fixtures.h"
#include "annotators/mood_annotator.h"
#include "annotators/pos_annotator.h"
#include "core/encoding.h"
#include "core/text.h"
#include "nlp/engine/sentence.h"
#include "nlp/lexicon_manager.h"
#include "nlp/parse_tree_writer.h"
#include "nlp/ud_features.h"
#include "nlp/ud_tagger.h"
#include "scheme/editable_network.h"
#include "scheme/network.h"
#include "store/document.h"
#include "store/layer_spec.h"
#include "store/project_manager.h"
#include "store/tree.h"
#include "support/record_file.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::TempDir;
using testing::writeFile;
using Names = std::set<std::string>;

using testing::fixtures::internalScheme;

std::unique_ptr<Network> openScheme(const std::string& name) {
  return Network::open(internalScheme(name));
}

const std::vector<std::string> kMoodSchemes = {"SFL-Mood", "Extended-Mood"};

// The names of `names` that the scheme does not define.
Names undefinedIn(const Network& scheme, const Names& names) {
  Names missing;
  for (const std::string& name : names) {
    if (scheme.getFeature(name) == nullptr) missing.insert(name);
  }
  return missing;
}

Names namesOf(const std::vector<Feature*>& features) {
  Names out;
  for (const Feature* feature : features) out.insert(feature->name);
  return out;
}

bool pathHolds(const Feature& feature, const std::string& name) {
  return namesOf(feature.simplePath()).count(name) != 0;
}

// ---- The tagger's words

// A word as the tagger gives it: universal tag, feature items in the model's order, lemma.
struct TaggedWord {
  const char* upos;
  const char* feats;
  const char* lemma;
};

std::string describe(const TaggedWord& word) {
  return std::string(word.upos) + " " + word.feats + " " + word.lemma;
}

// The universal tags with the feature values of the English model's classes, and the
// lemmas that the parse category ("quantdet", "md", "ex") or the word conversion (the
// modals "must", "could", "would" and "sha", "not", "to", the punctuation marks, the
// adverb lists) treat apart.
const std::vector<TaggedWord> kWords = {
    {"NOUN", "Number=Sing", "dog"},
    {"NOUN", "Number=Plur", "dog"},
    {"NOUN", "_", "etc"},
    {"NOUN", "Abbr=Yes|Number=Sing", "dept"},
    {"NOUN", "Number=Sing|Typo=Yes", "recieve"},
    {"PROPN", "Number=Sing", "London"},
    {"PROPN", "Number=Plur", "American"},
    {"PROPN", "Number=Sing|Typo=Yes", "Londn"},
    {"PRON", "Case=Nom|Number=Sing|Person=1|PronType=Prs", "I"},
    {"PRON", "Case=Acc|Number=Sing|Person=1|PronType=Prs", "I"},
    {"PRON", "Number=Sing|Person=1|Poss=Yes|PronType=Prs", "my"},
    {"PRON", "Case=Acc|Number=Sing|Person=1|PronType=Prs|Reflex=Yes", "myself"},
    {"PRON", "Case=Nom|Person=2|PronType=Prs", "you"},
    {"PRON", "Case=Acc|Person=2|PronType=Prs", "you"},
    {"PRON", "Person=2|Poss=Yes|PronType=Prs", "your"},
    {"PRON", "Case=Acc|Number=Plur|Person=2|PronType=Prs|Reflex=Yes", "yourself"},
    {"PRON", "Case=Nom|Gender=Masc|Number=Sing|Person=3|PronType=Prs", "he"},
    {"PRON", "Case=Acc|Gender=Masc|Number=Sing|Person=3|PronType=Prs|Reflex=Yes", "himself"},
    {"PRON", "Gender=Masc|Number=Sing|Person=3|Poss=Yes|PronType=Prs", "his"},
    {"PRON", "Case=Acc|Gender=Fem|Number=Sing|Person=3|PronType=Prs", "she"},
    {"PRON", "Gender=Fem|Number=Sing|Person=3|PronType=Prs", "hers"},
    {"PRON", "Case=Nom|Gender=Neut|Number=Sing|Person=3|PronType=Prs", "it"},
    {"PRON", "Gender=Neut|Number=Sing|Person=3|Poss=Yes|PronType=Prs", "its"},
    {"PRON", "Case=Nom|Number=Plur|Person=1|PronType=Prs", "we"},
    {"PRON", "Case=Acc|Number=Plur|Person=3|PronType=Prs|Reflex=Yes", "themselves"},
    {"PRON", "Number=Plur|Person=3|Poss=Yes|PronType=Prs", "their"},
    {"PRON", "Number=Sing|PronType=Dem", "this"},
    {"PRON", "Number=Plur|PronType=Dem", "these"},
    {"PRON", "PronType=Dem", "that"},
    {"PRON", "PronType=Int", "what"},
    {"PRON", "Poss=Yes|PronType=Int", "whose"},
    {"PRON", "PronType=Rel", "which"},
    {"PRON", "Poss=Yes|PronType=Rel", "whose"},
    {"PRON", "Number=Sing", "one"},
    {"PRON", "_", "something"},
    {"PRON", "_", "there"},
    {"DET", "Definite=Def|PronType=Art", "the"},
    {"DET", "Definite=Ind|PronType=Art", "a"},
    {"DET", "Number=Sing|PronType=Dem", "this"},
    {"DET", "Number=Plur|PronType=Dem", "this"},
    {"DET", "PronType=Int", "which"},
    {"DET", "PronType=Rel", "whatever"},
    {"DET", "_", "every"},
    {"DET", "_", "all"},
    {"DET", "_", "either"},
    {"DET", "Abbr=Yes", "ea"},
    {"VERB", "Mood=Ind|Number=Sing|Person=3|Tense=Pres|VerbForm=Fin", "walk"},
    {"VERB", "Mood=Ind|Number=Sing|Person=1|Tense=Pres|VerbForm=Fin", "walk"},
    {"VERB", "Mood=Ind|Tense=Pres|VerbForm=Fin", "walk"},
    {"VERB", "Mood=Ind|Tense=Past|VerbForm=Fin", "walk"},
    {"VERB", "Mood=Ind|Number=Sing|Person=3|Tense=Past|VerbForm=Fin", "walk"},
    {"VERB", "Mood=Ind|Number=Sing|Person=1|Tense=Past|VerbForm=Fin", "walk"},
    {"VERB", "Mood=Ind|Number=Sing|Tense=Past|VerbForm=Fin", "walk"},
    {"VERB", "Mood=Imp|VerbForm=Fin", "walk"},
    {"VERB", "VerbForm=Inf", "walk"},
    {"VERB", "VerbForm=Ger", "walk"},
    {"VERB", "Tense=Pres|VerbForm=Part", "walk"},
    {"VERB", "Tense=Past|VerbForm=Part", "walk"},
    {"VERB", "Tense=Past|VerbForm=Part|Voice=Pass", "take"},
    {"VERB", "Abbr=Yes|VerbForm=Inf", "pls"},
    {"AUX", "Mood=Ind|Number=Sing|Person=3|Tense=Pres|VerbForm=Fin", "be"},
    {"AUX", "Mood=Ind|Number=Sing|Person=1|Tense=Pres|VerbForm=Fin", "be"},
    {"AUX", "Mood=Ind|Number=Sing|Person=3|Tense=Past|VerbForm=Fin", "be"},
    {"AUX", "Mood=Ind|Tense=Past|VerbForm=Fin", "have"},
    {"AUX", "Mood=Ind|Tense=Pres|VerbForm=Fin", "do"},
    {"AUX", "Mood=Imp|VerbForm=Fin", "be"},
    {"AUX", "VerbForm=Inf", "be"},
    {"AUX", "VerbForm=Ger", "be"},
    {"AUX", "Tense=Past|VerbForm=Part", "be"},
    {"AUX", "VerbForm=Fin", "can"},
    {"AUX", "VerbForm=Fin", "will"},
    {"AUX", "VerbForm=Fin", "must"},
    {"AUX", "Mood=Ind|Tense=Past|VerbForm=Fin", "could"},
    {"AUX", "VerbForm=Fin", "would"},
    {"X", "_", "sha"},
    {"ADJ", "Degree=Pos", "big"},
    {"ADJ", "Degree=Cmp", "big"},
    {"ADJ", "Degree=Sup", "big"},
    {"ADJ", "Degree=Pos|NumType=Ord", "first"},
    {"ADJ", "Degree=Pos|Typo=Yes", "bigg"},
    {"ADJ", "_", "such"},
    {"ADJ", "Degree=Pos", "many"},
    {"NUM", "NumType=Card", "three"},
    {"ADV", "_", "quickly"},
    {"ADV", "Degree=Pos", "fast"},
    {"ADV", "Degree=Cmp", "well"},
    {"ADV", "Degree=Sup", "well"},
    {"ADV", "_", "now"},
    {"ADV", "_", "here"},
    {"ADV", "_", "often"},
    {"ADV", "_", "up"},
    {"ADV", "_", "very"},
    {"ADV", "_", "just"},
    {"ADV", "_", "back"},
    {"ADV", "PronType=Int", "where"},
    {"ADV", "PronType=Int", "how"},
    {"ADV", "PronType=Rel", "when"},
    {"ADV", "PronType=Dem", "then"},
    {"ADV", "NumType=Mult", "twice"},
    {"ADV", "Degree=Pos|NumType=Ord", "first"},
    {"ADV", "Abbr=Yes", "approx"},
    {"ADV", "Typo=Yes", "realy"},
    {"ADP", "_", "in"},
    {"ADP", "_", "to"},
    {"ADP", "Abbr=Yes", "w/"},
    {"SCONJ", "_", "because"},
    {"SCONJ", "_", "that"},
    {"CCONJ", "_", "and"},
    {"CCONJ", "Abbr=Yes", "&"},
    {"PART", "_", "not"},
    {"PART", "_", "to"},
    {"PART", "_", "'s"},
    {"INTJ", "_", "oh"},
    {"SYM", "_", "$"},
    {"PUNCT", "_", "."},
    {"PUNCT", "_", ","},
    {"PUNCT", "_", "!"},
    {"PUNCT", "_", "?"},
    {"PUNCT", "_", ":"},
    {"PUNCT", "_", ";"},
    {"PUNCT", "_", "-"},
    {"PUNCT", "_", "("},
    {"PUNCT", "_", "\""},
    {"X", "_", "etc"},
    {"X", "Foreign=Yes", "et"},
};

// Classes the English model also gives, from uneven treebank annotation, whose word
// features are names no Mood scheme defines: a value the word class does not have
// ("Degree=Pos" on a noun, "Number=Sing" on an adjective, a symbol or an unknown word,
// whose values are not suffixed at all), an imperative beside an infinitive (the verb
// rule takes "inf" and leaves "imp"), and "Abbr=Yes" or "Typo=Yes" beside another "Yes"
// value (only the first "yes" is removed). The codings store drops these names; the word
// keeps its other features.
struct Slip {
  TaggedWord word;
  Names strayNames;
};

const std::vector<Slip> kSlips = {
    {{"NOUN", "Degree=Pos", "fine"}, {"pos-noun"}},
    {{"PROPN", "Degree=Pos", "Gold"}, {"pos-noun"}},
    {{"ADJ", "Number=Sing", "own"}, {"singular-adjective"}},
    {{"NUM", "Number=Sing", "dozen"}, {"singular-adjective"}},
    {{"SYM", "Number=Sing", "%"}, {"singular-symbol"}},
    {{"X", "Number=Sing", "ca"}, {"singular"}},
    {{"AUX", "Mood=Imp|VerbForm=Inf", "be"}, {"imp-verb"}},
    {{"NOUN", "Abbr=Yes|Number=Plur|Typo=Yes", "yr"}, {"yes-noun"}},
    {{"PRON", "Number=Plur|Person=1|Poss=Yes|PronType=Prs|Typo=Yes", "our"}, {"yes-pronoun"}},
    {{"AUX", "Abbr=Yes|Mood=Ind|Tense=Pres|Typo=Yes|VerbForm=Fin", "be"}, {"yes-verb"}},
};

// The word's features as the Mood conversion's first pass gives them: the category the
// parse file holds for it, read back with the lemma from the token data.
std::vector<std::string> moodWordFeatures(const TaggedWord& tagged) {
  engine::Word word;
  word.upos = tagged.upos;
  word.feats = tagged.feats;
  word.lemma = tagged.lemma;
  Tree node(1, 0, 1, getSynCat(word), std::string("head"));
  node.lemma = tagged.lemma;
  convertUDFeatures(node);
  return node.features;
}

Names moodWordNames(const TaggedWord& word) {
  std::vector<std::string> features = moodWordFeatures(word);
  return Names(features.begin(), features.end());
}

Names allMoodWordNames() {
  Names all;
  for (const TaggedWord& word : kWords) all.merge(moodWordNames(word));
  return all;
}

// ---- The Mood annotator's own tables

// A Mood annotator over an empty project, with its language data made for `language` and
// its default features open to the tests.
class MoodTables : public MoodAnnotator {
 public:
  explicit MoodTables(ProjectManager& project, const std::string& language = "english")
      : MoodAnnotator(project) {
    setLang(language);
  }
  const std::vector<std::pair<std::string, std::vector<std::string>>>& defaults() const {
    return defaultFeats_;
  }
};

class MoodProject {
 public:
  MoodProject() { fs::create_directories(dir_ / "log"); }
  ProjectManager& project() { return project_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  ProjectManager project_{dir_ / "proj/proj.lv3", dir_ / "app", dir_ / "data", dir_ / "log"};
};

// Group features of the second pass, by phrase category.
const std::map<std::string, std::vector<std::string>> kGroupFeatures = {
    {"np", {"group", "nominal-group"}},
    {"pp", {"group", "prep-group"}},
    {"adjp", {"group", "adjectival-group"}},
    {"advp", {"group", "adverbial-group"}},
};

// The complex feature of a coordination by the category of its first conjunct: the
// phrases the parse file makes, and the words that stand alone as conjuncts and are named
// by their class. Other word conjuncts give their whole category ("propn:sing-complex"),
// which no scheme can hold.
const std::map<std::string, std::string> kComplexFeatures = {
    {"np", "np-complex"},        {"pp", "pp-complex"},         {"adjp", "adjp-complex"},
    {"advp", "advp-complex"},    {"clause", "clause-complex"}, {"unkn", "unkn-complex"},
    {"noun:plur", "np-complex"}, {"adj:pos", "adjp-complex"},  {"adv", "advp-complex"},
};

// ---- Word features

TEST(InternalSchemeWordNames, TheTableCoversEveryUniversalTag) {
  Names tags;
  for (const TaggedWord& word : kWords) tags.insert(word.upos);
  EXPECT_EQ(tags, (Names{"NOUN", "PROPN", "PRON", "DET", "VERB", "AUX", "ADJ", "ADV", "ADP", "NUM",
                         "SCONJ", "CCONJ", "PART", "INTJ", "SYM", "PUNCT", "X"}));
  // The special parse categories are among the words.
  Names categories;
  for (const TaggedWord& word : kWords) {
    engine::Word w;
    w.upos = word.upos;
    w.feats = word.feats;
    w.lemma = word.lemma;
    categories.insert(getSynCat(w));
  }
  for (const char* category : {"quantdet:plur", "quantdet:sing", "md", "ex", "verb:fin", "x",
                               "part", "punct", "noun:sing", "verb:ind:past:fin"}) {
    EXPECT_EQ(categories.count(category), 1u) << category;
  }
}

TEST(InternalSchemeWordNames, TheExtendedSchemeDefinesTheFeaturesOfEveryWord) {
  auto extended = openScheme("Extended-Mood");
  for (const TaggedWord& word : kWords) {
    EXPECT_EQ(undefinedIn(*extended, moodWordNames(word)), Names{})
        << describe(word) << " (" << join(moodWordFeatures(word), " ") << ")";
  }
}

TEST(InternalSchemeWordNames, SpecialWordsGetTheirNames) {
  struct Case {
    TaggedWord word;
    std::vector<std::string> features;
  };
  const std::vector<Case> cases = {
      {{"AUX", "VerbForm=Fin", "must"},
       {"word", "verb", "md-verb", "present-verb", "lexical-verb"}},
      {{"AUX", "VerbForm=Fin", "can"}, {"word", "verb", "modal-verb"}},
      {{"X", "_", "sha"}, {"word", "verb", "modal-verb"}},
      {{"DET", "PronType=Int", "which"},
       {"word", "determiner", "interrgogative-determiner", "interrogative-determiner"}},
      {{"ADV", "PronType=Int", "where"},
       {"word", "adverb", "interrgogative-adverb", "interrogative-adverb"}},
      {{"ADV", "NumType=Mult", "twice"},
       {"word", "adverb", "mult-adverb", "noninterrogative-adverb"}},
      {{"ADV", "Degree=Pos|NumType=Ord", "first"},
       {"word", "adverb", "simple-adverb", "ordinal-adverb", "noninterrogative-adverb"}},
      {{"PRON", "_", "there"}, {"word", "pronoun", "there-pronoun"}},
      {{"DET", "_", "either"},
       {"word", "determiner", "singular-determiner", "quantifying-determiner"}},
      {{"PART", "_", "not"}, {"word", "adverb", "not-adverb"}},
      {{"PART", "_", "to"}, {"word", "preposition"}},
      {{"PUNCT", "_", "?"}, {"punctuation", "question-mark"}},
      {{"PUNCT", "_", "("}, {"punctuation"}},
  };
  auto extended = openScheme("Extended-Mood");
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.word));
    EXPECT_EQ(moodWordFeatures(c.word), c.features);
    for (const std::string& name : c.features) {
      EXPECT_NE(extended->getFeature(name), nullptr) << name;
    }
  }
}

TEST(InternalSchemeWordNames, TreebankSlipsGiveOnlyTheirStrayNames) {
  auto extended = openScheme("Extended-Mood");
  for (const Slip& slip : kSlips) {
    EXPECT_EQ(undefinedIn(*extended, moodWordNames(slip.word)), slip.strayNames)
        << describe(slip.word) << " (" << join(moodWordFeatures(slip.word), " ") << ")";
  }
}

TEST(InternalSchemeWordNames, TheSimpleSchemeDefinesTheWordClassesAndTheNamesTheRulesTest) {
  auto simple = openScheme("SFL-Mood");
  // The word class of every word, and the mark of every named punctuation.
  for (const TaggedWord& word : kWords) {
    const std::vector<std::string> features = moodWordFeatures(word);
    ASSERT_FALSE(features.empty()) << describe(word);
    const std::string& wordClass = features.front() == "word" ? features.at(1) : features.front();
    EXPECT_NE(simple->getFeature(wordClass), nullptr) << describe(word) << ": " << wordClass;
    if (wordClass == "punctuation" && features.size() > 1) {
      EXPECT_NE(simple->getFeature(features[1]), nullptr) << describe(word);
    }
  }
  // The tense pass reads the verb forms, the auxiliary rule the participles, the final
  // punctuation pass the two marks.
  const Names produced = allMoodWordNames();
  Names tested(MoodAnnotator::verbClasses().begin(), MoodAnnotator::verbClasses().end());
  tested.insert({"verb", "question-mark", "period"});
  for (const std::string& name : tested) {
    EXPECT_EQ(produced.count(name), 1u) << name << " comes from no word";
    EXPECT_NE(simple->getFeature(name), nullptr) << name;
  }
  const Feature* verbForm = simple->getFeature("3ps-verb");
  ASSERT_NE(verbForm, nullptr);
  for (const std::string& name : MoodAnnotator::verbClasses()) {
    EXPECT_EQ(simple->getFeature(name)->system, verbForm->system) << name;
  }
}

// The conditions of the function-to-feature table are word features (Thing, Head) or
// features the conversion gives groups and clauses (Conj1). Each one that something gives
// is defined in both Mood schemes.
TEST(InternalSchemeWordNames, ConditionsOfTheFunctionTableAreDefinedWhereTheyArise) {
  MoodProject project;
  MoodTables tables(project.project());
  Names nodeNames = {"clause"};
  for (const auto& [category, features] : kGroupFeatures) {
    nodeNames.insert(features.begin(), features.end());
  }
  Names conditions;
  for (const auto& [role, entries] : tables.currLangDat().functdat) {
    for (const FunctEntry& entry : entries) {
      nodeNames.insert(entry.parentFeature);
      if (!entry.condition.empty()) conditions.insert(entry.condition);
    }
  }
  const Names produced = allMoodWordNames();
  Names arising;
  Names neverGiven;
  for (const std::string& condition : conditions) {
    if (produced.count(condition) || nodeNames.count(condition)) {
      arising.insert(condition);
    } else {
      neverGiven.insert(condition);
    }
  }
  for (const std::string& name : kMoodSchemes) {
    EXPECT_EQ(undefinedIn(*openScheme(name), arising), Names{}) << name;
  }
  // No word conversion gives these: an interrogative pronoun comes out as
  // "interrgogative-pronoun", and a pronoun never gets a "noninterrogative" value. The
  // Thing rows that test them never fire; the schemes do not define them.
  EXPECT_EQ(neverGiven, (Names{"interrogative-pronoun", "noninterrogative-pronoun"}));
  EXPECT_EQ(produced.count("interrgogative-pronoun"), 1u);
}

// ---- Clause and group features

TEST(InternalSchemeMoodNames, ParentGroupAndComplexFeaturesAreDefined) {
  MoodProject project;
  for (const char* language : {"english", "french"}) {
    MoodTables tables(project.project(), language);
    Names names = {"grammatical-unit", "complex", "premodified-group"};
    for (const auto& [role, entries] : tables.currLangDat().functdat) {
      for (const FunctEntry& entry : entries) names.insert(entry.parentFeature);
    }
    for (const auto& [category, features] : kGroupFeatures) {
      names.insert(features.begin(), features.end());
    }
    for (const auto& [category, complex] : kComplexFeatures) names.insert(complex);
    for (const std::string& scheme : kMoodSchemes) {
      EXPECT_EQ(undefinedIn(*openScheme(scheme), names), Names{}) << scheme << " " << language;
    }
  }
  for (const std::string& scheme : kMoodSchemes) {
    SCOPED_TRACE(scheme);
    auto network = openScheme(scheme);
    EXPECT_EQ(network->root()->name, "grammatical-unit");
    // Every complex feature lies below "complex", every group feature below "group".
    for (const auto& [category, complex] : kComplexFeatures) {
      const Feature* feature = network->getFeature(complex);
      EXPECT_TRUE(feature != nullptr && pathHolds(*feature, "complex")) << complex;
    }
    for (const auto& [category, features] : kGroupFeatures) {
      const Feature* feature = network->getFeature(features.back());
      EXPECT_TRUE(feature != nullptr && pathHolds(*feature, "group")) << category;
    }
  }
}

TEST(InternalSchemeMoodNames, TensesSitUnderTheirFiniteness) {
  for (const std::string& scheme : kMoodSchemes) {
    SCOPED_TRACE(scheme);
    auto network = openScheme(scheme);
    std::vector<std::string> finite = MoodAnnotator::firstTenses();
    finite.push_back("imperative-clause");
    for (const std::string& tense : finite) {
      const Feature* feature = network->getFeature(tense);
      ASSERT_NE(feature, nullptr) << tense;
      EXPECT_TRUE(pathHolds(*feature, "finite-clause")) << tense;
    }
    // The participle clauses of the tense pass and the to-infinitive of the TO role.
    for (const char* tense :
         {"present-participle-clause", "past-participle-clause", "infinitive-clause"}) {
      const Feature* feature = network->getFeature(tense);
      ASSERT_NE(feature, nullptr) << tense;
      EXPECT_TRUE(pathHolds(*feature, "nonfinite-clause")) << tense;
      EXPECT_FALSE(pathHolds(*feature, "finite-clause")) << tense;
    }
    // The punctuation pass swaps declarative for interrogative, the finiteness pass
    // nonfinite for finite: each pair is one system's choice.
    for (const auto& [one, other] : std::vector<std::pair<std::string, std::string>>{
             {"declarative-clause", "interrogative-clause"},
             {"finite-clause", "nonfinite-clause"}}) {
      const Feature* a = network->getFeature(one);
      const Feature* b = network->getFeature(other);
      ASSERT_NE(a, nullptr) << one;
      ASSERT_NE(b, nullptr) << other;
      EXPECT_EQ(a->system, b->system) << one << " " << other;
    }
  }
}

// The tense-aspect feature is the primary tense's second-to-last part with the aspects,
// or "simple-" and the tense; all sixteen names form the TENSE-ASPECT system, entered from
// the primary tenses.
TEST(InternalSchemeMoodNames, TenseAspectNamesFormTheirSystem) {
  Names tenses;
  Names built;
  for (const std::string& primary : MoodAnnotator::firstTenses()) {
    const std::vector<std::string> parts = split(primary, "-");
    ASSERT_GE(parts.size(), 2u) << primary;
    const std::string tense = parts[parts.size() - 2];
    tenses.insert(tense);
    built.insert({"simple-" + tense, tense + "-progressive", tense + "-perfect",
                  tense + "-progressive-perfect"});
  }
  EXPECT_EQ(tenses, (Names{"present", "past", "future", "modal"}));
  EXPECT_EQ(built.size(), 16u);
  for (const std::string& scheme : kMoodSchemes) {
    SCOPED_TRACE(scheme);
    auto network = openScheme(scheme);
    const System* system = network->getSystem("TENSE-ASPECT");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(namesOf(system->features), built);
    const std::vector<std::string>& firstTenses = MoodAnnotator::firstTenses();
    EXPECT_EQ(namesOf(system->entryFeatures()), Names(firstTenses.begin(), firstTenses.end()));
  }
}

// A default applies when its system's first entry feature is on the node and no feature
// of the system is. That entry feature must be one the node can carry when the defaults
// are applied: the rank, a feature on its path, an earlier default or a feature on its
// path, or a feature of an earlier default's system (a node that did not take the default
// carries one of them instead: "finite-clause" for "simple-finite-clause", "prep-group"
// for "noninterrogative-prep-group"). No two defaults of a rank share a system, or the
// second could never apply.
TEST(InternalSchemeMoodNames, DefaultsEnterTheirSystemsFromTheRankOrAnEarlierDefault) {
  MoodProject project;
  MoodTables tables(project.project());
  ASSERT_EQ(tables.defaults().size(), 2u);
  for (const std::string& scheme : kMoodSchemes) {
    auto network = openScheme(scheme);
    for (const auto& [rank, defaults] : tables.defaults()) {
      SCOPED_TRACE(scheme + " " + rank);
      const Feature* rankFeature = network->getFeature(rank);
      ASSERT_NE(rankFeature, nullptr);
      Names reachable = namesOf(rankFeature->simplePath());
      std::set<const System*> systems;
      for (const std::string& name : defaults) {
        const Feature* feature = network->getFeature(name);
        ASSERT_NE(feature, nullptr) << name;
        ASSERT_NE(feature->system, nullptr) << name;
        const Feature* entry = feature->system->entryFeatures().front();
        EXPECT_EQ(reachable.count(entry->name), 1u) << name << " is entered from " << entry->name;
        EXPECT_TRUE(systems.insert(feature->system).second)
            << name << " shares " << feature->system->name << " with an earlier default";
        reachable.merge(namesOf(feature->simplePath()));
        reachable.merge(namesOf(feature->system->features));
      }
    }
  }
}

// ---- Whole sentences through the parse file and the Mood conversion

struct DepWord {
  const char* form;
  const char* lemma;
  const char* upos;
  const char* feats;
  int head;
  const char* deprel;
};

struct DepSentence {
  std::vector<DepWord> words;
  // Names the converted trees must carry somewhere, under both schemes and under the
  // extended one only.
  Names inBoth;
  Names inExtended;
};

const std::vector<DepSentence> kSentences = {
    // Coordinated proper names (the first a phrase of its own), a modal read as a verb.
    {{{"John", "John", "PROPN", "Number=Sing", 6, "nsubj"},
      {"Smith", "Smith", "PROPN", "Number=Sing", 1, "flat"},
      {"and", "and", "CCONJ", "_", 4, "cc"},
      {"Mary", "Mary", "PROPN", "Number=Sing", 1, "conj"},
      {"must", "must", "AUX", "VerbForm=Fin", 6, "aux"},
      {"leave", "leave", "VERB", "VerbForm=Inf", 0, "root"},
      {".", ".", "PUNCT", "_", 6, "punct"}},
     {"unkn-complex", "np-complex", "true-modal-clause", "simple-modal", "declarative-clause"},
     {"md-verb", "proper-noun"}},
    // A question with do-insertion, a wh-determiner and coordinated adverbs.
    {{{"Which", "which", "DET", "PronType=Int", 2, "det"},
      {"book", "book", "NOUN", "Number=Sing", 5, "obj"},
      {"did", "do", "AUX", "Mood=Ind|Tense=Past|VerbForm=Fin", 5, "aux"},
      {"you", "you", "PRON", "Case=Nom|Person=2|PronType=Prs", 5, "nsubj"},
      {"read", "read", "VERB", "VerbForm=Inf", 0, "root"},
      {"quickly", "quickly", "ADV", "_", 5, "advmod"},
      {"and", "and", "CCONJ", "_", 8, "cc"},
      {"carefully", "carefully", "ADV", "_", 6, "conj"},
      {"?", "?", "PUNCT", "_", 5, "punct"}},
     {"advp-complex", "do-insert", "interrogative-clause", "simple-past", "determined-group"},
     {"interrgogative-determiner", "2p-pronoun"}},
    // Coordinated nominal groups as the Subject of a progressive passive.
    {{{"The", "the", "DET", "Definite=Def|PronType=Art", 2, "det"},
      {"cats", "cat", "NOUN", "Number=Plur", 8, "nsubj:pass"},
      {"and", "and", "CCONJ", "_", 5, "cc"},
      {"the", "the", "DET", "Definite=Def|PronType=Art", 5, "det"},
      {"dogs", "dog", "NOUN", "Number=Plur", 2, "conj"},
      {"were", "be", "AUX", "Mood=Ind|Tense=Past|VerbForm=Fin", 8, "aux"},
      {"being", "be", "AUX", "VerbForm=Ger", 8, "aux:pass"},
      {"washed", "wash", "VERB", "Tense=Past|VerbForm=Part|Voice=Pass", 0, "root"},
      {".", ".", "PUNCT", "_", 8, "punct"}},
     {"np-complex", "past-progressive", "passive-clause", "plural-group"},
     {}},
    // A to-infinitive with adverbs of place and number.
    {{{"I", "I", "PRON", "Case=Nom|Number=Sing|Person=1|PronType=Prs", 2, "nsubj"},
      {"want", "want", "VERB", "Mood=Ind|Tense=Pres|VerbForm=Fin", 0, "root"},
      {"to", "to", "PART", "_", 4, "mark"},
      {"go", "go", "VERB", "VerbForm=Inf", 2, "xcomp"},
      {"there", "there", "ADV", "PronType=Dem", 4, "advmod"},
      {"twice", "twice", "ADV", "NumType=Mult", 4, "advmod"},
      {".", ".", "PUNCT", "_", 2, "punct"}},
     {"infinitive-clause", "nonfinite-clause", "simple-present", "pronominal-group"},
     {"mult-adverb", "demonstrative-adverb", "place-adverb", "nominative-pronoun"}},
};

TEST(InternalSchemeMoodNames, ConvertedSentencesCarryOnlyDefinedNames) {
  MoodProject project;
  std::string text;
  std::vector<engine::Sentence> sentences;
  std::unordered_map<std::int64_t, std::string> lemmas;
  for (const DepSentence& dep : kSentences) {
    engine::Sentence sentence;
    int id = 0;
    for (const DepWord& w : dep.words) {
      if (!text.empty()) text += " ";
      engine::Word word;
      word.id = ++id;
      word.form = w.form;
      word.lemma = w.lemma;
      word.upos = w.upos;
      word.feats = w.feats;
      word.head = w.head;
      word.deprel = w.deprel;
      word.start = text.size();
      text += w.form;
      word.end = text.size();
      lemmas[static_cast<std::int64_t>(word.start)] = w.lemma;
      sentence.words.push_back(word);
    }
    sentences.push_back(std::move(sentence));
  }
  ParseTreeWriter writer;
  std::string lines;
  for (const engine::Sentence& sentence : sentences) lines += writer.sentenceLines(sentence);
  const std::string parseFile = writeFile(project.dir(), "UDParse.dat", lines);
  auto documentText = std::make_shared<const std::u32string>(toU32(text));

  for (const std::string& scheme : kMoodSchemes) {
    SCOPED_TRACE(scheme);
    auto network = openScheme(scheme);
    std::vector<std::unique_ptr<Tree>> trees = readParseTrees(parseFile);
    ASSERT_EQ(trees.size(), kSentences.size());
    MoodAnnotator mood(project.project());
    mood.convertTrees(trees, "english", documentText, &lemmas, *network);
    for (std::size_t i = 0; i < trees.size(); ++i) {
      Names carried;
      std::function<void(const Tree&)> walk = [&](const Tree& node) {
        carried.insert(node.features.begin(), node.features.end());
        for (const auto& child : node.children) walk(*child);
      };
      walk(*trees[i]);
      EXPECT_EQ(undefinedIn(*network, carried), Names{}) << "sentence " << i;
      Names expected = kSentences[i].inBoth;
      if (scheme == "Extended-Mood")
        expected.insert(kSentences[i].inExtended.begin(), kSentences[i].inExtended.end());
      for (const std::string& name : expected) {
        EXPECT_EQ(carried.count(name), 1u) << "sentence " << i << " lacks " << name;
      }
    }
  }
}

// ---- Part-of-speech layers

std::string layerXml(const std::string& name, const std::string& autocode) {
  return "  <layer version='3'>\n    <name>" + name +
         "</name>\n    <segtype>segment</segtype>\n    <segmentation>None</segmentation>\n"
         "    <autocode>" +
         autocode + "</autocode>\n    <special>None</special>\n    <scheme>" + name +
         ".xml</scheme>\n  </layer>\n";
}

// The marks the part-of-speech layer names, keyed by the token's lemma.
const std::map<std::string, std::string> kPunctuationNames = {{".", "period"},
                                                              {"?", "question-mark"},
                                                              {"!", "exclamation-mark"},
                                                              {",", "comma"},
                                                              {";", "semicolon"},
                                                              {":", "colon"},
                                                              {"-", "hyphen"},
                                                              {"(", "left-parenthesis"},
                                                              {")", "right-parenthesis"},
                                                              {"\"", "double-quote"},
                                                              {"'", "quote"},
                                                              {"$", "dollar-sign"},
                                                              {"#", "hatch"}};

// Every tag string of the table's words (made as the tagger makes them) and every named
// mark goes through the POS annotator for a layer of each tagger scheme; every name of
// the records is defined there.
TEST(InternalSchemeTaggerNames, RecordsOfEveryTagStringAndMarkAreDefined) {
  TempDir dir;
  writeFile(dir, "proj/proj.lv3",
            "<?xml version='1.0' encoding='utf-8'?>\n<project>\n" + layerXml("UD", "udtagger") +
                layerXml("TT", "treetagger") + layerXml("ST", "stanford-tagger") + "</project>");
  writeFile(dir, "proj/Schemes/UD.xml", fileBytes(internalScheme("UDPIPE")));
  writeFile(dir, "proj/Schemes/TT.xml", fileBytes(internalScheme("POS")));
  writeFile(dir, "proj/Schemes/ST.xml", fileBytes(internalScheme("POS")));
  fs::create_directories(dir / "log");
  ProjectManager project{dir / "proj/proj.lv3", dir / "app", dir / "data", dir / "log"};
  LexiconManager lexicons{dir / "app"};
  POSAnnotator annotator{project, lexicons};

  struct Token {
    std::string tag;
    std::string lemma;
  };
  std::vector<Token> tokens;
  for (const TaggedWord& word : kWords) {
    tokens.push_back({UDTagger::tagString(word.upos, word.feats), word.lemma});
  }
  for (const Slip& slip : kSlips) {
    tokens.push_back({UDTagger::tagString(slip.word.upos, slip.word.feats), slip.word.lemma});
  }
  for (const auto& [mark, name] : kPunctuationNames) {
    tokens.push_back({UDTagger::tagString("PUNCT", "_"), mark});
  }

  std::string text;
  std::vector<std::vector<std::uint32_t>> records;
  std::vector<std::string> tags;
  std::vector<std::string> lemmaLines = {"-"};
  auto lineOf = [](std::vector<std::string>& lines, const std::string& entry) {
    auto found = std::find(lines.begin(), lines.end(), entry);
    if (found != lines.end()) return static_cast<std::uint32_t>(found - lines.begin());
    lines.push_back(entry);
    return static_cast<std::uint32_t>(lines.size() - 1);
  };
  for (const Token& token : tokens) {
    if (!text.empty()) text += " ";
    const auto start = static_cast<std::uint32_t>(toU32(text).size());
    text += token.lemma;
    const auto end = static_cast<std::uint32_t>(toU32(text).size());
    records.push_back({start, end, lineOf(tags, token.tag), lineOf(lemmaLines, token.lemma)});
  }
  writeFile(dir, "proj/Corpus/sub/a.txt", text);
  ASSERT_NE(project.incorporateFile("sub", "a.txt"), FileChange::kFailed) << project.lastError();
  ASSERT_TRUE(project.writeMetadata("sub", "a.txt", "english", "utf-8", "Arial", "14"));
  writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok", testing::recordBytes(records));
  writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok.tags", join(tags, "\n"));
  writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok.lemmas", join(lemmaLines, "\n"));
  Document document("sub", "a.txt", project);

  for (const char* layer : {"UD", "TT", "ST"}) {
    SCOPED_TRACE(layer);
    std::optional<LayerSpec> layerRecord = project.getLayer(layer);
    ASSERT_TRUE(layerRecord.has_value());
    std::unique_ptr<EditableNetwork> scheme = project.getEditableNetwork(layer);
    ASSERT_NE(scheme, nullptr) << project.lastError();
    std::optional<SegmentData> data = annotator.getSegments(document, *layerRecord, *scheme);
    ASSERT_TRUE(data) << annotator.error();
    ASSERT_EQ(data->items.size(), tokens.size());
    Names coded;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const Names names(data->items[i].features.begin(), data->items[i].features.end());
      EXPECT_EQ(undefinedIn(*scheme, names), Names{}) << tokens[i].tag << " " << tokens[i].lemma;
      coded.insert(names.begin(), names.end());
    }
    for (const auto& [mark, name] : kPunctuationNames) {
      EXPECT_EQ(coded.count(name), 1u) << mark;
    }
  }
  EXPECT_EQ(fileBytes(dir / "log/LOG.txt").find("UDFEAT NOT DEFINED"), std::string::npos)
      << fileBytes(dir / "log/LOG.txt");
}

}  // namespace
}  // namespace lemvara
