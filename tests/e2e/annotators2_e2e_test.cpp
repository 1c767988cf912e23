// The layers built on the internal Mood analysis through the real build/lemvara over real
// HTTP: Transitivity, Theme after Halliday, Theme after Berry and authorial responsibility,
// made with the layer form ("sendData" aspect "createLayer") on freshly added texts, read
// back with the annotations listing ("getData" aspect "annotations") and searched with the
// query language ("getData" aspect "getSearch"). The expectations follow from the shipped
// English model's parse of each sentence, the conversion rules of each layer and the
// English word lists (the verb lists, ThemeDict.txt); the checks are on the segments those
// determine, not on whole listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "e2e/layer_listing_e2e.h"
#include "support/server_process.h"

namespace lemvara::testing {
namespace {

// One sentence per construction the layers tell apart: process types and voices, verbs
// of several senses, fronted adjuncts of each kind, questions, an existential, an
// imperative, a relative clause, a clause coordination, and stance markers.
const std::string kEnglish =
    "Yesterday she gave him a book. I think that the plan will fail. However, I think the "
    "plan is good. In my view, the council made a mistake. The window was broken by the boy. "
    "There is a problem. The door opened. She said that the plan would fail. I found that the "
    "door was open. I found the key. I found the story. The plan was liked by everyone. The "
    "noise annoyed him. They have a car. She is happy. She blorked the vase. Did you see it? "
    "And then he left. Open the door. The man who left was tall. Never have I seen such a "
    "mess. IN MY OPINION, this is wrong. Frankly, I agree with you. I doubt that it works. We "
    "think so. I was tired, but I stayed.";

bool isWordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// The span of `part` inside the first occurrence of `context` in the text (the whole
// context when `part` is empty), where `part` stands as a word of its own: "he" in
// "And then he left" is not the end of "then".
Span in(std::string_view context, std::string_view part = {}) {
  const Span whole = inText(kEnglish, context);
  if (part.empty()) return whole;
  for (std::size_t at = context.find(part); at != std::string_view::npos;
       at = context.find(part, at + 1)) {
    const std::size_t end = at + part.size();
    const bool openLeft =
        at == 0 || !isWordCharacter(part.front()) || !isWordCharacter(context[at - 1]);
    const bool openRight =
        end == context.size() || !isWordCharacter(part.back()) || !isWordCharacter(context[end]);
    if (openLeft && openRight) return {whole.start + at, whole.start + end};
  }
  ADD_FAILURE() << "no word " << part << " in " << context;
  return {};
}

std::vector<Span> spansOf(const std::vector<const Row*>& rows) {
  std::vector<Span> spans;
  for (const Row* row : rows) spans.push_back(row->span);
  return spans;
}

class Annotators2E2e : public AutomaticLayersE2e {
 protected:
  std::string search(const std::string& query) {
    return run("getData", "projectid=0&aspect=getSearch&query=" + form(query));
  }
};

// ---- Transitivity

// A clause of the Transitivity analysis: features it must and must not carry, and the
// roles of its constituents (the segment of that span whose parent is the clause).
struct ConfigurationCase {
  std::string clause;
  std::vector<std::string> features;
  std::vector<std::string> absent;
  std::vector<std::pair<std::string, std::string>> roles;  // constituent text, role
};

TEST_F(Annotators2E2e, TransitivityLayerGivesEachClauseItsProcessParticipantsAndCircumstances) {
  addText("S", "e.txt", kEnglish);
  createLayer("Trans", "other-type=sfl-transitivity");
  const Listing trans = listing("Trans", true);
  ASSERT_FALSE(trans.rows.empty());

  const std::vector<ConfigurationCase> cases = {
      // give: a "to" ditransitive and a monotransitive sense; the indirect object selects
      // the ditransitive one. The temporal adjunct is a circumstance.
      {"Yesterday she gave him a book.",
       {"configuration", "material", "ditransitive", "to"},
       {"monotransitive", "for", "mental"},
       {{"Yesterday", "Circumstance"},
        {"she", "Actor"},
        {"gave", "Process"},
        {"him", "Recipient"},
        {"a book", "Goal"}}},
      // A mental verb whose object is a clause: that clause is the Phenomenon, and a
      // configuration of its own.
      {"I think that the plan will fail.",
       {"configuration", "mental", "cognitive-state", "mental-active"},
       {"material", "mental-passive"},
       {{"I", "Senser"}, {"think", "Process"}, {"that the plan will fail", "Phenomenon"}}},
      // fail: intransitive and monotransitive senses; without an object, the intransitive.
      {"that the plan will fail",
       {"configuration", "material", "intransitive"},
       {"mental", "monotransitive"},
       {{"the plan", "Actor"}, {"fail", "Process"}}},
      {"However, I think the plan is good.",
       {"configuration", "mental", "cognitive-state"},
       {"material"},
       {{"However", "Circumstance"}, {"I", "Senser"}, {"the plan is good", "Phenomenon"}}},
      // be with a complement: attributive.
      {"the plan is good",
       {"configuration", "relational", "attributive"},
       {"material", "existential"},
       {{"the plan", "Carrier"}, {"is", "Process"}, {"good", "Attribute"}}},
      // make: "for" ditransitive and monotransitive senses; an object without an indirect
      // object selects the monotransitive one.
      {"In my view, the council made a mistake.",
       {"configuration", "material", "monotransitive"},
       {"ditransitive", "for"},
       {{"In my view", "Circumstance"},
        {"the council", "Actor"},
        {"made", "Process"},
        {"a mistake", "Goal"}}},
      // A passive without object: the monotransitive sense of break; the subject is the
      // Goal and the by-adjunct the Actor.
      {"The window was broken by the boy.",
       {"configuration", "material", "monotransitive"},
       {"ergative"},
       {{"The window", "Goal"}, {"broken", "Process"}, {"by the boy", "Actor"}}},
      {"There is a problem.",
       {"configuration", "existential"},
       {"relational", "attributive"},
       {{"is", "Process"}, {"a problem", "Existent"}}},
      // open: ergative and monotransitive; active without object, the ergative, whose
      // subject is the Goal.
      {"The door opened.",
       {"configuration", "material", "ergative"},
       {"monotransitive"},
       {{"The door", "Goal"}, {"opened", "Process"}}},
      {"She said that the plan would fail.",
       {"configuration", "verbal", "verbal-active"},
       {"mental", "material"},
       {{"She", "Sayer"}, {"said", "Process"}, {"that the plan would fail", "Verbiage"}}},
      // find: material and mental senses. A clause object, or a nominal object headed by a
      // report noun, keeps the mental one; any other nominal object the material one.
      {"I found that the door was open.",
       {"configuration", "mental", "cognitive-state", "mental-active"},
       {"material"},
       {{"I", "Senser"}, {"found", "Process"}, {"that the door was open", "Phenomenon"}}},
      {"I found the key.",
       {"configuration", "material", "monotransitive"},
       {"mental"},
       {{"I", "Actor"}, {"found", "Process"}, {"the key", "Goal"}}},
      {"I found the story.",
       {"configuration", "mental", "cognitive-state"},
       {"material"},
       {{"I", "Senser"}, {"found", "Process"}, {"the story", "Phenomenon"}}},
      // like in the passive: the subject is the Phenomenon, the by-adjunct the Senser.
      {"The plan was liked by everyone.",
       {"configuration", "mental", "like-type", "mental-passive"},
       {"mental-active"},
       {{"The plan", "Phenomenon"}, {"liked", "Process"}, {"by everyone", "Senser"}}},
      // annoy, a please-type verb: the subject is the Phenomenon, the object the Senser.
      {"The noise annoyed him.",
       {"configuration", "mental", "please-type", "mental-active"},
       {"like-type"},
       {{"The noise", "Phenomenon"}, {"annoyed", "Process"}, {"him", "Senser"}}},
      {"They have a car.",
       {"configuration", "relational", "possessive"},
       {"material", "attributive"},
       {{"They", "Possessor"}, {"have", "Process"}}},
      {"She is happy.",
       {"configuration", "relational", "attributive"},
       {"material"},
       {{"She", "Carrier"}, {"is", "Process"}, {"happy", "Attribute"}}},
      // A verb in no list is material and monotransitive.
      {"She blorked the vase.",
       {"configuration", "material", "monotransitive"},
       {"mental", "verbal"},
       {{"She", "Actor"}, {"blorked", "Process"}, {"the vase", "Goal"}}},
      {"Did you see it?",
       {"configuration", "mental", "cognitive-state", "mental-active"},
       {"material"},
       {{"you", "Senser"}, {"see", "Process"}, {"it", "Phenomenon"}}},
  };
  for (const ConfigurationCase& c : cases) {
    SCOPED_TRACE(c.clause);
    const Row* clause = trans.only(in(c.clause));
    ASSERT_NE(clause, nullptr);
    EXPECT_EQ(clause->active, "True");
    for (const std::string& feature : c.features) EXPECT_TRUE(clause->has(feature)) << feature;
    for (const std::string& feature : c.absent) EXPECT_FALSE(clause->has(feature)) << feature;
    for (const auto& [text, role] : c.roles) {
      EXPECT_EQ(trans.roleOf(*clause, in(c.clause, text)), role) << text;
    }
  }

  // Sentences are top-level configurations; a clause inside one is a configuration whose
  // role is its function there.
  for (std::string_view sentence :
       {"Yesterday she gave him a book.", "I think that the plan will fail.", "The door opened."}) {
    const Row* clause = trans.only(in(sentence));
    ASSERT_NE(clause, nullptr);
    EXPECT_EQ(clause->parent, "") << *clause;
  }
  // Processes, participants and circumstances carry their kind of unit.
  for (const auto& [context, part, kind] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"she gave him", "gave", "process"},
           {"she gave him", "him", "participant"},
           {"Yesterday she", "Yesterday", "circumstance"},
           {"by the boy", "", "participant"}}) {
    const Row* row = trans.only(in(context, part));
    ASSERT_NE(row, nullptr) << context;
    EXPECT_TRUE(row->has("ideational-unit") && row->has(kind)) << *row;
  }
  // What is no ideational unit leaves the layer: auxiliaries, the existential "there",
  // determiners and punctuation; a participant group keeps no words.
  for (const auto& [context, part] :
       std::vector<std::pair<std::string, std::string>>{{"plan will fail", "will"},
                                                        {"Did you", "Did"},
                                                        {"There is a", "There"},
                                                        {"window was broken", "was"},
                                                        {"gave him a book.", "a"},
                                                        {"gave him a book.", "."}}) {
    EXPECT_TRUE(trans.at(in(context, part)).empty()) << part << " in " << context;
  }
  const Row* book = trans.only(in("a book"));
  ASSERT_NE(book, nullptr);
  EXPECT_TRUE(trans.children(*book).empty()) << *book;
  for (const Row& row : trans.rows) EXPECT_TRUE(row.has("ideational-unit")) << row;
}

