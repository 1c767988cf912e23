// The Theme conversion after Berry on internal Mood trees made from hand-written parse
// files: the Theme runs up to and including the Subject, fronted elements are extra
// themes, connectors and conjunctive adjuncts have their own components; and the names
// the "Berry-Theme" scheme must hold.
#include "annotators/berry_theme_converter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "annotators/theme_fixture.h"
#include "core/text.h"

namespace lemvara {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace theme_test;

// The base fixture is given the scheme name, and the tests use its helpers to convert trees,
// render them and look up features.
class BerryThemeConverterTest : public ThemeFixture<BerryThemeConverter> {
 protected:
  BerryThemeConverterTest() : ThemeFixture("Berry-Theme") {}
};

TEST_F(BerryThemeConverterTest, FrontedCircumstanceIsAnExtraThemeBeforeTheSubject) {
  convert(kInTheMorning);
  // Rendering shows each node as its role and span, with children in parentheses; the Theme group
  // spans from the fronted element to the end of the Subject.
  EXPECT_EQ(rendered(),
            "Root 0-23 (Theme 0-17 (Extra-Theme 0-14 Subject-Theme 15-17) Rheme 18-23)");
  EXPECT_EQ(featuresOf("Theme"),
            group("has-subject-theme", "no-interpersonal-theme", "no-textual-theme"));
  EXPECT_EQ(featuresOf("Extra-Theme"), component("extra-theme"));
  EXPECT_EQ(featuresOf("Subject-Theme"), component("subject-theme"));
  EXPECT_EQ(featuresOf("Rheme"), (Strings{"element", "rheme"}));
  EXPECT_EQ(featuresOf("Root"), kSentence);
  // New Theme and Rheme nodes take the next ids after the largest Mood id, Theme first.
  EXPECT_EQ(find("Theme")->id, maxId_ + 1);
  EXPECT_EQ(find("Rheme")->id, maxId_ + 2);
}

TEST_F(BerryThemeConverterTest, SubjectAloneIsTheTheme) {
  convert(kHeLeft);
  EXPECT_EQ(rendered(), "Root 0-8 (Theme 0-2 (Subject-Theme 0-2) Rheme 3-8)");
  EXPECT_EQ(featuresOf("Theme"),
            group("has-subject-theme", "no-interpersonal-theme", "no-textual-theme"));
}

TEST_F(BerryThemeConverterTest, VerbBeforeTheSubjectEndsTheWalkWithNothingCollected) {
  convert(kDidYouSeeIt);
  // The clause stays, as a sentence without Theme group or Rheme, with its whole span.
  EXPECT_EQ(rendered(), "Root 0-15");
  EXPECT_EQ(featuresOf("Root"), kSentence);
  // Without a Subject the walk ends at the verb all the same.
  convert(kPutItOnTheTable);
  EXPECT_EQ(rendered(), "Root 0-20");
}

TEST_F(BerryThemeConverterTest, ConnectorThenConjunctiveAdjunctThenSubject) {
  convert(kAndThenHeLeft);
  // Each element before the Subject gets its own component inside the Theme, in text order.
  EXPECT_EQ(rendered(),
            "Root 0-17 (Theme 0-11 (Conj 0-3 Conjunction 4-8 Subject-Theme 9-11) Rheme 12-17)");
  EXPECT_EQ(featuresOf("Conj"), component("conj", {"other-textual-theme"}));
  EXPECT_EQ(featuresOf("Conjunction"),
            component("conjunction", {"fronted-adjunct", "enhancing", "temporal"}));
  // The conjunctive adjunct, coming after the connector, sets the textual type.
  EXPECT_EQ(featuresOf("Theme"),
            group("has-subject-theme", "no-interpersonal-theme", "has-conjunction"));
}

TEST_F(BerryThemeConverterTest, ClauseInitialWordsByTheirType) {
  struct Case {
    const char* word;
    const char* category;
    const char* role;
    const char* componentRole;  // "" when the word is no component
    Strings componentFeatures;
    const char* textual;
  };
  const std::vector<Case> cases = {
      {"However", "adv", "advmod", "Conjunction",
       component("conjunction", {"fronted-adjunct", "extending", "adversative"}),
       "has-conjunction"},
      // The continuative's super type is the textual component, which both textual roles
      // lie under.
      {"Well", "adv", "advmod", "Conjunction",
       component("conjunction", {"fronted-adjunct", "textual-component", "continuative"}),
       "has-conjunction"},
      {"Oh", "intj", "discourse", "Conjunction",
       component("conjunction", {"fronted-adjunct", "textual-component", "continuative"}),
       "has-conjunction"},
      {"Consequently", "adv", "advmod", "Conjunction",
       component("conjunction", {"other-textual-type"}), "has-conjunction"},
      // Comment adjuncts play no part: a fronted adjunct like any other.
      {"Frankly", "adv", "advmod", "Extra-Theme", component("extra-theme"), "no-textual-theme"},
      {"Yesterday", "adv", "advmod", "Extra-Theme", component("extra-theme"), "no-textual-theme"},
      {"Hey", "intj", "discourse", "", {}, "no-textual-theme"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    convert(frontedWord(c.word, c.category, c.role));
    // frontedWord text puts a comma and a space after the word, so "he" lies at n+2 to n+4 and the
    // Rheme at n+5 to n+10. For "However" (n = 7) that gives he 9-11, Rheme 12-17 and Root 0-17.
    const std::int64_t n = static_cast<std::int64_t>(std::string(c.word).size());
    const std::string he = std::to_string(n + 2) + "-" + std::to_string(n + 4);
    const std::string rheme = std::to_string(n + 5) + "-" + std::to_string(n + 10);
    const std::string top = "Root 0-" + std::to_string(n + 10);
    // An empty componentRole marks a word that is left out: the Theme then covers the Subject
    // alone.
    if (*c.componentRole == '\0') {
      EXPECT_EQ(rendered(),
                top + " (Theme " + he + " (Subject-Theme " + he + ") Rheme " + rheme + ")");
    } else {
      EXPECT_EQ(rendered(), top + " (Theme 0-" + std::to_string(n + 4) + " (" + c.componentRole +
                                " 0-" + std::to_string(n) + " Subject-Theme " + he + ") Rheme " +
                                rheme + ")");
      EXPECT_EQ(featuresOf(c.componentRole), c.componentFeatures);
    }
    EXPECT_EQ(featuresOf("Theme"), group("has-subject-theme", "no-interpersonal-theme", c.textual));
  }
}

TEST_F(BerryThemeConverterTest, LastFrontedElementTypesAThemeWithoutSubject) {
  // Here comes the bus.  The walk ends at the verb: the fronted element is the whole
  // Theme, typed by its role, and the Subject after the verb makes it interpersonal.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"advmod", "fronted-adjunct"},       {"obj", "fronted-direct-object"},
      {"iobj", "fronted-indirect-object"}, {"acomp", "fronted-complement"},
      {"Complem", "fronted-complement"},
  };
  for (const auto& [role, ideational] : cases) {
    SCOPED_TRACE(role);
    convert(frontedBeforeVerb(role));
    // The Theme ends at the fronted element (0-4); no Rheme node is made, and the Theme's feature
    // follows the element's role.
    EXPECT_EQ(rendered(), "Root 0-19 (Theme 0-4 (Extra-Theme 0-4))");
    EXPECT_EQ(featuresOf("Theme"),
              group(ideational, "has-interpersonal-theme", "no-textual-theme"));
  }
  // Before the Subject, a fronted object is an extra theme and the Subject decides.
  convert(kThisIKnow);
  // A fronted object before the Subject becomes an Extra-Theme, and the Subject's feature types
  // the group.
  EXPECT_EQ(rendered(), "Root 0-12 (Theme 0-6 (Extra-Theme 0-4 Subject-Theme 5-6) Rheme 7-12)");
  EXPECT_EQ(featuresOf("Theme"),
            group("has-subject-theme", "no-interpersonal-theme", "no-textual-theme"));
}

TEST_F(BerryThemeConverterTest, ExpletiveIsAnEmptySubjectTheme) {
  convert(kThereIsACat);
  EXPECT_EQ(rendered(), "Root 0-15 (Theme 0-5 (Subject-Theme 0-5) Rheme 6-15)");
  EXPECT_EQ(featuresOf("Theme"),
            group("empty-subject-theme", "no-interpersonal-theme", "no-textual-theme"));
}

TEST_F(BerryThemeConverterTest, ConjunctClauseWithoutSubjectHasAnElidedTheme) {
  convert(kStoppedAndStarted);
  // Each conjunct gets its own Theme and Rheme. The second has no Subject, so its Theme holds only
  // the connector.
  EXPECT_EQ(rendered(),
            "Root 0-30 (1 0-10 (Theme 0-2 (Subject-Theme 0-2) Rheme 3-10) "
            "2 11-29 (Theme 11-14 (Conj 11-14) Rheme 15-29))");
  Tree* second = find("2");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->children.front()->features,
            group("elided-ideat-theme", "no-interpersonal-theme", "has-textual-theme"));
}

