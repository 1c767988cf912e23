// The Theme conversion after Halliday on internal Mood trees made from hand-written parse
// files: the walk over each finite clause, the Theme group and the Rheme it builds, the
// passes that clean the Mood analysis out of the output, the lexicon and adverb lists,
// and the names the scheme must hold.
#include "annotators/theme_converter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <tuple>

#include "annotators/theme_fixture.h"
#include "core/text.h"

namespace lemvara {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace theme_test;

class ThemeConverterTest : public ThemeFixture<ThemeConverter> {
 protected:
  ThemeConverterTest() : ThemeFixture("SFL-Theme") {}
};

// For "He left." the Theme covers only "He" (0-2), and the Rheme runs from "left" to the end of
// the sentence, stop included (3-8). The ids below show that the Topical node is the subject group
// from the parse under its own id 4, while the Theme and the Rheme are new nodes numbered after
// the largest id of the input.
TEST_F(ThemeConverterTest, SubjectIsTheUnmarkedTopicalTheme) {
  convert(kHeLeft);
  EXPECT_EQ(rendered(), "Root 0-8 (Theme 0-2 (Topical 0-2) Rheme 3-8)");
  EXPECT_EQ(featuresOf("Root"), kSentence);
  EXPECT_EQ(featuresOf("Theme"),
            group("unmarked-ideat-theme", "no-interpersonal-theme", "no-textual-theme"));
  EXPECT_EQ(featuresOf("Topical"), component("topical-theme"));
  EXPECT_EQ(featuresOf("Rheme"), kRheme);
  // The subject group keeps its id; the group and the Rheme take the next ids in turn.
  EXPECT_EQ(find("Topical")->id, 4);
  EXPECT_EQ(find("Theme")->id, maxId_ + 1);
  EXPECT_EQ(find("Rheme")->id, maxId_ + 2);
}

// Each converted node flattens to one record, parents before children: Root 5 (parent 0), Theme 6
// (parent 5), Topical 4 (parent 6), Rheme 7 (parent 5). So maxId_ for kHeLeft is 5, and no record
// carries a lemma.
TEST_F(ThemeConverterTest, RecordsAreSixItemsWithTheTreesIds) {
  convert(kHeLeft);
  using Record = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::string,
                            Strings, std::string>;
  std::vector<Record> records;
  for (const SegmentItem& item : treesToSegments(trees_, false)) {
    records.emplace_back(item.sid, item.start, item.end, item.parent, item.role, item.features,
                         item.lemma);
  }
  const Strings theme = group("unmarked-ideat-theme", "no-interpersonal-theme", "no-textual-theme");
  EXPECT_THAT(records, ElementsAre(Record{5, 0, 8, 0, "Root", kSentence, ""},
                                   Record{6, 0, 2, 5, "Theme", theme, ""},
                                   Record{4, 0, 2, 6, "Topical", component("topical-theme"), ""},
                                   Record{7, 3, 8, 5, "Rheme", kRheme, ""}));
}

// Theme 0-23 runs from "However" to "morning". The Textual component 0-7 leaves out the comma at
// 7-8. The fronted obl prepositional group 10 becomes the Topical, and the Rheme starts at the
// subject "he" (24).
TEST_F(ThemeConverterTest, TextualAdjunctThenFrontedCircumstance) {
  // However, in the morning he left.  "however" is a conjunctive adjunct of the lexicon.
  convert({"However, in the morning he left.",
           "12 | 0 | 32 | clause | 0 | root\n"
           "1 | 0 | 7 | adv | 12 | advmod\n"
           "2 | 7 | 8 | punct | 12 | punct\n"
           "10 | 9 | 23 | PP | 12 | obl\n"
           "3 | 9 | 11 | adp | 10 | head\n"
           "9 | 12 | 23 | NP | 10 | PrepComp\n"
           "4 | 12 | 15 | det:def:art | 9 | det\n"
           "5 | 16 | 23 | noun:sing | 9 | head\n"
           "11 | 24 | 26 | NP | 12 | nsubj\n"
           "6 | 24 | 26 | pron:nom:masc:sing:3:prs | 11 | head\n"
           "7 | 27 | 31 | verb:ind:past:fin | 12 | head\n"
           "8 | 31 | 32 | punct | 12 | punct\n",
           {{0, "however"}, {9, "in"}, {12, "the"}, {16, "morning"}, {24, "he"}, {27, "leave"}}});
  // The prepositional group keeps its whole span once its words are cleaned out.
  EXPECT_EQ(rendered(), "Root 0-32 (Theme 0-23 (Textual 0-7 Topical 9-23) Rheme 24-32)");
  // Because the topical element is an obl group rather than the subject, the ideational type is
  // adjunct-ideat-theme, while "However" adds has-textual-theme.
  EXPECT_EQ(featuresOf("Theme"),
            group("adjunct-ideat-theme", "no-interpersonal-theme", "has-textual-theme"));
  EXPECT_EQ(featuresOf("Textual"),
            component("textual-theme", {"fronted-adjunct", "extending", "adversative"}));
  EXPECT_EQ(featuresOf("Topical"), component("topical-theme"));
}

// In "Did you see it?" the finite "Did" (0-3) comes before the subject "you" (4-7). The Theme
// therefore ends with the subject and holds an Interpersonal component as well as the Topical one.
TEST_F(ThemeConverterTest, FiniteBeforeTheSubjectIsAnInterpersonalTheme) {
  convert(kDidYouSeeIt);
  EXPECT_EQ(rendered(), "Root 0-15 (Theme 0-7 (Interpersonal 0-3 Topical 4-7) Rheme 8-15)");
  EXPECT_EQ(featuresOf("Theme"),
            group("unmarked-ideat-theme", "has-interpersonal-theme", "no-textual-theme"));
  EXPECT_EQ(featuresOf("Interpersonal"), component("interpersonal-theme", {"fronted-verb"}));
}

TEST_F(ThemeConverterTest, ImperativeWithoutSubjectTakesItsPredicator) {
  // The verb of an imperative is its unmarked topical Theme; the object is in the Rheme.
  convert(kPutItOnTheTable);
  // "Put" (0-3) alone is the Theme, so the Rheme starts at the next child, 4, and runs to 20.
  EXPECT_EQ(rendered(), "Root 0-20 (Theme 0-3 (Topical 0-3) Rheme 4-20)");
  EXPECT_EQ(featuresOf("Theme"),
            group("unmarked-ideat-theme", "no-interpersonal-theme", "no-textual-theme"));
  EXPECT_EQ(featuresOf("Topical"), component("topical-theme"));

  // Save money and go home.  Each conjunct is an imperative: after the coordinator the
  // Theme goes on to the verb, and nothing is ellipted.
  convert({"Save money and go home.",
           "10 | 0 | 23 | UNKN | 0 | root\n"
           "8 | 0 | 10 | clause | 10 | conj1\n"
           "1 | 0 | 4 | verb:imp:fin | 8 | head\n"
           "2 | 5 | 10 | noun:sing | 8 | obj\n"
           "3 | 11 | 14 | cconj | 10 | head\n"
           "9 | 15 | 22 | clause | 10 | conj2\n"
           "4 | 15 | 17 | verb:imp:fin | 9 | head\n"
           "5 | 18 | 22 | adv | 9 | advmod\n"
           "6 | 22 | 23 | punct | 10 | punct\n",
           {{0, "save"}, {5, "money"}, {11, "and"}, {15, "go"}, {18, "home"}, {22, "."}}});
  // The conj1 and conj2 clauses come out under the roles "1" and "2". The second spans 11-22
  // although its Mood clause began at 15: the coordinator "and" (11-14) has moved into it as its
  // Textual component. The stop at 22-23 stays outside both clauses, under Root.
  EXPECT_EQ(rendered(),
            "Root 0-23 (1 0-10 (Theme 0-4 (Topical 0-4) Rheme 5-10) "
            "2 11-22 (Theme 11-17 (Textual 11-14 Topical 15-17) Rheme 18-22))");
  // There are now two Theme groups, so the second is reached through its clause, and the null and
  // empty checks keep a failed conversion from crashing the test.
  Tree* second = find("2");
  ASSERT_NE(second, nullptr);
  ASSERT_FALSE(second->children.empty());
  EXPECT_EQ(second->children.front()->features,
            group("unmarked-ideat-theme", "no-interpersonal-theme", "has-textual-theme"));
  // The span 15-17 picks the Topical of the second conjunct ("go") out of the two Topical nodes in
  // the tree.
  EXPECT_EQ(featuresOf("Topical", 15, 17), component("topical-theme"));

  // Don't go.  The auxiliary before the Predicator is an interpersonal Theme.
  convert({"Don't go.",
           "5 | 0 | 9 | clause | 0 | root\n"
           "1 | 0 | 2 | verb:imp:fin | 5 | aux\n"
           "2 | 2 | 5 | part | 5 | advmod\n"
           "3 | 6 | 8 | verb:inf | 5 | head\n"
           "4 | 8 | 9 | punct | 5 | punct\n",
           {{0, "do"}, {2, "not"}, {6, "go"}, {8, "."}}});
  // The negating particle "n't" (2-5) lies inside the Theme span 0-8 but forms no component. The
  // Rheme is only the stop, 8-9.
  EXPECT_EQ(rendered(), "Root 0-9 (Theme 0-8 (Interpersonal 0-2 Topical 6-8) Rheme 8-9)");
  EXPECT_EQ(featuresOf("Theme"),
            group("unmarked-ideat-theme", "has-interpersonal-theme", "no-textual-theme"));
  EXPECT_EQ(featuresOf("Interpersonal"), component("interpersonal-theme", {"fronted-verb"}));
}

// The single verb is both the whole clause and its Theme. With no child after the Topical, no
// Rheme node is made at all, rather than an empty one.
TEST_F(ThemeConverterTest, TopicalThemeAsLastChildLeavesNoRheme) {
  convert({"Come",
           "2 | 0 | 4 | clause | 0 | root\n"
           "1 | 0 | 4 | verb:imp:fin | 2 | head\n",
           {{0, "come"}}});
  // The Theme spans the whole sentence, 0-4, and is the clause's only child.
  EXPECT_EQ(rendered(), "Root 0-4 (Theme 0-4 (Topical 0-4))");
  EXPECT_EQ(featuresOf("Theme"),
            group("unmarked-ideat-theme", "no-interpersonal-theme", "no-textual-theme"));
  EXPECT_EQ(find("Rheme"), nullptr);
}

TEST_F(ThemeConverterTest, FrontedWhElementIsTheUnmarkedTheme) {
  // What did you see?  Which one did you get?  Where did you go?  The WH-element is the
  // Theme of the question, and unmarked, whether it is an object or an adjunct.
  const std::vector<std::tuple<Sentence, const char*>> cases = {
      {{"What did you see?",
        "7 | 0 | 17 | clause | 0 | root\n"
        "1 | 0 | 4 | pron:int | 7 | obj\n"
        "2 | 5 | 8 | verb:ind:past:fin | 7 | aux\n"
        "6 | 9 | 12 | NP | 7 | nsubj\n"
        "3 | 9 | 12 | pron:nom:2:prs | 6 | head\n"
        "4 | 13 | 16 | verb:inf | 7 | head\n"
        "5 | 16 | 17 | punct | 7 | punct\n",
        {{0, "what"}, {5, "do"}, {9, "you"}, {13, "see"}, {16, "?"}}},
       "Root 0-17 (Theme 0-4 (Topical 0-4) Rheme 5-17)"},
      {{"Which one did you get?",
        "9 | 0 | 22 | clause | 0 | root\n"
        "7 | 0 | 9 | NP | 9 | obj\n"
        "1 | 0 | 5 | det:int | 7 | det\n"
        "2 | 6 | 9 | noun:sing | 7 | head\n"
        "3 | 10 | 13 | verb:ind:past:fin | 9 | aux\n"
        "8 | 14 | 17 | NP | 9 | nsubj\n"
        "4 | 14 | 17 | pron:nom:2:prs | 8 | head\n"
        "5 | 18 | 21 | verb:inf | 9 | head\n"
        "6 | 21 | 22 | punct | 9 | punct\n",
        {{0, "which"}, {6, "one"}, {10, "do"}, {14, "you"}, {18, "get"}, {21, "?"}}},
       "Root 0-22 (Theme 0-9 (Topical 0-9) Rheme 10-22)"},
      {{"Where did you go?",
        "7 | 0 | 17 | clause | 0 | root\n"
        "1 | 0 | 5 | adv:int | 7 | advmod\n"
        "2 | 6 | 9 | verb:ind:past:fin | 7 | aux\n"
        "6 | 10 | 13 | NP | 7 | nsubj\n"
        "3 | 10 | 13 | pron:nom:2:prs | 6 | head\n"
        "4 | 14 | 16 | verb:inf | 7 | head\n"
        "5 | 16 | 17 | punct | 7 | punct\n",
        {{0, "where"}, {6, "do"}, {10, "you"}, {14, "go"}, {16, "?"}}},
       "Root 0-17 (Theme 0-5 (Topical 0-5) Rheme 6-17)"},
  };
  // SCOPED_TRACE tags any failure with the sentence text, so the failing one of the three cases
  // can be told apart.
  for (const auto& [sentence, expected] : cases) {
    SCOPED_TRACE(sentence.text);
    convert(sentence);
    // In each question the Rheme begins at the auxiliary "did", right after the WH-element.
    EXPECT_EQ(rendered(), expected);
    EXPECT_EQ(featuresOf("Theme"),
              group("unmarked-ideat-theme", "no-interpersonal-theme", "no-textual-theme"));
    EXPECT_EQ(featuresOf("Topical"), component("topical-theme"));
  }
}

// The relative clause 8 is finite, so it gets a Theme and Rheme of its own during the walk. The
// checks below show that this analysis does not reach the output.
TEST_F(ThemeConverterTest, RelativeClauseInsideAComponentLeavesTheOutput) {
  // The man who came left.
  convert({"The man who came left.",
           "10 | 0 | 22 | clause | 0 | root\n"
           "9 | 0 | 16 | NP | 10 | nsubj\n"
           "1 | 0 | 3 | det:def:art | 9 | det\n"
           "2 | 4 | 7 | noun:sing | 9 | head\n"
           "8 | 8 | 16 | clause | 9 | acl:relcl\n"
           "7 | 8 | 11 | NP | 8 | nsubj\n"
           "3 | 8 | 11 | pron:rel | 7 | head\n"
           "4 | 12 | 16 | verb:ind:past:fin | 8 | head\n"
           "5 | 17 | 21 | verb:ind:past:fin | 10 | head\n"
           "6 | 21 | 22 | punct | 10 | punct\n",
           {{0, "the"}, {4, "man"}, {8, "who"}, {12, "come"}, {17, "leave"}}});
  // The relative clause was a finite clause with a Theme of its own; it goes with its
  // Theme and Rheme, and the subject group keeps the span it had.
  EXPECT_EQ(rendered(), "Root 0-22 (Theme 0-16 (Topical 0-16) Rheme 17-22)");
  // Id 9 is the subject NP of the parse, which shows that the whole group, relative clause and
  // all, became the Topical component.
  EXPECT_EQ(find("Topical")->id, 9);
}

TEST_F(ThemeConverterTest, ClauseInitialAdjunctsByTheirType) {
  // Each case fronts one word before "he left" and states the component the word should become and
  // the three features expected on the Theme group.
  struct Case {
    const char* word;
    const char* category;
    const char* role;
    const char* componentRole;  // "" when the word is no component
    Strings componentFeatures;
    const char* ideational;
    const char* interpersonal;
    const char* textual;
  };
  const std::vector<Case> cases = {
      {"However", "adv", "advmod", "Textual",
       component("textual-theme", {"fronted-adjunct", "extending", "adversative"}),
       "unmarked-ideat-theme", "no-interpersonal-theme", "has-textual-theme"},
      // The super type of a continuative is the metafunction itself: named once.
      {"Well", "adv", "advmod", "Textual",
       component("textual-theme", {"fronted-adjunct", "continuative"}), "unmarked-ideat-theme",
       "no-interpersonal-theme", "has-textual-theme"},
      // A discourse marker is typed like an adjunct.
      {"Oh", "intj", "discourse", "Textual",
       component("textual-theme", {"fronted-adjunct", "continuative"}), "unmarked-ideat-theme",
       "no-interpersonal-theme", "has-textual-theme"},
      {"Consequently", "adv", "advmod", "Textual",
       component("textual-theme", {"other-textual-type"}), "unmarked-ideat-theme",
       "no-interpersonal-theme", "has-textual-theme"},
      // A subtype the scheme lacks has no super type.
      {"Somehow", "adv", "advmod", "Textual", component("textual-theme", {"unlisted-subtype"}),
       "unmarked-ideat-theme", "no-interpersonal-theme", "has-textual-theme"},
      {"Frankly", "adv", "advmod", "Interpersonal",
       component("interpersonal-theme", {"fronted-adjunct", "comment-adjunct", "admissive"}),
       "unmarked-ideat-theme", "has-interpersonal-theme", "no-textual-theme"},
      {"Probably", "adv", "advmod", "Interpersonal",
       component("interpersonal-theme", {"fronted-adjunct", "mood-adjunct", "probability"}),
       "unmarked-ideat-theme", "has-interpersonal-theme", "no-textual-theme"},
      {"Possibly", "adv", "advmod", "Interpersonal",
       component("interpersonal-theme", {"other-interpersonal-type"}), "unmarked-ideat-theme",
       "has-interpersonal-theme", "no-textual-theme"},
      // An adjunct of neither kind is the topical Theme.
      {"Yesterday", "adv", "advmod", "Topical", component("topical-theme"), "adjunct-ideat-theme",
       "no-interpersonal-theme", "no-textual-theme"},
      // A discourse marker of neither kind is passed over.
      {"Hey",
       "intj",
       "discourse",
       "",
       {},
       "unmarked-ideat-theme",
       "no-interpersonal-theme",
       "no-textual-theme"},
  };
  // For each word, the expected rendering is built from its length, since every span after the
  // word shifts with it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    convert(frontedWord(c.word, c.category, c.role));
    // For example, "However" gives n = 7. The word is then 0-7, the subject "he" is 9-11 (n+2 to
    // n+4), and the sentence ends at 17 (n+10), with the Rheme from 12 (n+5) to the end.
    const std::int64_t n = static_cast<std::int64_t>(std::string(c.word).size());
    const std::string he = std::to_string(n + 2) + "-" + std::to_string(n + 4);
    const std::string end = std::to_string(n + 10);
    const std::string word = "0-" + std::to_string(n);
    std::string expected;
    // A topical adjunct ends the Theme at once. The Rheme then starts at the comma right after the
    // word (offset n), not at the subject.
    if (std::string(c.componentRole) == "Topical") {
      // The Rheme begins with the child after the Theme: the comma.
      expected = "Root 0-" + end + " (Theme " + word + " (Topical " + word + ") Rheme " +
                 std::to_string(n) + "-" + end + ")";
    } else if (std::string(c.componentRole).empty()) {
      // A word that is passed over forms no component. The Theme then holds only the subject, and
      // the word stays outside both the Theme and the Rheme.
      expected = "Root 0-" + end + " (Theme " + he + " (Topical " + he + ") Rheme " +
                 std::to_string(n + 5) + "-" + end + ")";
    } else {
      // A textual or interpersonal word opens the Theme at 0, and the subject closes it at n+4 as
      // the Topical component.
      expected = "Root 0-" + end + " (Theme 0-" + std::to_string(n + 4) + " (" + c.componentRole +
                 " " + word + " Topical " + he + ") Rheme " + std::to_string(n + 5) + "-" + end +
                 ")";
    }
    EXPECT_EQ(rendered(), expected);
    // componentRole is "" for a passed-over word, which has no component whose features could be
    // checked.
    if (*c.componentRole != '\0') {
      EXPECT_EQ(featuresOf(c.componentRole, 0, n), c.componentFeatures);
    }
    EXPECT_EQ(featuresOf("Theme"), group(c.ideational, c.interpersonal, c.textual));
  }
}