// ---- Theme

// A theme component: its text, role and the features that type it.
struct ComponentCase {
  std::string text;
  std::string role;
  std::vector<std::string> features;
};

// A clause of a Theme layer: the types of its Theme group, the group's components in
// order, and the Rheme's text ("" for none).
struct ThemeCase {
  std::string clause;
  std::vector<std::string> groupTypes;
  std::vector<ComponentCase> components;
  std::string rheme;
};

// Checks one clause: a sentence whose children are the Theme group (spanning its
// components) and the Rheme. The group has one ideational, one interpersonal and one
// textual type of `types`, the layer's theme types.
void checkTheme(const Listing& layer, const ThemeCase& c, const std::vector<std::string>& types) {
  SCOPED_TRACE(c.clause);
  const Row* clause = layer.only(in(c.clause));
  ASSERT_NE(clause, nullptr);
  EXPECT_TRUE(clause->has("element") && clause->has("sentence")) << *clause;

  const std::vector<const Row*> groups = layer.childrenWithRole(*clause, "Theme");
  ASSERT_EQ(groups.size(), 1u);
  const Row& group = *groups.front();
  for (const std::string& type : c.groupTypes)
    EXPECT_TRUE(group.has(type)) << group << ": " << type;
  EXPECT_EQ(std::count_if(types.begin(), types.end(),
                          [&group](const std::string& type) { return group.has(type); }),
            3)
      << group;
  EXPECT_TRUE(group.has("theme-group")) << group;
  ASSERT_FALSE(c.components.empty());
  const Span groupSpan{in(c.clause, c.components.front().text).start,
                       in(c.clause, c.components.back().text).end};
  EXPECT_EQ(group.span, groupSpan);

  const std::vector<const Row*> components = layer.children(group);
  ASSERT_EQ(components.size(), c.components.size());
  for (std::size_t i = 0; i < components.size(); ++i) {
    const ComponentCase& expected = c.components[i];
    const Row& component = *components[i];
    EXPECT_EQ(component.span, in(c.clause, expected.text)) << expected.text;
    EXPECT_EQ(component.role, expected.role) << expected.text;
    EXPECT_TRUE(component.has("theme-component")) << component;
    for (const std::string& feature : expected.features) {
      EXPECT_TRUE(component.has(feature)) << component << ": " << feature;
    }
    EXPECT_TRUE(layer.children(component).empty()) << component;
  }

  const std::vector<const Row*> rhemes = layer.childrenWithRole(*clause, "Rheme");
  if (c.rheme.empty()) {
    EXPECT_TRUE(rhemes.empty());
  } else {
    EXPECT_EQ(spansOf(rhemes), std::vector<Span>{in(c.clause, c.rheme)});
    if (!rhemes.empty()) {
      EXPECT_TRUE(rhemes.front()->has("rheme")) << *rhemes.front();
    }
  }
  EXPECT_EQ(layer.children(*clause).size(), 1 + rhemes.size());
}