TEST_F(BerryThemeConverterTest, CoordinatorsAreNotLifted) {
  // The coordinator beside the second conjunct stays outside it and leaves the output
  // with the rest of the Mood analysis.
  convert({"He came and he saw.",
           "12 | 0 | 19 | UNKN | 0 | root\n"
           "9 | 0 | 7 | clause | 12 | conj\n"
           "8 | 0 | 2 | NP | 9 | nsubj\n"
           "1 | 0 | 2 | pron:nom:masc:sing:3:prs | 8 | head\n"
           "2 | 3 | 7 | verb:ind:past:fin | 9 | head\n"
           "3 | 8 | 11 | cconj | 12 | cc\n"
           "11 | 12 | 18 | clause | 12 | conj\n"
           "10 | 12 | 14 | NP | 11 | nsubj\n"
           "4 | 12 | 14 | pron:nom:masc:sing:3:prs | 10 | head\n"
           "5 | 15 | 18 | verb:ind:past:fin | 11 | head\n"
           "6 | 18 | 19 | punct | 12 | punct\n",
           {{0, "he"}, {3, "come"}, {8, "and"}, {12, "he"}, {15, "see"}}});
  // The coordinator at 8-11 is absent from the output, and each conjunct clause is rendered under
  // the role Conj.
  EXPECT_EQ(rendered(),
            "Root 0-19 (Conj 0-7 (Theme 0-2 (Subject-Theme 0-2) Rheme 3-7) "
            "Conj 12-18 (Theme 12-14 (Subject-Theme 12-14) Rheme 15-18))");
}