// Only the role of the fronted word changes between cases. The spans stay the same, and the role
// alone selects adjunct-ideat-theme or complem-ideat-theme.
TEST_F(ThemeConverterTest, FrontedElementsByTheirRole) {
  // Here comes the bus.  The first word's role decides the ideational type.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"advmod", "adjunct-ideat-theme"},  {"obj", "complem-ideat-theme"},
      {"iobj", "complem-ideat-theme"},    {"acomp", "complem-ideat-theme"},
      {"Complem", "complem-ideat-theme"},
  };
  for (const auto& [role, ideational] : cases) {
    SCOPED_TRACE(role);
    convert(frontedBeforeVerb(role));
    // The fronted element (0-4) is the Topical component, and the Rheme takes the rest of the
    // 19-character sentence from 5.
    EXPECT_EQ(rendered(), "Root 0-19 (Theme 0-4 (Topical 0-4) Rheme 5-19)");
    EXPECT_EQ(featuresOf("Theme"), group(ideational, "no-interpersonal-theme", "no-textual-theme"));
  }
  // A fronted object before its subject is a complement Theme, and the subject after it falls into
  // the Rheme (5-12).
  convert(kThisIKnow);
  EXPECT_EQ(rendered(), "Root 0-12 (Theme 0-4 (Topical 0-4) Rheme 5-12)");
  EXPECT_EQ(featuresOf("Theme"),
            group("complem-ideat-theme", "no-interpersonal-theme", "no-textual-theme"));
}