TEST_F(Annotators2E2e, HallidayThemeLayerSplitsEachClauseIntoThemeComponentsAndRheme) {
  addText("S", "e.txt", kEnglish);
  createLayer("Theme", "other-type=halliday-theme");
  // The older name of the same coding.
  createLayer("Sfl", "other-type=sfl-theme");
  const Listing theme = listing("Theme", true);
  ASSERT_FALSE(theme.rows.empty());

  const std::string none = "no-interpersonal-theme";
  const std::string plain = "no-textual-theme";
  const std::vector<ThemeCase> cases = {
      // The first participant or adjunct is the topical Theme.
      {"Yesterday she gave him a book.",
       {"adjunct-ideat-theme", none, plain},
       {{"Yesterday", "Topical", {"topical-theme"}}},
       "she gave him a book."},
      {"I think that the plan will fail.",
       {"unmarked-ideat-theme", none, plain},
       {{"I", "Topical", {"topical-theme"}}},
       "think that the plan will fail."},
      // A conjunctive adjunct of the lexicon is textual, typed with its system's entry.
      {"However, I think the plan is good.",
       {"unmarked-ideat-theme", none, "has-textual-theme"},
       {{"However", "Textual", {"textual-theme", "fronted-adjunct", "extending", "adversative"}},
        {"I", "Topical", {"topical-theme"}}},
       "think the plan is good."},
      // A comment adjunct is interpersonal, whatever its letter case.
      {"In my view, the council made a mistake.",
       {"unmarked-ideat-theme", "has-interpersonal-theme", plain},
       {{"In my view",
         "Interpersonal",
         {"interpersonal-theme", "fronted-adjunct", "comment-adjunct", "validative"}},
        {"the council", "Topical", {"topical-theme"}}},
       "made a mistake."},
      {"IN MY OPINION, this is wrong.",
       {"unmarked-ideat-theme", "has-interpersonal-theme", plain},
       {{"IN MY OPINION", "Interpersonal", {"comment-adjunct", "validative"}},
        {"this", "Topical", {"topical-theme"}}},
       "is wrong."},
      // The auxiliary before the subject is an interpersonal Theme.
      {"Did you see it?",
       {"unmarked-ideat-theme", "has-interpersonal-theme", plain},
       {{"Did", "Interpersonal", {"interpersonal-theme", "fronted-verb"}},
        {"you", "Topical", {"topical-theme"}}},
       "see it?"},
      {"Never have I seen such a mess.",
       {"unmarked-ideat-theme", "has-interpersonal-theme", plain},
       {{"Never", "Interpersonal", {"fronted-adjunct", "mood-adjunct", "usuality"}},
        {"have", "Interpersonal", {"fronted-verb"}},
        {"I", "Topical", {"topical-theme"}}},
       "seen such a mess."},
      // An empty subject.
      {"There is a problem.",
       {"empty-ideat-theme", none, plain},
       {{"There", "Topical", {"topical-theme"}}},
       "is a problem."},
      {"And then he left.",
       {"unmarked-ideat-theme", none, "has-textual-theme"},
       {{"And", "Textual", {"textual-theme", "extending", "additive"}},
        {"then", "Textual", {"textual-theme", "enhancing", "temporal"}},
        {"he", "Topical", {"topical-theme"}}},
       "left."},
      // An imperative: its verb is the unmarked topical Theme, the object is in the Rheme.
      {"Open the door.",
       {"unmarked-ideat-theme", none, plain},
       {{"Open", "Topical", {"topical-theme"}}},
       "the door."},
      {"The man who left was tall.",
       {"unmarked-ideat-theme", none, plain},
       {{"The man who left", "Topical", {"topical-theme"}}},
       "was tall."},
      // The coordinator of the second clause of a coordination is its textual Theme.
      {"but I stayed",
       {"unmarked-ideat-theme", none, "has-textual-theme"},
       {{"but", "Textual", {"textual-theme", "extending", "adversative"}},
        {"I", "Topical", {"topical-theme"}}},
       "stayed"},
  };
  for (const ThemeCase& c : cases) {
    checkTheme(theme, c,
               {"elided-ideat-theme", "unmarked-ideat-theme", "complem-ideat-theme",
                "adjunct-ideat-theme", "empty-ideat-theme", "has-interpersonal-theme",
                "no-interpersonal-theme", "has-textual-theme", "no-textual-theme"});
  }

  // Clauses inside a clause's Rheme and relative clauses get no analysis of their own.
  EXPECT_TRUE(theme.at(in("that the plan will fail")).empty());
  EXPECT_TRUE(theme.at(in("The man who left", "who left")).empty());
  // Both clauses of the coordination are sentences within the sentence of the whole.
  const Row* complex = theme.only(in("I was tired, but I stayed."));
  ASSERT_NE(complex, nullptr);
  EXPECT_TRUE(complex->has("sentence"));
  for (std::string_view conjunct : {"I was tired", "but I stayed"}) {
    const Row* clause = theme.only(in(conjunct));
    ASSERT_NE(clause, nullptr);
    EXPECT_EQ(clause->parent, complex->id);
  }
  for (const Row& row : theme.rows) EXPECT_TRUE(row.has("element")) << row;

  const Listing sfl = listing("Sfl", true);
  ASSERT_EQ(sfl.rows.size(), theme.rows.size());
  for (std::size_t i = 0; i < theme.rows.size(); ++i) {
    const Row& a = theme.rows[i];
    const Row& b = sfl.rows[i];
    EXPECT_TRUE(a.id == b.id && a.span == b.span && a.role == b.role && a.parent == b.parent &&
                a.features == b.features)
        << a << " / " << b;
  }
}