TEST_F(BerryThemeConverterTest, TextualWordingsKeepTheirCommas) {
  const std::string text = "However, however";
  text_ = std::make_shared<const std::u32string>(toU32(text));
  // Set up directly with 0 as the largest id, because only textualType is called here.
  converter_.setup("english", text_, 0);
  converter_.setScheme(*scheme_);
  Tree withComma(1, 0, 8, "advp");
  withComma.addChild(std::make_unique<Tree>(2, 0, 7, "adv"));
  Tree plain(3, 9, 16, "adv");
  // The 0-8 node covers "However," with its comma and has no textual type; the bare 9-16 "however"
  // is adversative.
  EXPECT_FALSE(converter_.textualType(withComma).has_value());
  EXPECT_EQ(converter_.textualType(plain).value_or(""), "adversative");
}

TEST_F(BerryThemeConverterTest, SubtypesTheSchemeLacksAreLogged) {
  convert(kHeLeft);
  // Converting logs each lexicon subtype the scheme does not define, and only those.
  EXPECT_THAT(log(), HasSubstr("FEAT not defined: unlisted-subtype"));
  EXPECT_THAT(log(), Not(HasSubstr("FEAT not defined: adversative")));
  // superType is null for a name the scheme lacks and otherwise names the parent feature.
  EXPECT_EQ(converter_.superType("unlisted-subtype"), nullptr);
  EXPECT_EQ(*converter_.superType("continuative"), "textual-component");
}

TEST_F(BerryThemeConverterTest, MissingLexiconFailsTheConversion) {
  // Removing the lexicon file makes convertTree throw std::runtime_error, so the setup steps are
  // written out here.
  std::filesystem::remove(dir_ / (lexiconFolder() + "ThemeDict.txt"));
  std::vector<std::unique_ptr<Tree>> mood = moodTrees(kHeLeft);
  converter_.setup("english", text_, largestId(mood));
  converter_.setScheme(*scheme_);
  EXPECT_THROW(converter_.convertTree(std::move(mood.front())), std::runtime_error);
}

// ---- The scheme

TEST(BerryThemeSchemeNames, EveryNameTheConverterGivesIsDefined) {
  // Checks the fixed role and feature names the converter writes against the Berry-Theme scheme.
  expectFixedNamesDefined<BerryThemeConverter>("Berry-Theme");
}

TEST(BerryThemeSchemeNames, LexiconSubtypesAndTheirSuperTypesAreDefined) {
  std::unique_ptr<Network> scheme = Network::open(internalScheme("Berry-Theme"));
  ASSERT_NO_FATAL_FAILURE(expectLexiconSubtypesUnder(*scheme, "textual-component"));
  // Every textual type can stand under either textual role without contradicting it.
  const Feature* textual = scheme->getFeature("textual-component");
  ASSERT_NE(textual, nullptr);
  // Both textual roles must hold textual-component under subsumesFeat.
  for (const char* role : {"conj", "conjunction"}) {
    EXPECT_TRUE(scheme->getFeature(role)->subsumesFeat(*textual)) << role;
  }
  for (const char* type :
       {"continuative", "adversative", "other-textual-type", "other-textual-theme"}) {
    const Feature* feature = scheme->getFeature(type);
    ASSERT_NE(feature, nullptr) << type;
    EXPECT_TRUE(feature->subsumesFeat(*textual)) << type;
    EXPECT_FALSE(feature->subsumesFeat(*scheme->getFeature("conj"))) << type;
    EXPECT_FALSE(feature->subsumesFeat(*scheme->getFeature("conjunction"))) << type;
  }
}

TEST(BerryThemeSchemeNames, TheApplicationsLexiconUsesDefinedSubtypes) {
  const std::vector<std::string> subtypes = shippedLexiconSubtypes();
  // The test is skipped when the shipped lexicon holds no subtypes.
  if (subtypes.empty()) GTEST_SKIP() << "no theme lexicon in the resources yet";
  expectDefined("Berry-Theme", subtypes);
}

TEST_F(BerryThemeConverterTest, ConvertedSentencesCarryOnlyDefinedNames) {
  // Converts every fixture sentence plus these extra fronted cases and checks that each name
  // written appears in the scheme.
  expectOnlyDefinedNames(everySentenceAnd({frontedWord("Well", "adv", "advmod"),
                                            frontedWord("Consequently", "adv", "advmod"),
                                            frontedBeforeVerb("obj"),
                                            frontedBeforeVerb("iobj"),
                                            frontedBeforeVerb("acomp")}));
}

}  // namespace
}  // namespace lemvara