// The expletive "There" (0-5) still forms the Topical component, but the group is typed
// empty-ideat-theme instead of unmarked.
TEST_F(ThemeConverterTest, ExpletiveSubjectGivesAnEmptyTheme) {
  convert(kThereIsACat);
  EXPECT_EQ(rendered(), "Root 0-15 (Theme 0-5 (Topical 0-5) Rheme 6-15)");
  EXPECT_EQ(featuresOf("Theme"),
            group("empty-ideat-theme", "no-interpersonal-theme", "no-textual-theme"));
}

// Two textual components come before the subject, each with its own type: "And" (0-3) and "then"
// (4-8).
TEST_F(ThemeConverterTest, ConnectorsAreTextualThemes) {
  convert(kAndThenHeLeft);
  EXPECT_EQ(rendered(),
            "Root 0-17 (Theme 0-11 (Textual 0-3 Textual 4-8 Topical 9-11) Rheme 12-17)");
  // Since the coordinator has no lexicon entry, it carries other-textual-theme only, without
  // fronted-adjunct or a super type.
  EXPECT_EQ(featuresOf("Textual", 0, 3), component("textual-theme", {"other-textual-theme"}));
  EXPECT_EQ(featuresOf("Textual", 4, 8),
            component("textual-theme", {"fronted-adjunct", "enhancing", "temporal"}));
  EXPECT_EQ(featuresOf("Theme"),
            group("unmarked-ideat-theme", "no-interpersonal-theme", "has-textual-theme"));

  // Because he left.  A subordinating conjunction is a connector of its clause.
  convert({"Because he left.",
           "6 | 0 | 16 | clause | 0 | root\n"
           "1 | 0 | 7 | sconj | 6 | mark\n"
           "5 | 8 | 10 | NP | 6 | nsubj\n"
           "2 | 8 | 10 | pron:nom:masc:sing:3:prs | 5 | head\n"
           "3 | 11 | 15 | verb:ind:past:fin | 6 | head\n"
           "4 | 15 | 16 | punct | 6 | punct\n",
           {{0, "because"}, {8, "he"}, {11, "leave"}}});
  // The mark "Because" (0-7) becomes a Textual component, and the subject "he" closes the Theme at
  // 10.
  EXPECT_EQ(rendered(), "Root 0-16 (Theme 0-10 (Textual 0-7 Topical 8-10) Rheme 11-16)");
  EXPECT_EQ(featuresOf("Textual"), component("textual-theme", {"other-textual-theme"}));
}