TEST_F(Annotators2E2e, BerryThemeLayerRunsTheThemeUpToTheSubject) {
  addText("S", "e.txt", kEnglish);
  createLayer("Berry", "other-type=berry-theme");
  const Listing berry = listing("Berry", true);
  ASSERT_FALSE(berry.rows.empty());

  const std::string none = "no-interpersonal-theme";
  const std::vector<ThemeCase> cases = {
      // What comes before the subject is an extra Theme; the subject is itself in the Theme.
      {"Yesterday she gave him a book.",
       {"has-subject-theme", none, "no-textual-theme"},
       {{"Yesterday", "Extra-Theme", {"extra-theme"}}, {"she", "Subject-Theme", {"subject-theme"}}},
       "gave him a book."},
      {"In my view, the council made a mistake.",
       {"has-subject-theme", none, "no-textual-theme"},
       {{"In my view", "Extra-Theme", {"extra-theme"}},
        {"the council", "Subject-Theme", {"subject-theme"}}},
       "made a mistake."},
      // A conjunctive adjunct is a Conjunction; a coordinator a Conj.
      {"However, I think the plan is good.",
       {"has-subject-theme", none, "has-conjunction"},
       {{"However", "Conjunction", {"conjunction", "fronted-adjunct", "extending", "adversative"}},
        {"I", "Subject-Theme", {"subject-theme"}}},
       "think the plan is good."},
      {"And then he left.",
       {"has-subject-theme", none, "has-conjunction"},
       {{"And", "Conj", {"conj", "extending", "additive"}},
        {"then", "Conjunction", {"conjunction", "enhancing", "temporal"}},
        {"he", "Subject-Theme", {"subject-theme"}}},
       "left."},
      {"There is a problem.",
       {"empty-subject-theme", none, "no-textual-theme"},
       {{"There", "Subject-Theme", {"subject-theme"}}},
       "is a problem."},
      // A verb before the subject ends the Theme: the fronted adjunct alone, no Rheme.
      {"Never have I seen such a mess.",
       {"fronted-adjunct", "has-interpersonal-theme", "no-textual-theme"},
       {{"Never", "Extra-Theme", {"extra-theme"}}},
       ""},
  };
  for (const ThemeCase& c : cases) {
    checkTheme(
        berry, c,
        {"elided-ideat-theme", "has-subject-theme", "empty-subject-theme", "fronted-direct-object",
         "fronted-indirect-object", "fronted-complement", "fronted-adjunct",
         "unknown-element-fronted", "has-interpersonal-theme", "no-interpersonal-theme",
         "no-textual-theme", "has-textual-theme", "has-conjunction"});
  }

  // A question or an imperative opens with its verb: the sentence has neither Theme nor
  // Rheme.
  for (std::string_view sentence : {"Did you see it?", "Open the door."}) {
    const Row* clause = berry.only(in(sentence));
    ASSERT_NE(clause, nullptr) << sentence;
    EXPECT_TRUE(clause->has("sentence")) << *clause;
    EXPECT_TRUE(berry.children(*clause).empty()) << *clause;
  }
  for (const Row& row : berry.rows) {
    EXPECT_FALSE(row.role == "Topical" || row.role == "Textual" || row.role == "Interpersonal")
        << row;
  }
}

// ---- Authorial responsibility

TEST_F(Annotators2E2e, AuthorialResponsibilityLayerMarksStanceAdjunctsAndFirstPersonClauses) {
  addText("S", "e.txt", kEnglish);
  createLayer("Auth", "other-type=authresponsmarkers");
  const Listing auth = listing("Auth", false);

  const std::vector<std::pair<Span, std::string>> markers = {
      // A believing verb after "I": from the subject to the verb, or to the complementiser.
      {in("I think that the plan", "I think that"), "belief"},
      {in("However, I think the plan", "I think"), "belief"},
      // Stance adjuncts, in any letter case, without their comma.
      {in("In my view"), "perception"},
      {in("IN MY OPINION"), "belief"},
      // Agreeing counts from the start of the clause.
      {in("Frankly, I agree"), "agree-other-claim"},
      {in("I doubt that"), "distancing"},
  };
  const std::vector<std::string> kinds = {"belief",     "perception", "agree-other-claim",
                                          "distancing", "verbal",     "defining"};
  for (const auto& [span, feature] : markers) {
    SCOPED_TRACE(feature);
    const Row* row = auth.only(span);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->has("authorial-responsibility") && row->has(feature)) << *row;
    EXPECT_TRUE(row->parent.empty() && row->role.empty()) << *row;
  }
  // Each marker is of one kind.
  for (const Row& row : auth.rows) {
    EXPECT_EQ(std::count_if(kinds.begin(), kinds.end(),
                            [&row](const std::string& kind) { return row.has(kind); }),
              1)
        << row;
  }
  // No marker where the subject is not "I", the verb is of no class, or an adjunct is no
  // stance wording.
  for (std::string_view sentence :
       {"We think so.", "She said that the plan would fail.", "I found that the door was open.",
        "Yesterday she gave him a book.", "I was tired, but I stayed."}) {
    const Span outside = in(sentence);
    for (const Row& row : auth.rows) {
      EXPECT_FALSE(row.span.start < outside.end && outside.start < row.span.end)
          << row << " in " << sentence;
    }
  }
}