// The second conjunct has no subject, so only its Textual "and" (11-14) forms its Theme, and the
// Rheme starts at the verb (15).
TEST_F(ThemeConverterTest, ConjunctClauseWithoutSubjectHasAnElidedTheme) {
  convert(kStoppedAndStarted);
  // The coordinated clauses each become a sentence; the complex above them too, and the
  // final stop, a word of the Mood analysis, leaves the output.
  EXPECT_EQ(rendered(),
            "Root 0-30 (1 0-10 (Theme 0-2 (Topical 0-2) Rheme 3-10) "
            "2 11-29 (Theme 11-14 (Textual 11-14) Rheme 15-29))");
  // The Root and each conjunct clause carry the same kSentence features.
  EXPECT_EQ(featuresOf("Root"), kSentence);
  EXPECT_EQ(featuresOf("2"), kSentence);
  Tree* second = find("2");
  ASSERT_NE(second, nullptr);
  // The missing subject makes the ideational type elided-ideat-theme, and the coordinator still
  // counts as has-textual-theme.
  EXPECT_EQ(second->children.front()->features,
            group("elided-ideat-theme", "no-interpersonal-theme", "has-textual-theme"));
  EXPECT_EQ(featuresOf("Textual"), component("textual-theme", {"other-textual-theme"}));
}

// This parse attaches the coordinator to the complex, beside the conjuncts, rather than inside the
// second clause.
TEST_F(ThemeConverterTest, CoordinatorBesideAConjunctClauseMovesIntoIt) {
  // He came and he saw, parsed with the coordinator beside the second conjunct.
  const Sentence sentence{"He came and he saw.",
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
                          {{0, "he"}, {3, "come"}, {8, "and"}, {12, "he"}, {15, "see"}}};
  std::vector<std::unique_ptr<Tree>> mood = moodTrees(sentence);
  // This checks the input first: before conversion, the coordinator is still the second child of
  // the complex, with role "Cc".
  ASSERT_EQ(mood.front()->children[1]->role, "Cc") << "the Mood analysis leaves it unresolved";
  convert(sentence);
  // After conversion, the second Conj spans 8-18 and starts at "and", which is now its Textual
  // component.
  EXPECT_EQ(rendered(),
            "Root 0-19 (Conj 0-7 (Theme 0-2 (Topical 0-2) Rheme 3-7) "
            "Conj 8-18 (Theme 8-14 (Textual 8-11 Topical 12-14) Rheme 15-18))");
  // Both conjuncts share the role "Conj", so the span picks the second.
  Tree* second = find("Conj", 8, 18);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->children.front()->features,
            group("unmarked-ideat-theme", "no-interpersonal-theme", "has-textual-theme"));
}