// ---- Search

TEST_F(Annotators2E2e, SearchFindsTheClausesWithAMentalProcess) {
  addText("S", "e.txt", kEnglish);
  createLayer("Trans", "other-type=sfl-transitivity");

  // The search makes the layer's store on its way.
  const std::string reply = search(R"(<Trans feature="mental"/>)");
  const Listing trans = listing("Trans", true);
  // The clauses whose verb has a mental sense the rules keep: think, find with a clause or
  // a report noun, like, annoy, see, doubt.
  const std::vector<std::string> mental = {
      "I think that the plan will fail.",
      "However, I think the plan is good.",
      "I found that the door was open.",
      "I found the story.",
      "The plan was liked by everyone.",
      "The noise annoyed him.",
      "Did you see it?",
      "Never have I seen such a mess.",
      "I doubt that it works.",
      "We think so.",
  };
  // One row per clause, in text order: the file, the 50 characters before, the clause with
  // its document, layer and segment, and the 50 characters after.
  const std::vector<std::string> lines = split(reply, "\n");
  ASSERT_EQ(lines.size(), mental.size() + 2) << reply;
  EXPECT_EQ(lines.front(), "RESULT File\tPretext\t<Trans feature=\"mental\"/>\tPosttext");
  EXPECT_EQ(lines.back(), "");
  for (std::size_t i = 0; i < mental.size(); ++i) {
    const std::string& clause = mental[i];
    SCOPED_TRACE(clause);
    const Span span = in(clause);
    const Row* row = trans.only(span);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->has("mental")) << *row;
    const std::size_t before = span.start > 50 ? span.start - 50 : 0;
    EXPECT_EQ(lines[i + 1], "S\te.txt\t" +
                                prepareText(kEnglish.substr(before, span.start - before)) + "\t" +
                                prepareText(clause) + "&&0&&Trans&&" + row->id + "\t" +
                                prepareText(kEnglish.substr(span.end, 50)));
  }
}