// The wrapper (id 50, role "Text") above the Mood root has one feature and one child. The
// converted tree therefore gives way to that child, and convertTree returns the Root with id 5 and
// no parent.
TEST_F(ThemeConverterTest, TopWithOneFeatureAndOneChildGivesWayToTheChild) {
  std::vector<std::unique_ptr<Tree>> mood = moodTrees(kHeLeft);
  auto wrapper = std::make_unique<Tree>(50, 0, 8, "text", std::string("Text"));
  wrapper->features = {"text"};
  wrapper->addChild(std::move(mood.front()));
  converter_.setup("english", text_, 50);
  converter_.setScheme(*scheme_);
  std::unique_ptr<Tree> top = converter_.convertTree(std::move(wrapper));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->id, 5);
  EXPECT_EQ(top->parent, nullptr);
  EXPECT_EQ(render(*top), "Root 0-8 (Theme 0-2 (Topical 0-2) Rheme 3-8)");
  // The largest id given to setup is 50, so the first new node, the Theme, gets 51.
  EXPECT_EQ(top->children.front()->id, 51) << "new ids follow the largest id given to setup";

  // With two features the top stays.
  mood = moodTrees(kHeLeft);
  wrapper = std::make_unique<Tree>(50, 0, 8, "text", std::string("Text"));
  // With a second feature the wrapper is kept and returned as the top, and the converted sentence
  // stays below it.
  wrapper->features = {"text", "unit"};
  wrapper->addChild(std::move(mood.front()));
  // setScheme is not called again here, and the scheme set before still serves after the second
  // setup.
  converter_.setup("english", text_, 50);
  top = converter_.convertTree(std::move(wrapper));
  EXPECT_EQ(top->id, 50);
  EXPECT_EQ(render(*top), "Text 0-8 (Root 0-8 (Theme 0-2 (Topical 0-2) Rheme 3-8))");
}

TEST_F(ThemeConverterTest, AdjunctTypesFromTheLexiconAndTheAdverbLists) {
  const std::string text =
      "However, on  the\nother hand, consequently possibly frankly, to be honest probably";
  // This replaces the fixture's text. The lookups below then read the wordings of these nodes from
  // this string.
  text_ = std::make_shared<const std::u32string>(toU32(text));
  converter_.setup("english", text_, 0);
  converter_.setScheme(*scheme_);
  // The lambda builds a node over the first place where part occurs in the text. Offsets from find
  // on this ASCII string equal the indexes into the UTF-32 text. Adverb nodes get the adverb
  // features and category "adv", and a group gets an "adp" child over its first two characters.
  auto span = [&](const std::string& part, bool adverb, bool group = false) {
    const std::int64_t start = static_cast<std::int64_t>(text.find(part));
    auto node = std::make_unique<Tree>(1, start, start + static_cast<std::int64_t>(part.size()),
                                       adverb ? "adv" : "x");
    if (adverb) node->features = {"grammatical-unit", "word", "adverb"};
    if (group) node->addChild(std::make_unique<Tree>(2, start, start + 2, "adp"));
    return node;
  };
  struct Case {
    std::string part;
    bool adverb;
    bool group;
    const char* textual;
    const char* interpersonal;
  };
  // The two "consequently" cases cover the same span, so only the adverb features decide whether
  // the adverb list applies.
  const std::vector<Case> cases = {
      {"However,", true, false, "adversative", ""},              // commas out of textual wordings
      {"on  the\nother hand,", false, true, "adversative", ""},  // white space collapsed
      {"consequently", true, false, "other-textual-type", ""},
      {"consequently", false, false, "", ""},  // not an adverb: the list does not apply
      {"possibly", true, false, "", "other-interpersonal-type"},
      {"frankly", true, false, "", "admissive"},
      {"frankly,", true, false, "", ""},  // comment wordings keep their commas
      {"to be honest", false, true, "", "admissive"},
      {"probably", true, false, "", "probability"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part + (c.adverb ? " (adverb)" : ""));
    auto node = span(c.part, c.adverb, c.group);
    // value_or("") turns "no type" into an empty string, so each expectation can state the missing
    // case as "".
    EXPECT_EQ(converter_.textualType(*node).value_or(""), c.textual);
    EXPECT_EQ(converter_.interpersonalType(*node).value_or(""), c.interpersonal);
  }
  // superType returns a pointer and nullptr for a subtype with no entry, so the pointer is checked
  // before it is dereferenced.
  ASSERT_NE(converter_.superType("adversative"), nullptr);
  EXPECT_EQ(*converter_.superType("adversative"), "extending");
  // The super type of a continuative is the textual component itself.
  EXPECT_EQ(*converter_.superType("continuative"), "textual-theme");
  EXPECT_EQ(*converter_.superType("probability"), "mood-adjunct");
  EXPECT_EQ(converter_.superType("unlisted-subtype"), nullptr);
  EXPECT_THAT(log(), Not(HasSubstr("FEAT not defined"))) << "the Theme converter is silent";
  // The lexicon subtypes must come back in exactly this order and without repeats.
  EXPECT_EQ(converter_.lexiconSubtypes(),
            (Strings{"adversative", "temporal", "continuative", "unlisted-subtype", "admissive",
                     "probability"}));
}

TEST_F(ThemeConverterTest, WordListsAreReadOncePerLanguageAndTheLexiconOnce) {
  // The loop counts every occurrence, overlapping ones too, because each search restarts one
  // character after the last hit.
  auto count = [](const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1)) {
      ++n;
    }
    return n;
  };
  convert(kHeLeft);
  convert(kDidYouSeeIt);
  // Two conversions in the same language read the theme lexicon and the connective list only once.
  EXPECT_EQ(count(log(), "Adding THEME DICT: "), 1u);
  EXPECT_EQ(count(log(), "english/ExtendedLexicons/adverb-connective.txt"), 1u);
  // Another language: its own adverb lists (missing here, so only logged); the theme
  // lexicon is the English one and is not read again.
  converter_.setup("french", text_, 100);
  EXPECT_THAT(log(), HasSubstr("Could not load dict: " +
                               (dir_ / "app/Resources/Lexicons/french/ExtendedLexicons/")));
  // Each missing list gives two lines: one for the attempt and one for the failure.
  EXPECT_EQ(count(log(), "french/ExtendedLexicons/adverb-modal.txt"), 2u)
      << "one line for the attempt, one saying it failed";
  EXPECT_EQ(count(log(), "Adding THEME DICT: "), 1u);
  // Going back to English does not read the English lists a second time.
  converter_.setup("english", text_, 100);
  EXPECT_EQ(count(log(), "english/ExtendedLexicons/adverb-connective.txt"), 1u);
}