// ---- Other languages

TEST_F(Annotators2E2e, OtherLanguagesGetEmptyTransitivityAndThemeStoresAndTheServerGoesOn) {
  // No French or German model is shipped and the server has no model server, so those
  // texts cannot be tagged.
  namespace fs = std::filesystem;
  for (const auto& model : fs::directory_iterator(fs::path(builtProgram("Resources")) / "Models")) {
    const std::string name = model.path().filename().string();
    ASSERT_FALSE(startsWith(name, "french") || startsWith(name, "german"))
        << name
        << " is shipped now: the authorial-responsibility check below needs another language";
  }
  addText("S", "f.txt", "Le chat dort. Je pense qu'il a mangé la souris.", "french");
  addText("S", "g.txt", "Die Katze schläft. Ich glaube, der Hund bellt.", "german");
  createLayer("Trans", "other-type=sfl-transitivity");
  createLayer("Theme", "other-type=halliday-theme");
  createLayer("Berry", "other-type=berry-theme");
  createLayer("Auth", "other-type=authresponsmarkers");

  // The English-only layers write an empty store without tagging the text.
  for (const auto& [file, language] :
       std::vector<std::pair<std::string, std::string>>{{"f.txt", "french"}, {"g.txt", "german"}}) {
    for (const std::string layer : {"Trans", "Theme", "Berry"}) {
      SCOPED_TRACE(file + " " + layer);
      const Listing empty = parseListing(annotations("S", file, layer));
      EXPECT_EQ(empty.head, "S\t" + file + "\t" + layer + "\tfalse\t" + language);
      EXPECT_TRUE(empty.rows.empty());
      EXPECT_TRUE(isFile(annotationFolder("S", file) + "/" + layer + ".idx"));
    }
    EXPECT_FALSE(isFile(annotationFolder("S", file) + "/UDToken.tok")) << file;
    // Authorial responsibility applies its English lists to any language, so it needs
    // the parse: the tagger's error, and no store.
    EXPECT_EQ(annotations("S", file, "Auth"), "Error: Error: Failed in downloading UDPIPE model: " +
                                                  language + "-gsd-ud-2.5-191206.udpipe");
    EXPECT_FALSE(isFile(annotationFolder("S", file) + "/Auth.idx")) << file;
  }

  // The server still answers, and an English text added now gets its layers.
  const std::string english = "I think that the plan will fail.";
  addText("S", "e.txt", english);
  const Listing trans = listing("Trans", true);
  const Row* clause = trans.only(inText(english, english));
  ASSERT_NE(clause, nullptr);
  EXPECT_TRUE(clause->has("mental")) << *clause;
  EXPECT_EQ(trans.roleOf(*clause, inText(english, "I")), "Senser");
  const Listing auth = listing("Auth", false);
  ASSERT_EQ(auth.rows.size(), 1u);
  EXPECT_EQ(auth.rows.front().span, inText(english, "I think that"));
  EXPECT_TRUE(auth.rows.front().has("belief"));
}

}  // namespace
}  // namespace lemvara::testing