TEST_F(ThemeConverterTest, MissingLexiconFailsTheConversionUntilItIsThere) {
  // With the lexicon gone, conversion throws a runtime_error instead of going on without types.
  std::filesystem::remove(dir_ / (lexiconFolder() + "ThemeDict.txt"));
  std::vector<std::unique_ptr<Tree>> mood = moodTrees(kHeLeft);
  converter_.setup("english", text_, largestId(mood));
  converter_.setScheme(*scheme_);
  EXPECT_THROW(converter_.convertTree(std::move(mood.front())), std::runtime_error);
  // The lexicon may also stand in the ExtendedLexicons folder.
  testing::writeFile(dir_, lexiconFolder() + "ExtendedLexicons/ThemeDict.txt", kThemeDict);
  convert(frontedWord("However", "adv", "advmod"));
  EXPECT_EQ(featuresOf("Textual"),
            component("textual-theme", {"fronted-adjunct", "extending", "adversative"}));
}

TEST_F(ThemeConverterTest, MissingAdverbListsOnlyLoseTheirTypes) {
  // Without the connective list, "Consequently" has no textual type. It becomes the topical
  // adjunct Theme, and the conversion still succeeds.
  std::filesystem::remove(dir_ / (lexiconFolder() + "ExtendedLexicons/adverb-connective.txt"));
  convert(frontedWord("Consequently", "adv", "advmod"));
  EXPECT_THAT(log(), HasSubstr("Could not load dict: "));
  EXPECT_EQ(featuresOf("Theme"),
            group("adjunct-ideat-theme", "no-interpersonal-theme", "no-textual-theme"));
}

TEST_F(ThemeConverterTest, ConversionNeedsSetupAndScheme) {
  std::vector<std::unique_ptr<Tree>> mood = moodTrees(kHeLeft);
  // Without setup, convertTree throws a logic_error.
  EXPECT_THROW(converter_.convertTree(std::move(mood.front())), std::logic_error);
  // The first call consumed the tree it was given, so a fresh one is built for the second attempt.
  mood = moodTrees(kHeLeft);
  converter_.setup("english", text_, largestId(mood));
  // After setup but with no scheme set, convertTree still throws a logic_error.
  EXPECT_THROW(converter_.convertTree(std::move(mood.front())), std::logic_error);
}

// ---- The scheme

TEST(ThemeSchemeNames, EveryNameTheConverterGivesIsDefined) {
  // Every fixed role and feature name the converter can give must exist in the SFL-Theme scheme.
  expectFixedNamesDefined<ThemeConverter>("SFL-Theme");
}

TEST(ThemeSchemeNames, LexiconSubtypesAndTheirSuperTypesAreDefined) {
  std::unique_ptr<Network> scheme = Network::open(internalScheme("SFL-Theme"));
  // ASSERT_NO_FATAL_FAILURE ends the test here if the helper failed fatally, so the getFeature
  // calls below are never reached after such a failure.
  ASSERT_NO_FATAL_FAILURE(expectLexiconSubtypesUnder(*scheme, "textual-theme"));
  // The textual types lie below the textual component, the comment types below the
  // interpersonal one.
  EXPECT_TRUE(
      scheme->getFeature("adversative")->subsumesFeat(*scheme->getFeature("textual-theme")));
  // The interpersonal type "admissive" must be subsumed under the interpersonal-theme component.
  EXPECT_TRUE(
      scheme->getFeature("admissive")->subsumesFeat(*scheme->getFeature("interpersonal-theme")));
}

TEST(ThemeSchemeNames, TheApplicationsLexiconUsesDefinedSubtypes) {
  const std::vector<std::string> subtypes = shippedLexiconSubtypes();
  // The test is skipped, not failed, while the resources ship no theme lexicon.
  if (subtypes.empty()) GTEST_SKIP() << "no theme lexicon in the resources yet";
  expectDefined("SFL-Theme", subtypes);
}

TEST_F(ThemeConverterTest, ConvertedSentencesCarryOnlyDefinedNames) {
  // Alongside the standard sentences, this converts the fronted adjunct and object cases, so that
  // their types and super types are checked against the scheme as well.
  expectOnlyDefinedNames(everySentenceAnd({frontedWord("Well", "adv", "advmod"),
                                            frontedWord("Frankly", "adv", "advmod"),
                                            frontedWord("Possibly", "adv", "advmod"),
                                            frontedWord("Consequently", "adv", "advmod"),
                                            frontedBeforeVerb("obj")}));
}

}  // namespace
}  // namespace lemvara
