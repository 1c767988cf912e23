// The Transitivity conversion on parse files written by hand in the stored format: each
// sentence goes through the Mood annotator under the internal "SFL-Mood" scheme and then
// through the converter under the internal "SFL-Transitivity" scheme, as the automatic
// layer does. The verb lexicon is the fixture's own, written into a temporary application
// folder, so every expected process type follows from the lines below.
#include "annotators/transitivity_converter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "annotators/annotator_fixtures.h"
#include "annotators/mood_annotator.h"
#include "core/encoding.h"
#include "core/files.h"
#include "scheme/network.h"
#include "store/project_manager.h"
#include "store/tree.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;
using ::testing::UnorderedElementsAreArray;
using Names = std::vector<std::string>;

using namespace testing::fixtures;

// The fixture's verb lexicon. Several verbs are listed in more than one file, so that the
// choice among their senses can be seen.
const std::map<std::string, std::string> kLexicon = {
    {"verb-mental.txt",
     "like\tlike-type\n"
     "ponder\tcognitive-action-verb\n"
     "know\tcognitive-state-verb\n"
     "please\tplease-type\n"
     "see\tcognitive-state-verb\n"
     "sound\tlike-type\n"
     "mutter\tcognitive-action-verb\n"
     "think\tcognitive-state-verb\n"
     "feel\n"
     "need\tmodal\n"
     "\n"},
    {"verb-verbal.txt",
     "say\n"
     "report\n"
     "mutter\n"
     "tale\treport-noun\n"},
    {"verb-relating.txt",
     "become\n"
     "sound\n"
     "turn\n"
     "remain\texistential-verb\n"},
    {"verb-doing-ditrans.txt",
     "give\tto\n"
     "buy\tfor\n"
     "hand\n"
     "roll\tto\n"},
    {"verb-doing-intrans.txt",
     "sleep\n"
     "roll\n"
     "drift\n"
     "ship\n"
     "wander\n"
     "wander\n"
     "spin\n"},
    {"verb-doing-ergative.txt",
     "break\n"
     "roll\n"
     "pack\n"
     "spin\n"
     "turn\n"},
    {"verb-doing-monotrans.txt",
     "eat\n"
     "roll\n"
     "drift\n"
     "pack\n"
     "see\n"
     "report\n"
     "ship\n"},
};

// Writes each entry of files under <app>/Resources/Lexicons/english/ExtendedLexicons/ inside dir.
// That is the folder the converter's "Adding DICT" and "Could not load dict" log lines name in the
// tests below. The map's order decides only the order of writing. Senses are read in the
// converter's own file order: the sense-order test expects intransitive before ergative, which
// alphabetical order of the file names would reverse.
void writeLexicon(const TempDir& dir, const std::string& app,
                  const std::map<std::string, std::string>& files) {
  for (const auto& [name, lines] : files) {
    testing::writeFile(dir, app + "/Resources/Lexicons/english/ExtendedLexicons/" + name, lines);
  }
}

// Adds three things to the shared Mood-trees fixture: the test lexicon in its temporary folder,
// the internal SFL-Transitivity scheme, and one converter bound to the fixture's project. A test
// reuses that converter for each sentence it converts, so what it has read stays loaded between
// documents.
class TransitivityFixture : public MoodTreesFixture {
 public:
  // The base SetUp runs first, then the lexicon goes into its dir_ and the scheme is loaded. A
  // failed ASSERT here keeps the test body from running and prints the loader's error text.
  void SetUp() override {
    MoodTreesFixture::SetUp();
    writeLexicon(dir_, "app", kLexicon);
    std::string error;
    // Network::load returns null when the scheme cannot be read and fills error, which the
    // assertion below prints.
    scheme_ = Network::load(internalScheme("SFL-Transitivity"), error);
    ASSERT_NE(scheme_, nullptr) << error;
  }

  // Reads the sentence's parse, makes its internal Mood trees and converts them.
  std::vector<std::unique_ptr<Tree>>& convert(const Sentence& sentence,
                                              TransitivityConverter* converter = nullptr,
                                              const Network* scheme = nullptr) {
    // The returned trees are discarded. convertTrees below works on trees_ in place, so this call
    // is relied on to leave this sentence's internal Mood trees in trees_.
    moodTrees(sentence);
    // A test may pass its own converter or its own scheme. The missing-file test passes a
    // converter bound to another project, and the small-scheme test passes its own scheme.
    // Otherwise converter_ and scheme_ serve, so lexicon reads on converter_ carry over from one
    // convert call to the next within a test.
    TransitivityConverter& tr = converter != nullptr ? *converter : converter_;
    // "english" selects the Lexicons/english folder, as the log paths checked below show. The
    // trees are converted in place and may lose nodes or get a new top.
    tr.convertTrees(trees_, "english", text_, scheme != nullptr ? *scheme : *scheme_);
    return trees_;
  }

  std::string roleAt(std::int64_t start, std::int64_t end) {
    Tree* n = node(start, end);
    if (n == nullptr) return "<no node>";
    return n->role.value_or("<none>");
  }
  // Same lookup for the feature list. The one-entry list "<no node>" lets a missing node fail a
  // matcher with a readable value.
  Names featuresAt(std::int64_t start, std::int64_t end) {
    Tree* n = node(start, end);
    return n == nullptr ? Names{"<no node>"} : n->features;
  }

  // Built from the base fixture's project_, which already exists because base-class members are
  // constructed before this one.
  TransitivityConverter converter_{project_};
  std::unique_ptr<Network> scheme_;
};

// Feature lists expected on a pruned participant group, a circumstance and the Process node;
// expectCase compares them without regard to order.
const Names kParticipant = {"ideational-unit", "participant"};
const Names kCircumstance = {"ideational-unit", "circumstance"};
const Names kProcess = {"ideational-unit", "process"};

// Prepends the two features every clause configuration carries. {"material", "ergative"} becomes
// {"ideational-unit", "configuration", "material", "ergative"}. An empty list gives the two alone,
// the expectation for a clause with no process type.
Names configuration(Names processFeatures) {
  processFeatures.insert(processFeatures.begin(), {"ideational-unit", "configuration"});
  return processFeatures;
}

// ---- Clause shapes for the lexicon verbs. The verb's text is always "did" or "done";
// only its lemma, which the conversion reads, changes.

enum class Shape {
  // Spans are half-open character offsets into the sentence text, the same numbers as the second
  // and third columns of the parse lines in shaped. The Subject "Ann" is [0,3) in every shape.
  kObject,           // Ann did the note.           Subj [0,3) DObj [8,16)
  kBoth,             // Ann did Bob the note.       Subj [0,3) IObj [8,11) DObj [12,20)
  kBare,             // Ann did.                    Subj [0,3)
  kPassiveBy,        // Ann was done by Bob.        Subj [0,3) by [13,19)
  kPassiveTo,        // Ann was done to Bob.        Subj [0,3) to [13,19)
  kPassiveObjectBy,  // Ann was done the note by Bob.  Subj [0,3) DObj [13,21) by [22,28)
  kPassiveIndirect,  // Ann was done Bob by Sam.    Subj [0,3) IObj [13,16) by [17,23)
  kObjectTo,         // Ann did the note to Bob.    Subj [0,3) DObj [8,16) to [17,23)
  kObjectFor,        // Ann did the note for Bob.   Subj [0,3) DObj [8,16) for [17,24)
  kClauseObject,     // Ann did that Bob left.      Subj [0,3) DObj [8,21)
  kBareNounObject,   // Ann did tale.               Subj [0,3) DObj [8,12)
};

// clang-format off
Sentence shaped(Shape shape, const std::string& lemma, const std::string& noun = "note") {
  // Each case returns the text, the parse lines and the lemmas. A parse line reads "id | start |
  // end | category | parent id | raw role", with parent 0 on the root. The lemma map goes from a
  // word's start offset to its lemma. The verb's entry, at offset 4 in active shapes and 8 in
  // passive ones, is the only place the lemma parameter enters.
  switch (shape) {
    case Shape::kObject:
      // The offsets after the noun assume four letters. "Ann did the " is 12 characters, so a
      // four-letter noun ends at 16 and the full stop at 17, the numbers written below. "note" and
      // "tale" both fit.
      return {"Ann did the " + noun + ".",
              "8 | 0 | 17 | clause | 0 | root\n"
              "6 | 0 | 3 | NP | 8 | nsubj\n"
              "1 | 0 | 3 | propn:sing | 6 | head\n"
              "2 | 4 | 7 | verb:ind:past:fin | 8 | head\n"
              "7 | 8 | 16 | NP | 8 | obj\n"
              "3 | 8 | 11 | det:def:art | 7 | det\n"
              "4 | 12 | 16 | noun:sing | 7 | head\n"
              "5 | 16 | 17 | punct | 8 | punct\n",
              {{0, "Ann"}, {4, lemma}, {8, "the"}, {12, noun}, {16, "."}}};
    // Only kObject and kBareNounObject use the noun parameter. Here the direct object is always
    // "the note", so a row's "tale" has no effect on this shape.
    case Shape::kBoth:
      return {"Ann did Bob the note.",
              "10 | 0 | 21 | clause | 0 | root\n"
              "7 | 0 | 3 | NP | 10 | nsubj\n"
              "1 | 0 | 3 | propn:sing | 7 | head\n"
              "2 | 4 | 7 | verb:ind:past:fin | 10 | head\n"
              "8 | 8 | 11 | NP | 10 | iobj\n"
              "3 | 8 | 11 | propn:sing | 8 | head\n"
              "9 | 12 | 20 | NP | 10 | obj\n"
              "4 | 12 | 15 | det:def:art | 9 | det\n"
              "5 | 16 | 20 | noun:sing | 9 | head\n"
              "6 | 20 | 21 | punct | 10 | punct\n",
              {{0, "Ann"}, {4, lemma}, {8, "Bob"}, {12, "the"}, {16, "note"}, {20, "."}}};
    // No object at all: the intransitive, ergative and existential rows rest on this shape.
    case Shape::kBare:
      return {"Ann did.",
              "5 | 0 | 8 | clause | 0 | root\n"
              "4 | 0 | 3 | NP | 5 | nsubj\n"
              "1 | 0 | 3 | propn:sing | 4 | head\n"
              "2 | 4 | 7 | verb:ind:past:fin | 5 | head\n"
              "3 | 7 | 8 | punct | 5 | punct\n",
              {{0, "Ann"}, {4, lemma}, {7, "."}}};
    // Both passives share one parse. "by" and "to" have two letters each, so the prepositional
    // group is [13,19) either way. The auxiliary has lemma "be" at 4 and the participle the given
    // lemma at 8.
    case Shape::kPassiveBy:
    case Shape::kPassiveTo: {
      // A passive subject without dependants is a single word in the parse file.
      const std::string prep = shape == Shape::kPassiveBy ? "by" : "to";
      return {"Ann was done " + prep + " Bob.",
              "8 | 0 | 20 | clause | 0 | root\n"
              "1 | 0 | 3 | propn:sing | 8 | nsubj:pass\n"
              "2 | 4 | 7 | verb:ind:sing:3:past:fin | 8 | aux:pass\n"
              "3 | 8 | 12 | verb:past:part:pass | 8 | head\n"
              "7 | 13 | 19 | PP | 8 | obl\n"
              "4 | 13 | 15 | adp | 7 | head\n"
              "5 | 16 | 19 | propn:sing | 7 | PrepComp\n"
              "6 | 19 | 20 | punct | 8 | punct\n",
              {{0, "Ann"}, {4, "be"}, {8, lemma}, {13, prep}, {16, "Bob"}, {19, "."}}};
    }
    // An object and a by-phrase after the passive participle; the object is "the note" whatever
    // noun is passed.
    case Shape::kPassiveObjectBy:
      return {"Ann was done the note by Bob.",
              "11 | 0 | 29 | clause | 0 | root\n"
              "1 | 0 | 3 | propn:sing | 11 | nsubj:pass\n"
              "2 | 4 | 7 | verb:ind:sing:3:past:fin | 11 | aux:pass\n"
              "3 | 8 | 12 | verb:past:part:pass | 11 | head\n"
              "9 | 13 | 21 | NP | 11 | obj\n"
              "4 | 13 | 16 | det:def:art | 9 | det\n"
              "5 | 17 | 21 | noun:sing | 9 | head\n"
              "10 | 22 | 28 | PP | 11 | obl\n"
              "6 | 22 | 24 | adp | 10 | head\n"
              "7 | 25 | 28 | propn:sing | 10 | PrepComp\n"
              "8 | 28 | 29 | punct | 11 | punct\n",
              {{0, "Ann"}, {4, "be"}, {8, lemma}, {13, "the"}, {17, "note"}, {22, "by"},
               {25, "Bob"}, {28, "."}}};
    // A passive with an indirect object "Bob" [13,16) and the agent "by Sam" [17,23).
    case Shape::kPassiveIndirect:
      return {"Ann was done Bob by Sam.",
              "10 | 0 | 24 | clause | 0 | root\n"
              "1 | 0 | 3 | propn:sing | 10 | nsubj:pass\n"
              "2 | 4 | 7 | verb:ind:sing:3:past:fin | 10 | aux:pass\n"
              "3 | 8 | 12 | verb:past:part:pass | 10 | head\n"
              "8 | 13 | 16 | NP | 10 | iobj\n"
              "4 | 13 | 16 | propn:sing | 8 | head\n"
              "9 | 17 | 23 | PP | 10 | obl\n"
              "5 | 17 | 19 | adp | 9 | head\n"
              "6 | 20 | 23 | propn:sing | 9 | PrepComp\n"
              "7 | 23 | 24 | punct | 10 | punct\n",
              {{0, "Ann"}, {4, "be"}, {8, lemma}, {13, "Bob"}, {17, "by"}, {20, "Sam"}, {23, "."}}};
    // An object and a to-phrase: the two letters of "to" put the prepositional group at [17,23).
    case Shape::kObjectTo:
      return {"Ann did the note to Bob.",
              "10 | 0 | 24 | clause | 0 | root\n"
              "8 | 0 | 3 | NP | 10 | nsubj\n"
              "1 | 0 | 3 | propn:sing | 8 | head\n"
              "2 | 4 | 7 | verb:ind:past:fin | 10 | head\n"
              "9 | 8 | 16 | NP | 10 | obj\n"
              "3 | 8 | 11 | det:def:art | 9 | det\n"
              "4 | 12 | 16 | noun:sing | 9 | head\n"
              "11 | 17 | 23 | PP | 10 | obl\n"
              "5 | 17 | 19 | adp | 11 | head\n"
              "6 | 20 | 23 | propn:sing | 11 | PrepComp\n"
              "7 | 23 | 24 | punct | 10 | punct\n",
              {{0, "Ann"}, {4, lemma}, {8, "the"}, {12, "note"}, {17, "to"}, {20, "Bob"}}};
    // With the three letters of "for" the prepositional group is one longer, [17,24), and the
    // sentence ends at 25.
    case Shape::kObjectFor:
      return {"Ann did the note for Bob.",
              "10 | 0 | 25 | clause | 0 | root\n"
              "8 | 0 | 3 | NP | 10 | nsubj\n"
              "1 | 0 | 3 | propn:sing | 8 | head\n"
              "2 | 4 | 7 | verb:ind:past:fin | 10 | head\n"
              "9 | 8 | 16 | NP | 10 | obj\n"
              "3 | 8 | 11 | det:def:art | 9 | det\n"
              "4 | 12 | 16 | noun:sing | 9 | head\n"
              "11 | 17 | 24 | PP | 10 | obl\n"
              "5 | 17 | 20 | adp | 11 | head\n"
              "6 | 21 | 24 | propn:sing | 11 | PrepComp\n"
              "7 | 24 | 25 | punct | 10 | punct\n",
              {{0, "Ann"}, {4, lemma}, {8, "the"}, {12, "note"}, {17, "for"}, {21, "Bob"}}};
    // The object is a clause of its own (ccomp) with a mark, a Subject and the verb "leave". That
    // lemma is in no lexicon file, so the tests check the embedded clause as material
    // monotransitive.
    case Shape::kClauseObject:
      return {"Ann did that Bob left.",
              "10 | 0 | 22 | clause | 0 | root\n"
              "8 | 0 | 3 | NP | 10 | nsubj\n"
              "1 | 0 | 3 | propn:sing | 8 | head\n"
              "2 | 4 | 7 | verb:ind:past:fin | 10 | head\n"
              "9 | 8 | 21 | clause | 10 | ccomp\n"
              "3 | 8 | 12 | sconj | 9 | mark\n"
              "7 | 13 | 16 | NP | 9 | nsubj\n"
              "4 | 13 | 16 | propn:sing | 7 | head\n"
              "5 | 17 | 21 | verb:ind:past:fin | 9 | head\n"
              "6 | 21 | 22 | punct | 10 | punct\n",
              {{0, "Ann"}, {4, lemma}, {8, "that"}, {13, "Bob"}, {17, "leave"}, {21, "."}}};
    // Same four-letter rule as kObject: "Ann did " is 8 characters, so the noun is [8,12) and the
    // full stop [12,13).
    case Shape::kBareNounObject:
      // An object without dependants is a single word in the parse file.
      return {"Ann did " + noun + ".",
              "5 | 0 | 13 | clause | 0 | root\n"
              "4 | 0 | 3 | NP | 5 | nsubj\n"
              "1 | 0 | 3 | propn:sing | 4 | head\n"
              "2 | 4 | 7 | verb:ind:past:fin | 5 | head\n"
              "3 | 8 | 12 | noun:sing | 5 | obj\n"
              "6 | 12 | 13 | punct | 5 | punct\n",
              {{0, "Ann"}, {4, lemma}, {8, noun}, {12, "."}}};
  }
  // Every enumerator returns inside the switch, so this empty Sentence is reached only for a value
  // that names none of them.
  return {};
}
// clang-format on

struct Expected {
  // A constituent the clause must hold directly, found by its exact half-open span and carrying
  // the given role.
  std::int64_t start, end;
  const char* role;
  const Names* features;  // kParticipant, kCircumstance, or nullptr for a clause
};

// One table row: the verb's lemma, the clause shape built by shaped, the expected process features
// and the constituents the clause must hold besides its Process.
struct VerbCase {
  const char* verb;
  Shape shape;
  Names process;  // the clause's features besides ideational-unit and configuration
  std::vector<Expected> constituents;
  // The noun passed to shaped; only kObject and kBareNounObject put it into the sentence.
  const char* noun = "note";
};

// Checks a converted one-clause sentence against a case.
void expectCase(TransitivityFixture& f, Tree* clause, const VerbCase& c);

// Every shape puts the Subject "Ann" at [0,3), so only its role varies from row to row. It is
// always expected as a pruned participant.
Expected kSubj(const char* role) {
  return {0, 3, role, &kParticipant};
}

// ---- The roles of each process type and voice

TEST_F(TransitivityFixture, RolesByProcessTypeAndVoice) {
  // clang-format off
  const std::vector<VerbCase> cases = {
      // verbal
      {"say", Shape::kObject, {"verbal", "verbal-active"},
       {kSubj("Sayer"), {8, 16, "Verbiage", &kParticipant}}},
      {"say", Shape::kBoth, {"verbal", "verbal-active"},
       {kSubj("Sayer"), {8, 11, "Addressee", &kParticipant}, {12, 20, "Verbiage", &kParticipant}}},
      {"say", Shape::kPassiveIndirect, {"verbal", "verbal-passive"},
       {kSubj("Verbiage"), {13, 16, "Addressee", &kParticipant}, {17, 23, "Sayer", &kParticipant}}},
      {"say", Shape::kPassiveBy, {"verbal", "verbal-passive"},
       {kSubj("Addressee"), {13, 19, "Sayer", &kParticipant}}},
      {"say", Shape::kPassiveObjectBy, {"verbal", "verbal-passive"},
       {kSubj("Addressee"), {13, 21, "Verbiage", &kParticipant}, {22, 28, "Sayer", &kParticipant}}},
      // mental: like-type and the cognitive types
      {"like", Shape::kObject, {"mental", "like-type", "mental-active"},
       {kSubj("Senser"), {8, 16, "Phenomenon", &kParticipant}}},
      {"like", Shape::kBoth, {"mental", "like-type", "mental-active"},
       {kSubj("Senser"), {8, 11, "Assessed", &kParticipant}, {12, 20, "Phenomenon", &kParticipant}}},
      {"like", Shape::kPassiveIndirect, {"mental", "like-type", "mental-passive"},
       {kSubj("Phenomenon"), {13, 16, "Assessed", &kParticipant},
        {17, 23, "Circumstance", &kCircumstance}}},
      {"like", Shape::kPassiveObjectBy, {"mental", "like-type", "mental-passive"},
       {kSubj("Assessed"), {13, 21, "Phenomenon", &kParticipant}, {22, 28, "Senser", &kParticipant}}},
      {"like", Shape::kPassiveBy, {"mental", "like-type", "mental-passive"},
       {kSubj("Phenomenon"), {13, 19, "Senser", &kParticipant}}},
      {"ponder", Shape::kObject, {"mental", "cognitive-action", "mental-active"},
       {kSubj("Senser"), {8, 16, "Phenomenon", &kParticipant}}},
      {"know", Shape::kPassiveBy, {"mental", "cognitive-state", "mental-passive"},
       {kSubj("Phenomenon"), {13, 19, "Senser", &kParticipant}}},
      // mental: please-type
      {"please", Shape::kObject, {"mental", "please-type", "mental-active"},
       {kSubj("Phenomenon"), {8, 16, "Senser", &kParticipant}}},
      {"please", Shape::kBoth, {"mental", "please-type", "mental-active"},
       {kSubj("Phenomenon"), {8, 11, "IObj", &kParticipant}, {12, 20, "Senser", &kParticipant}}},
      {"please", Shape::kPassiveBy, {"mental", "please-type", "mental-passive"},
       {kSubj("Senser"), {13, 19, "Phenomenon", &kParticipant}}},
      {"please", Shape::kPassiveObjectBy, {"mental", "please-type", "mental-passive"},
       {kSubj("Senser"), {13, 21, "Phenomenon", &kParticipant},
        {22, 28, "Circumstance", &kCircumstance}}},
      // material, ditransitive
      {"give", Shape::kBoth, {"material", "ditransitive", "to"},
       {kSubj("Actor"), {8, 11, "Recipient", &kParticipant}, {12, 20, "Goal", &kParticipant}}},
      {"give", Shape::kObjectTo, {"material", "ditransitive", "to"},
       {kSubj("Actor"), {8, 16, "Goal", &kParticipant}, {17, 23, "Recipient", &kParticipant}}},
      {"give", Shape::kPassiveTo, {"material", "ditransitive", "to"},
       {kSubj("Goal"), {13, 19, "Recipient", &kParticipant}}},
      {"give", Shape::kPassiveObjectBy, {"material", "ditransitive", "to"},
       {kSubj("Recipient"), {13, 21, "Goal", &kParticipant}, {22, 28, "Actor", &kParticipant}}},
      {"buy", Shape::kObjectFor, {"material", "ditransitive", "for"},
       {kSubj("Actor"), {8, 16, "Goal", &kParticipant}, {17, 24, "Beneficiary", &kParticipant}}},
      {"buy", Shape::kBoth, {"material", "ditransitive", "for"},
       {kSubj("Actor"), {8, 11, "Beneficiary", &kParticipant}, {12, 20, "Goal", &kParticipant}}},
      // material, one sense each
      {"eat", Shape::kObject, {"material", "monotransitive"},
       {kSubj("Actor"), {8, 16, "Goal", &kParticipant}}},
      {"eat", Shape::kBoth, {"material", "monotransitive"},
       {kSubj("Actor"), {8, 11, "IObj", &kParticipant}, {12, 20, "Goal", &kParticipant}}},
      {"eat", Shape::kPassiveBy, {"material", "monotransitive"},
       {kSubj("Goal"), {13, 19, "Actor", &kParticipant}}},
      {"eat", Shape::kPassiveObjectBy, {"material", "monotransitive"},
       {kSubj("Goal"), {13, 21, "Goal", &kParticipant}, {22, 28, "Circumstance", &kCircumstance}}},
      {"sleep", Shape::kBare, {"material", "intransitive"}, {kSubj("Actor")}},
      {"break", Shape::kBare, {"material", "ergative"}, {kSubj("Goal")}},
      {"break", Shape::kObject, {"material", "ergative"},
       {kSubj("Actor"), {8, 16, "Goal", &kParticipant}}},
      // relational, existential and lexical-modal senses leave the Mood roles
      {"become", Shape::kObject, {"relational"},
       {kSubj("Subj"), {8, 16, "DObj", &kParticipant}}},
      {"remain", Shape::kBare, {"existential"}, {kSubj("Subj")}},
      {"need", Shape::kObject, {"lexical-modal"}, {kSubj("Subj"), {8, 16, "DObj", &kParticipant}}},
      // a mental or ditransitive sense without its sub-type is monotransitive
      {"feel", Shape::kObject, {"material", "monotransitive"},
       {kSubj("Actor"), {8, 16, "Goal", &kParticipant}}},
      {"hand", Shape::kBoth, {"material", "monotransitive"},
       {kSubj("Actor"), {8, 11, "IObj", &kParticipant}, {12, 20, "Goal", &kParticipant}}},
      // a verb in no lexicon file
      {"zorp", Shape::kObject, {"material", "monotransitive"},
       {kSubj("Actor"), {8, 16, "Goal", &kParticipant}}},
      {"zorp", Shape::kPassiveBy, {"material", "monotransitive"},
       {kSubj("Goal"), {13, 19, "Actor", &kParticipant}}},
  };
  // clang-format on
  for (const VerbCase& c : cases) {
    // Each row builds its own sentence and converts it with converter_, which keeps the lexicon it
    // read for the first row.
    convert(shaped(c.shape, c.verb, c.noun));
    // A one-clause sentence keeps a single top; the check stops the test before front() is read on
    // an empty vector.
    ASSERT_EQ(trees_.size(), 1u);
    // Rows share verbs, so expectCase labels each failure with the verb and the shape number.
    expectCase(*this, trees_.front().get(), c);
  }
}

// First checks the clause's features as a set. Each expected constituent is then found anywhere by
// span and must be a direct child with the given role. A constituent with a feature list must
// match it and have no children left. A null list marks a clause participant, whose own features
// and children the caller checks if it wants to. Any child not listed must be a Process, and the
// final count allows exactly one.
void expectCase(TransitivityFixture& f, Tree* clause, const VerbCase& c) {
  // The shape shows as its enumerator index, so kPassiveBy gives "in shape 3". Callers that build
  // a case by hand pass a name such as "be" and Shape::kBare purely as labels, since the shape is
  // used for nothing else here.
  const std::string label = std::string(c.verb) + " in shape " + std::to_string(int(c.shape));
  // A fatal assertion in this void helper returns from the helper only; the calling loop goes on
  // with the next row.
  ASSERT_NE(clause, nullptr) << label;
  EXPECT_THAT(clause->features, UnorderedElementsAreArray(configuration(c.process))) << label;
  std::set<std::int64_t> kept;
  for (const Expected& e : c.constituents) {
    // node finds a node by span alone. The parent check below ties it to this clause, so a node
    // with this span nested deeper fails there.
    Tree* n = f.node(e.start, e.end);
    ASSERT_NE(n, nullptr) << label << " [" << e.start << "," << e.end << ")";
    EXPECT_EQ(n->parent, clause) << label << " [" << e.start << "," << e.end << ")";
    EXPECT_EQ(n->role.value_or("<none>"), e.role)
        << label << " [" << e.start << "," << e.end << ")";
    if (e.features != nullptr) {
      EXPECT_THAT(n->features, UnorderedElementsAreArray(*e.features)) << label;
      // A participant keeps its span but loses its word nodes. A row expecting kCircumstance is
      // held to the same rule, since only a null list skips it.
      EXPECT_TRUE(n->children.empty()) << label << ": the words of a participant are pruned";
    }
    // Ids of the listed constituents, so the loop below looks only at the other children.
    kept.insert(n->id);
  }
  // Besides the listed constituents only the Process is left.
  for (const auto& child : clause->children) {
    if (kept.count(child->id) != 0) continue;
    // Each remaining child must be a Process with exactly the process features.
    EXPECT_EQ(child->role.value_or("<none>"), "Process") << label;
    EXPECT_THAT(child->features, UnorderedElementsAreArray(kProcess)) << label;
  }
  // The loop alone would let two Process children pass; the count closes that gap. For a kObject
  // row listing Subject and object, the clause must have exactly three children.
  EXPECT_EQ(clause->children.size(), c.constituents.size() + 1) << label;
}

// ---- Choosing among a verb's senses

TEST_F(TransitivityFixture, BestMaterialSenseFollowsTheClauseShape) {
  // clang-format off
  const std::vector<VerbCase> cases = {
      // roll: ditransitive (to), intransitive, ergative and monotransitive senses
      {"roll", Shape::kBoth, {"material", "ditransitive", "to"},
       {kSubj("Actor"), {8, 11, "Recipient", &kParticipant}, {12, 20, "Goal", &kParticipant}}},
      {"roll", Shape::kPassiveObjectBy, {"material", "ditransitive", "to"},
       {kSubj("Recipient"), {13, 21, "Goal", &kParticipant}, {22, 28, "Actor", &kParticipant}}},
      {"roll", Shape::kPassiveBy, {"material", "monotransitive"},
       {kSubj("Goal"), {13, 19, "Actor", &kParticipant}}},
      {"roll", Shape::kObject, {"material", "monotransitive"},
       {kSubj("Actor"), {8, 16, "Goal", &kParticipant}}},
      {"roll", Shape::kBare, {"material", "ergative"}, {kSubj("Goal")}},
      // intransitive and monotransitive: without an object the intransitive sense
      {"drift", Shape::kBare, {"material", "intransitive"}, {kSubj("Actor")}},
      // ergative and monotransitive
      {"pack", Shape::kBare, {"material", "ergative"}, {kSubj("Goal")}},
      {"pack", Shape::kObject, {"material", "monotransitive"},
       {kSubj("Actor"), {8, 16, "Goal", &kParticipant}}},
      // an indirect object with no ditransitive sense: ditransitive with "to"
      {"ship", Shape::kBoth, {"material", "ditransitive", "to"},
       {kSubj("Actor"), {8, 11, "Recipient", &kParticipant}, {12, 20, "Goal", &kParticipant}}},
      // an object with neither a monotransitive nor an ergative sense: monotransitive
      {"wander", Shape::kObject, {"material", "monotransitive"},
       {kSubj("Actor"), {8, 16, "Goal", &kParticipant}}},
      // an object with an ergative but no monotransitive sense
      {"spin", Shape::kObject, {"material", "ergative"},
       {kSubj("Actor"), {8, 16, "Goal", &kParticipant}}},
      {"spin", Shape::kPassiveBy, {"material", "ergative"},
       {kSubj("Goal"), {13, 19, "Actor", &kParticipant}}},
  };
  // clang-format on
  for (const VerbCase& c : cases) {
    // The roll rows show the choice following the shape. An indirect object picks the ditransitive
    // sense, and an object alone picks the monotransitive one. No object gives the ergative
    // reading, although intransitive comes before ergative in roll's sense list.
    convert(shaped(c.shape, c.verb, c.noun));
    // ship has no ditransitive sense, yet its kBoth row still expects ditransitive with "to". spin
    // has an ergative but no monotransitive sense, so it stays ergative with an object, its
    // Subject then Actor, and Goal in the passive.
    expectCase(*this, trees_.front().get(), c);
  }
}

// For see, the rows expect the mental sense with a clause object or with the noun "tale", which
// the lexicon lists as report-noun. They expect the material sense with "note" or no object, and
// report takes its verbal sense only with "tale". mutter takes its mental sense with a clause
// object, and sound stays mental with no object. turn, relational and ergative, becomes ergative.
TEST_F(TransitivityFixture, MentalAndVerbalSensesWinOnlyOverAPotentialVerbiage) {
  // The features expected of the embedded clause "that Bob left": "leave" is in no lexicon file,
  // so it gets the material monotransitive reading.
  const Names knowClause = configuration({"material", "monotransitive"});
  // clang-format off
  const std::vector<VerbCase> cases = {
      // see: a mental and a material sense
      {"see", Shape::kClauseObject, {"mental", "cognitive-state", "mental-active"},
       {kSubj("Senser"), {8, 21, "Phenomenon", nullptr}}},
      {"see", Shape::kObject, {"material", "monotransitive"},
       {kSubj("Actor"), {8, 16, "Goal", &kParticipant}}},
      {"see", Shape::kObject, {"mental", "cognitive-state", "mental-active"},
       {kSubj("Senser"), {8, 16, "Phenomenon", &kParticipant}}, "tale"},
      {"see", Shape::kBareNounObject, {"mental", "cognitive-state", "mental-active"},
       {kSubj("Senser"), {8, 12, "Phenomenon", &kParticipant}}, "tale"},
      {"see", Shape::kBareNounObject, {"material", "monotransitive"},
       {kSubj("Actor"), {8, 12, "Goal", &kParticipant}}, "note"},
      {"see", Shape::kBare, {"material", "monotransitive"}, {kSubj("Actor")}},
      // report: a verbal and a material sense
      {"report", Shape::kObject, {"verbal", "verbal-active"},
       {kSubj("Sayer"), {8, 16, "Verbiage", &kParticipant}}, "tale"},
      {"report", Shape::kObject, {"material", "monotransitive"},
       {kSubj("Actor"), {8, 16, "Goal", &kParticipant}}},
      // mutter: mental before verbal
      {"mutter", Shape::kClauseObject, {"mental", "cognitive-action", "mental-active"},
       {kSubj("Senser"), {8, 21, "Phenomenon", nullptr}}},
      // sound: a mental and a relational sense, no material one
      {"sound", Shape::kBare, {"mental", "like-type", "mental-active"}, {kSubj("Senser")}},
      // turn: a relational and a material sense, no mental or verbal one
      {"turn", Shape::kBare, {"material", "ergative"}, {kSubj("Goal")}},
  };
  // clang-format on
  for (const VerbCase& c : cases) {
    convert(shaped(c.shape, c.verb, c.noun));
    expectCase(*this, trees_.front().get(), c);
    // Only the clause-object rows have an embedded configuration to look into.
    if (c.shape == Shape::kClauseObject) {
      // The clause object is a configuration of its own ("left": no lexicon entry).
      EXPECT_THAT(node(8, 21)->features, UnorderedElementsAreArray(knowClause));
      // "Bob" is the embedded clause's Actor and stays under that clause, not under the main one.
      EXPECT_EQ(roleAt(13, 16), "Actor");
      EXPECT_EQ(node(13, 16)->parent, node(8, 21));
    }
  }
}

// Reads lexDict directly: each word maps to its senses, each sense being the file's features
// followed by the extra columns of the line. For example, "roll\tto" in the ditransitive file
// becomes {"doing-verb", "ditransitive-verb", "to"}.
TEST_F(TransitivityFixture, SensesKeepTheOrderOfFilesAndLines) {
  // One conversion first, since the lexicon is read in the course of converting.
  convert(shaped(Shape::kBare, "eat"));
  const auto& dict = converter_.lexDict();
  // One key per word however many files list it; its senses are gathered under it.
  ASSERT_EQ(dict.count("roll"), 1u);
  // Files come in the converter's order (ditransitive, intransitive, ergative, monotransitive) and
  // lines in file order. Alphabetical file names would put ergative before intransitive.
  EXPECT_EQ(dict.at("roll"), (std::vector<Names>{{"doing-verb", "ditransitive-verb", "to"},
                                                 {"doing-verb", "intransitive-verb"},
                                                 {"doing-verb", "ergative-verb"},
                                                 {"doing-verb", "monotransitive-verb"}}));
  // Duplicates are not merged: "wander" stands twice in the intransitive file and so has two
  // senses.
  EXPECT_EQ(dict.at("wander").size(), 2u) << "a word on two lines has two senses";
  // An entry need not be a verb. "tale" carries report-noun from the verbal file, and the see and
  // report rows that use "tale" as the object noun depend on it.
  EXPECT_EQ(dict.at("tale"), (std::vector<Names>{{"verbal-verb", "report-noun"}}));
  // sound has senses from two files; the mental line's extra column is kept, while the relational
  // line adds none.
  EXPECT_EQ(dict.at("sound"),
            (std::vector<Names>{{"mental-verb", "like-type"}, {"relating-verb"}}));
}

// Converts twice with converter_. Both times it expects the same senses and features, and each
// verb file named by exactly one "Adding DICT" line in the log.
TEST_F(TransitivityFixture, TheLexiconIsReadOncePerLanguage) {
  convert(shaped(Shape::kBare, "roll"));
  const std::vector<Names> first = converter_.lexDict().at("roll");
  const Names firstFeatures = trees_.front()->features;
  // A second document of the same language: same senses, same analysis.
  convert(shaped(Shape::kBare, "roll"));
  EXPECT_EQ(converter_.lexDict().at("roll"), first);
  EXPECT_EQ(trees_.front()->features, firstFeatures);
  // log() is the fixture project's log text, where the converter writes its reading lines.
  const std::string text = log();
  // verbFiles pairs each file name with its features; only the names are used here.
  for (const auto& [file, features] : TransitivityConverter::verbFiles()) {
    const std::string line =
        "Adding DICT: " + (dir_ / "app/Resources/Lexicons/english/ExtendedLexicons/") + file;
    // The first search must succeed; a search from one past it must fail, so a second read of any
    // file fails the test.
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << file;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << file << " read twice";
  }
}

// A second project in its own temporary folder whose lexicon lacks the verbal file, so "say",
// listed only there, has no sense at all.
TEST_F(TransitivityFixture, MissingLexiconFilesLeaveVerbsMaterial) {
  TempDir other;
  // Writing log/.keep makes the log folder given to the project exist before anything is logged
  // there.
  testing::writeFile(other, "log/.keep", "");
  // A copy, so kLexicon stays whole for the other tests.
  std::map<std::string, std::string> files = kLexicon;
  files.erase("verb-verbal.txt");
  writeLexicon(other, "app", files);
  // The arguments are the project file, the application folder, the data folder and the log
  // folder. The converter looks for its lexicon under the application folder, as the expected log
  // line shows.
  ProjectManager project{other / "proj/proj.lv3", other / "app", other / "data", other / "log"};
  TransitivityConverter converter{project};
  // Passed through the convert helper, so trees_ and the fixture's scheme are still used; only the
  // converter differs.
  convert(shaped(Shape::kObject, "say"), &converter);
  // With no sense, "say" behaves like an unlisted verb: material monotransitive, with Actor and
  // Goal.
  expectCase(*this, trees_.front().get(),
             {"say",
              Shape::kObject,
              {"material", "monotransitive"},
              {kSubj("Actor"), {8, 16, "Goal", &kParticipant}}});
  // The missing file is reported in the other project's LOG.txt with its full path.
  EXPECT_THAT(testing::fileBytes(other / "log/LOG.txt"),
              HasSubstr("Could not load dict: " + (other / "app") +
                        "/Resources/Lexicons/english/ExtendedLexicons/verb-verbal.txt"));
}

// ---- be, have, get, appear and seem

TEST_F(TransitivityFixture, ThereIsAProblemIsExistential) {
  convert({"There is a problem.",
           "7 | 0 | 19 | clause | 0 | root\n"
           "1 | 0 | 5 | ex | 7 | expl\n"
           "2 | 6 | 8 | verb:ind:sing:3:pres:fin | 7 | head\n"
           "6 | 9 | 18 | NP | 7 | nsubj\n"
           "3 | 9 | 10 | det:ind:art | 6 | det\n"
           "4 | 11 | 18 | noun:sing | 6 | head\n"
           "5 | 18 | 19 | punct | 7 | punct\n",
           {{0, "there"}, {6, "be"}, {9, "a"}, {11, "problem"}, {18, "."}}});
  // The expletive "There" [0,5) stands before "be", and the noun group is the nsubj.
  Tree* clause = trees_.front().get();
  EXPECT_THAT(clause->features, UnorderedElementsAreArray(configuration({"existential"})));
  // The expletive leaves the layer altogether.
  EXPECT_EQ(node(0, 5), nullptr) << "the There constituent is removed";
  EXPECT_EQ(roleAt(9, 18), "Existent");
  EXPECT_THAT(featuresAt(9, 18), UnorderedElementsAreArray(kParticipant));
  EXPECT_EQ(roleAt(6, 8), "Process");
  // Existent and Process are the only children left.
  EXPECT_EQ(clause->children.size(), 2u);
  // The top keeps its span [0,19) though its first remaining child now begins at 6.
  EXPECT_EQ(clause->start, 0) << "the clause keeps its span";
  EXPECT_EQ(clause->end, 19);
}

// be with an adjective in Complem or an adverb in advmod. Both rows expect relational attributive,
// with the Subject as Carrier and the second constituent as Attribute.
TEST_F(TransitivityFixture, BeWithAComplementOrAnAdjunctIsAttributive) {
  // One be sentence with the span that must become the Attribute.
  struct Case {
    const char* name;
    Sentence sentence;
    std::int64_t attributeStart, attributeEnd;
  };
  const std::vector<Case> cases = {
      {"complement",
       {"She is happy.",
        "6 | 0 | 13 | clause | 0 | root\n"
        "5 | 0 | 3 | NP | 6 | nsubj\n"
        "1 | 0 | 3 | pron:nom:fem:sing:3:prs | 5 | head\n"
        "2 | 4 | 6 | verb:ind:sing:3:pres:fin | 6 | head\n"
        "3 | 7 | 12 | adj:pos | 6 | Complem\n"
        "4 | 12 | 13 | punct | 6 | punct\n",
        {{0, "she"}, {4, "be"}, {7, "happy"}, {12, "."}}},
       7,
       12},
      {"adjunct",
       {"She is out.",
        "6 | 0 | 11 | clause | 0 | root\n"
        "5 | 0 | 3 | NP | 6 | nsubj\n"
        "1 | 0 | 3 | pron:nom:fem:sing:3:prs | 5 | head\n"
        "2 | 4 | 6 | verb:ind:sing:3:pres:fin | 6 | head\n"
        "3 | 7 | 10 | adv | 6 | advmod\n"
        "4 | 10 | 11 | punct | 6 | punct\n",
        {{0, "she"}, {4, "be"}, {7, "out"}, {10, "."}}},
       7,
       10},
  };
  for (const Case& c : cases) {
    convert(c.sentence);
    // "be" and Shape::kBare serve only as the label here.
    expectCase(
        *this, trees_.front().get(),
        {"be",
         Shape::kBare,
         {"relational", "attributive"},
         {kSubj("Carrier"), {c.attributeStart, c.attributeEnd, "Attribute", &kParticipant}}});
  }
  // be alone: a configuration without a process type; the subject keeps its Mood role.
  convert({"He is.",
           "5 | 0 | 6 | clause | 0 | root\n"
           "4 | 0 | 2 | NP | 5 | nsubj\n"
           "1 | 0 | 2 | pron:nom:masc:sing:3:prs | 4 | head\n"
           "2 | 3 | 5 | verb:ind:sing:3:pres:fin | 5 | head\n"
           "3 | 5 | 6 | punct | 5 | punct\n",
           {{0, "he"}, {3, "be"}, {5, "."}}});
  // configuration({}) stands for ideational-unit and configuration alone, a clause with no
  // process-type feature.
  EXPECT_THAT(trees_.front()->features, UnorderedElementsAreArray(configuration({})));
  // The Subject keeps its Mood role Subj but still gets participant features.
  EXPECT_EQ(roleAt(0, 2), "Subj");
  EXPECT_THAT(featuresAt(0, 2), UnorderedElementsAreArray(kParticipant));
}

TEST_F(TransitivityFixture, ASecondComplementOfBeIsACircumstance) {
  // She is happy with the book.  A prepositional group after "be" is a complement of the
  // clause beside the adjective: the adjective is the Attribute, and the group, with its
  // words, stays in the layer as a Circumstance.
  convert({"She is happy with the book.",
           "11 | 0 | 27 | clause | 0 | root\n"
           "9 | 0 | 3 | NP | 11 | nsubj\n"
           "1 | 0 | 3 | pron:nom:fem:sing:3:prs | 9 | head\n"
           "2 | 4 | 6 | verb:ind:sing:3:pres:fin | 11 | head\n"
           "3 | 7 | 12 | adj:pos | 11 | Complem\n"
           "10 | 13 | 26 | PP | 11 | obl\n"
           "4 | 13 | 17 | adp | 10 | head\n"
           "8 | 18 | 26 | NP | 10 | PrepComp\n"
           "5 | 18 | 21 | det:def:art | 8 | det\n"
           "6 | 22 | 26 | noun:sing | 8 | head\n"
           "7 | 26 | 27 | punct | 11 | punct\n",
           {{0, "she"}, {4, "be"}, {7, "happy"}, {13, "with"}, {18, "the"}, {22, "book"}}});
  // Carrier, Attribute and Circumstance; expectCase then requires exactly four children with the
  // Process.
  expectCase(*this, trees_.front().get(),
             {"be",
              Shape::kBare,
              {"relational", "attributive"},
              {kSubj("Carrier"),
               {7, 12, "Attribute", &kParticipant},
               {13, 26, "Circumstance", &kCircumstance}}});
  // The same count expectCase checks: three listed constituents plus the Process.
  EXPECT_EQ(trees_.front()->children.size(), 4u);
}

TEST_F(TransitivityFixture, AnticipatoryItMakesThePostponedClauseTheCarrier) {
  // It is clear that he left: "it" as an expletive and the clause as the subject, as the
  // tagger's parses have it, and "it" as the subject with the clause as an object.
  const std::string clauseLines =
      "4 | 12 | 16 | sconj | 9 | mark\n"
      "8 | 17 | 19 | NP | 9 | nsubj\n"
      "5 | 17 | 19 | pron:nom:masc:sing:3:prs | 8 | head\n"
      "6 | 20 | 24 | verb:ind:past:fin | 9 | head\n"
      "7 | 24 | 25 | punct | 10 | punct\n";
  // Shared by both parses. The shared clause lines attach the final full stop to the root 10.
  const std::map<std::int64_t, std::string> lemmas = {
      {0, "it"}, {3, "be"}, {6, "clear"}, {12, "that"}, {17, "he"}, {20, "leave"}, {24, "."}};
  // The two parses differ only in "it" and the clause's role. The first has an expl word with the
  // clause as csubj; the second has an NP Subject (id 11) around "it" with the clause as ccomp.
  const std::vector<Sentence> sentences = {
      {"It is clear that he left.",
       "10 | 0 | 25 | clause | 0 | root\n"
       "1 | 0 | 2 | pron:nom:neut:sing:3:prs | 10 | expl\n"
       "2 | 3 | 5 | verb:ind:sing:3:pres:fin | 10 | head\n"
       "3 | 6 | 11 | adj:pos | 10 | Complem\n"
       "9 | 12 | 24 | clause | 10 | csubj\n" +
           clauseLines,
       lemmas},
      {"It is clear that he left.",
       "10 | 0 | 25 | clause | 0 | root\n"
       "11 | 0 | 2 | NP | 10 | nsubj\n"
       "1 | 0 | 2 | pron:nom:neut:sing:3:prs | 11 | head\n"
       "2 | 3 | 5 | verb:ind:sing:3:pres:fin | 10 | head\n"
       "3 | 6 | 11 | adj:pos | 10 | Complem\n"
       "9 | 12 | 24 | clause | 10 | ccomp\n" +
           clauseLines,
       lemmas},
  };
  for (const Sentence& s : sentences) {
    convert(s);
    Tree* clause = trees_.front().get();
    EXPECT_THAT(clause->features,
                UnorderedElementsAreArray(configuration({"relational", "attributive"})));
    // "it" [0,2) is removed in both parses, whether it was a bare word or a group around one.
    EXPECT_EQ(node(0, 2), nullptr) << "the anticipatory it is removed";
    EXPECT_EQ(roleAt(6, 11), "Attribute");
    EXPECT_THAT(featuresAt(6, 11), UnorderedElementsAreArray(kParticipant));
    // The postponed clause [12,24) becomes the Carrier and stays its own configuration. Its
    // unlisted "leave" gives material monotransitive, with "he" as Actor.
    EXPECT_EQ(roleAt(12, 24), "Carrier");
    EXPECT_THAT(featuresAt(12, 24),
                UnorderedElementsAreArray(configuration({"material", "monotransitive"})));
    EXPECT_EQ(roleAt(17, 19), "Actor");
    // Attribute, Carrier and Process.
    EXPECT_EQ(clause->children.size(), 3u);
  }
}

// "have" with a noun group object: relational possessive, with Possessor on the Subject and
// Possessed on the object.
TEST_F(TransitivityFixture, HaveIsPossessive) {
  convert({"He has a car.",
           "8 | 0 | 13 | clause | 0 | root\n"
           "6 | 0 | 2 | NP | 8 | nsubj\n"
           "1 | 0 | 2 | pron:nom:masc:sing:3:prs | 6 | head\n"
           "2 | 3 | 6 | verb:ind:sing:3:pres:fin | 8 | head\n"
           "7 | 7 | 12 | NP | 8 | obj\n"
           "3 | 7 | 8 | det:ind:art | 7 | det\n"
           "4 | 9 | 12 | noun:sing | 7 | head\n"
           "5 | 12 | 13 | punct | 8 | punct\n",
           {{0, "he"}, {3, "have"}, {7, "a"}, {9, "car"}, {12, "."}}});
  EXPECT_THAT(trees_.front()->features,
              UnorderedElementsAreArray(configuration({"relational", "possessive"})));
  EXPECT_EQ(roleAt(0, 2), "Possessor");
  EXPECT_EQ(roleAt(7, 12), "Possessed");
  EXPECT_THAT(featuresAt(7, 12), UnorderedElementsAreArray(kParticipant));

  // A clause after have is not a thing possessed.
  convert({"I have to go.",
           "8 | 0 | 13 | clause | 0 | root\n"
           "6 | 0 | 1 | NP | 8 | nsubj\n"
           "1 | 0 | 1 | pron:nom:sing:1:prs | 6 | head\n"
           "2 | 2 | 6 | verb:ind:pres:fin | 8 | head\n"
           "7 | 7 | 12 | clause | 8 | xcomp\n"
           "3 | 7 | 9 | part | 7 | mark\n"
           "4 | 10 | 12 | verb:inf | 7 | head\n"
           "5 | 12 | 13 | punct | 8 | punct\n",
           {{0, "I"}, {2, "have"}, {7, "to"}, {10, "go"}, {12, "."}}});
  // With an xcomp clause after have, the main clause stays possessive. The clause keeps its Mood
  // role DObj and becomes a material monotransitive configuration of its own, since "go" is
  // unlisted.
  EXPECT_THAT(trees_.front()->features,
              UnorderedElementsAreArray(configuration({"relational", "possessive"})));
  EXPECT_EQ(roleAt(0, 1), "Possessor");
  EXPECT_EQ(roleAt(7, 12), "DObj");
  EXPECT_THAT(featuresAt(7, 12),
              UnorderedElementsAreArray(configuration({"material", "monotransitive"})));
}

// seem takes an adjective, appear an NP object and get an adjective in xcomp, all expected
// attributive. kSheSeemsHappy comes from the shared fixtures, with its Attribute at [10,15). In
// the last row only the Subject is listed, so the clause must keep just the Subject and the
// Process.
TEST_F(TransitivityFixture, GetAppearAndSeemWithAnAttributeAreAttributive) {
  struct Case {
    const char* name;
    Sentence sentence;
    Names process;
    std::vector<Expected> constituents;
  };
  const std::vector<Case> cases = {
      {"seem with an adjective",
       kSheSeemsHappy,
       {"relational", "attributive"},
       {kSubj("Carrier"), {10, 15, "Attribute", &kParticipant}}},
      {"appear with an object",
       {"She appeared a fool.",
        "8 | 0 | 20 | clause | 0 | root\n"
        "6 | 0 | 3 | NP | 8 | nsubj\n"
        "1 | 0 | 3 | pron:nom:fem:sing:3:prs | 6 | head\n"
        "2 | 4 | 12 | verb:ind:past:fin | 8 | head\n"
        "7 | 13 | 19 | NP | 8 | obj\n"
        "3 | 13 | 14 | det:ind:art | 7 | det\n"
        "4 | 15 | 19 | noun:sing | 7 | head\n"
        "5 | 19 | 20 | punct | 8 | punct\n",
        {{0, "she"}, {4, "appear"}, {13, "a"}, {15, "fool"}}},
       {"relational", "attributive"},
       {kSubj("Carrier"), {13, 19, "Attribute", &kParticipant}}},
      {"get with an adjective",
       {"She got angry.",
        "6 | 0 | 14 | clause | 0 | root\n"
        "5 | 0 | 3 | NP | 6 | nsubj\n"
        "1 | 0 | 3 | pron:nom:fem:sing:3:prs | 5 | head\n"
        "2 | 4 | 7 | verb:ind:past:fin | 6 | head\n"
        "3 | 8 | 13 | adj:pos | 6 | xcomp\n"
        "4 | 13 | 14 | punct | 6 | punct\n",
        {{0, "she"}, {4, "get"}, {8, "angry"}, {13, "."}}},
       {"relational", "attributive"},
       {kSubj("Carrier"), {8, 13, "Attribute", &kParticipant}}},
      // get with a thing gotten: no process type; what is gotten is no participant.
      {"get with an object",
       {"She got a book.",
        "8 | 0 | 15 | clause | 0 | root\n"
        "6 | 0 | 3 | NP | 8 | nsubj\n"
        "1 | 0 | 3 | pron:nom:fem:sing:3:prs | 6 | head\n"
        "2 | 4 | 7 | verb:ind:past:fin | 8 | head\n"
        "7 | 8 | 14 | NP | 8 | obj\n"
        "3 | 8 | 9 | det:ind:art | 7 | det\n"
        "4 | 10 | 14 | noun:sing | 7 | head\n"
        "5 | 14 | 15 | punct | 8 | punct\n",
        {{0, "she"}, {4, "get"}, {8, "a"}, {10, "book"}}},
       {},
       {kSubj("Subj")}},
  };
  for (const Case& c : cases) {
    convert(c.sentence);
    // The case name stands in for the verb in the label.
    expectCase(*this, trees_.front().get(), {c.name, Shape::kBare, c.process, c.constituents});
  }
}

// "require" is in no lexicon file, so the modal reading comes from the passive participle with an
// xcomp clause. The Subject becomes Authorised and the clause the Activity, itself a
// configuration.
TEST_F(TransitivityFixture, PassiveVerbsOfModulationAreModal) {
  // He is required to leave.
  convert({"He is required to leave.",
           "8 | 0 | 24 | clause | 0 | root\n"
           "1 | 0 | 2 | pron:nom:masc:sing:3:prs | 8 | nsubj:pass\n"
           "2 | 3 | 5 | verb:ind:sing:3:pres:fin | 8 | aux:pass\n"
           "3 | 6 | 14 | verb:past:part:pass | 8 | head\n"
           "7 | 15 | 23 | clause | 8 | xcomp\n"
           "4 | 15 | 17 | part | 7 | mark\n"
           "5 | 18 | 23 | verb:inf | 7 | head\n"
           "6 | 23 | 24 | punct | 8 | punct\n",
           {{0, "he"}, {3, "be"}, {6, "require"}, {15, "to"}, {18, "leave"}, {23, "."}}});
  EXPECT_THAT(trees_.front()->features, UnorderedElementsAreArray(configuration({"modal"})));
  EXPECT_EQ(roleAt(0, 2), "Authorised");
  EXPECT_THAT(featuresAt(0, 2), UnorderedElementsAreArray(kParticipant));
  EXPECT_EQ(roleAt(15, 23), "Activity");
  EXPECT_THAT(featuresAt(15, 23),
              UnorderedElementsAreArray(configuration({"material", "monotransitive"})));

  // They have allowed Bob the trip.  An active clause with a past participle.
  convert({"They have allowed Bob the trip.",
           "10 | 0 | 31 | clause | 0 | root\n"
           "8 | 0 | 4 | NP | 10 | nsubj\n"
           "1 | 0 | 4 | pron:nom:plur:3:prs | 8 | head\n"
           "2 | 5 | 9 | verb:ind:pres:fin | 10 | aux\n"
           "3 | 10 | 17 | verb:past:part | 10 | head\n"
           "4 | 18 | 21 | propn:sing | 10 | iobj\n"
           "9 | 22 | 30 | NP | 10 | obj\n"
           "5 | 22 | 25 | det:def:art | 9 | det\n"
           "6 | 26 | 30 | noun:sing | 9 | head\n"
           "7 | 30 | 31 | punct | 10 | punct\n",
           {{0, "they"}, {5, "have"}, {10, "allow"}, {18, "Bob"}, {22, "the"}, {26, "trip"}}});
  // An active past participle (category without ":pass") after the auxiliary "have". The Subject
  // is Authority, the indirect object Authorised and the object NP the Activity, a plain
  // participant here.
  expectCase(*this, trees_.front().get(),
             {"allow",
              Shape::kBare,
              {"modal"},
              {{0, 4, "Authority", &kParticipant},
               {18, 21, "Authorised", &kParticipant},
               {22, 30, "Activity", &kParticipant}}});

  // A simple past is no past participle: the verb is an ordinary (unlisted) one.
  convert({"He required it.",
           "6 | 0 | 15 | clause | 0 | root\n"
           "5 | 0 | 2 | NP | 6 | nsubj\n"
           "1 | 0 | 2 | pron:nom:masc:sing:3:prs | 5 | head\n"
           "2 | 3 | 11 | verb:ind:past:fin | 6 | head\n"
           "3 | 12 | 14 | pron:acc:neut:sing:3:prs | 6 | obj\n"
           "4 | 14 | 15 | punct | 6 | punct\n",
           {{0, "he"}, {3, "require"}, {12, "it"}, {14, "."}}});
  // A finite simple past of "require" gets no modal reading: material monotransitive with Actor
  // and Goal.
  expectCase(*this, trees_.front().get(),
             {"require",
              Shape::kBare,
              {"material", "monotransitive"},
              {{0, 2, "Actor", &kParticipant}, {12, 14, "Goal", &kParticipant}}});
}

// ---- The worked sentences

TEST_F(TransitivityFixture, PassiveErgativeWithAByAgent) {
  // The window was broken by the boy.
  convert({"The window was broken by the boy.",
           "12 | 0 | 33 | clause | 0 | root\n"
           "9 | 0 | 10 | NP | 12 | nsubj:pass\n"
           "1 | 0 | 3 | det:def:art | 9 | det\n"
           "2 | 4 | 10 | noun:sing | 9 | head\n"
           "3 | 11 | 14 | verb:ind:sing:3:past:fin | 12 | aux:pass\n"
           "4 | 15 | 21 | verb:past:part:pass | 12 | head\n"
           "11 | 22 | 32 | PP | 12 | obl\n"
           "5 | 22 | 24 | adp | 11 | head\n"
           "10 | 25 | 32 | NP | 11 | PrepComp\n"
           "6 | 25 | 28 | det:def:art | 10 | det\n"
           "7 | 29 | 32 | noun:sing | 10 | head\n"
           "8 | 32 | 33 | punct | 12 | punct\n",
           {{0, "the"},
            {4, "window"},
            {11, "be"},
            {15, "break"},
            {22, "by"},
            {25, "the"},
            {29, "boy"},
            {32, "."}}});
  // The records of the layer: six items, pre-order, features in the scheme's order.
  const std::vector<SegmentItem> records = treesToSegments(trees_, false);
  // treesToSegments flattens the converted trees into layer records in pre-order. There are four:
  // clause, Subject, Process and by-phrase. The auxiliary "was" and the words inside the groups
  // leave no record.
  ASSERT_EQ(records.size(), 4u);
  // Checks one record in full; features are compared in order here, unlike in expectCase.
  const auto expect = [&](std::size_t i, std::int64_t sid, std::int64_t start, std::int64_t end,
                          std::int64_t parent, const char* role, const Names& features) {
    EXPECT_EQ(records[i].sid, sid) << i;
    EXPECT_EQ(records[i].start, start) << i;
    EXPECT_EQ(records[i].end, end) << i;
    // parent holds the parent's sid, and 0 marks the top.
    EXPECT_EQ(records[i].parent, parent) << i;
    EXPECT_EQ(records[i].role, role) << i;
    EXPECT_EQ(records[i].features, features) << i;
    EXPECT_EQ(records[i].lemma, "") << i;
  };
  // The top keeps the clause's id 12 and span and gets the role "Root". break has an ergative
  // sense, and the passive with a by-agent keeps the ergative reading.
  expect(0, 12, 0, 33, 0, "Root", {"ideational-unit", "configuration", "material", "ergative"});
  expect(1, 9, 0, 10, 12, "Goal", kParticipant);
  // The Process record is the participle alone, id 4 at [15,21).
  expect(2, 4, 15, 21, 12, "Process", kProcess);
  // The Actor is the whole prepositional group [22,32), "by" included.
  expect(3, 11, 22, 32, 12, "Actor", kParticipant);
}

// A fronted prepositional group left without a participant role becomes a Circumstance. expectCase
// admits only the two listed constituents and the Process, so the comma must be gone. "leave" is
// unlisted, so the clause is monotransitive even without an object.
TEST_F(TransitivityFixture, AdjunctsLeftOverAreCircumstances) {
  // In the morning, he left.
  convert({"In the morning, he left.",
           "11 | 0 | 24 | clause | 0 | root\n"
           "9 | 0 | 14 | PP | 11 | obl\n"
           "1 | 0 | 2 | adp | 9 | head\n"
           "8 | 3 | 14 | NP | 9 | PrepComp\n"
           "2 | 3 | 6 | det:def:art | 8 | det\n"
           "3 | 7 | 14 | noun:sing | 8 | head\n"
           "4 | 14 | 15 | punct | 11 | punct\n"
           "10 | 16 | 18 | NP | 11 | nsubj\n"
           "5 | 16 | 18 | pron:nom:masc:sing:3:prs | 10 | head\n"
           "6 | 19 | 23 | verb:ind:past:fin | 11 | head\n"
           "7 | 23 | 24 | punct | 11 | punct\n",
           {{0, "in"}, {3, "the"}, {7, "morning"}, {14, ","}, {16, "he"}, {19, "leave"}}});
  expectCase(*this, trees_.front().get(),
             {"leave",
              Shape::kBare,
              {"material", "monotransitive"},
              {{0, 14, "Circumstance", &kCircumstance}, {16, 18, "Actor", &kParticipant}}});

  // When he left, she cried.  An adverbial clause is a circumstance and a configuration.
  convert({"When he left, she cried.",
           "11 | 0 | 24 | clause | 0 | root\n"
           "9 | 0 | 12 | clause | 11 | advcl\n"
           "1 | 0 | 4 | adv:int | 9 | mark\n"
           "8 | 5 | 7 | NP | 9 | nsubj\n"
           "2 | 5 | 7 | pron:nom:masc:sing:3:prs | 8 | head\n"
           "3 | 8 | 12 | verb:ind:past:fin | 9 | head\n"
           "4 | 12 | 13 | punct | 11 | punct\n"
           "10 | 14 | 17 | NP | 11 | nsubj\n"
           "5 | 14 | 17 | pron:nom:fem:sing:3:prs | 10 | head\n"
           "6 | 18 | 23 | verb:ind:past:fin | 11 | head\n"
           "7 | 23 | 24 | punct | 11 | punct\n",
           {{0, "when"}, {5, "he"}, {8, "sleep"}, {14, "she"}, {18, "cry"}}});
  // The adverbial clause is listed with a null feature list because, as a configuration, it keeps
  // its children.
  expectCase(*this, trees_.front().get(),
             {"cry",
              Shape::kBare,
              {"material", "monotransitive"},
              {{0, 12, "Circumstance", nullptr}, {14, 17, "Actor", &kParticipant}}});
  // Its type comes from the lemma map, which gives "sleep" for "left", hence intransitive.
  EXPECT_THAT(featuresAt(0, 12),
              UnorderedElementsAreArray(configuration({"material", "intransitive"})));
  EXPECT_EQ(roleAt(5, 7), "Actor");
  // The subordinator "When" has no node left.
  EXPECT_EQ(roleAt(0, 4), "<no node>") << "the connector is no ideational unit";
}

TEST_F(TransitivityFixture, EmbeddedClausesHaveTheirOwnVoiceAndType) {
  // I think that he likes cheese.  The object clause is converted after the main clause
  // made it a participant; it is still an active like-type clause.
  convert({"I think that he likes cheese.",
           "11 | 0 | 29 | clause | 0 | root\n"
           "8 | 0 | 1 | NP | 11 | nsubj\n"
           "1 | 0 | 1 | pron:nom:sing:1:prs | 8 | head\n"
           "2 | 2 | 7 | verb:ind:pres:fin | 11 | head\n"
           "10 | 8 | 28 | clause | 11 | ccomp\n"
           "3 | 8 | 12 | sconj | 10 | mark\n"
           "9 | 13 | 15 | NP | 10 | nsubj\n"
           "4 | 13 | 15 | pron:nom:masc:sing:3:prs | 9 | head\n"
           "5 | 16 | 21 | verb:ind:sing:3:pres:fin | 10 | head\n"
           "6 | 22 | 28 | noun:sing | 10 | obj\n"
           "7 | 28 | 29 | punct | 11 | punct\n",
           {{0, "I"}, {2, "think"}, {8, "that"}, {13, "he"}, {16, "like"}, {22, "cheese"}}});
  // think is cognitive-state, and the ccomp clause is its Phenomenon, listed with a null feature
  // list.
  expectCase(*this, trees_.front().get(),
             {"think",
              Shape::kBare,
              {"mental", "cognitive-state", "mental-active"},
              {{0, 1, "Senser", &kParticipant}, {8, 28, "Phenomenon", nullptr}}});
  // The embedded clause is checked as a clause of its own. "he" is Senser and "cheese", a single
  // object word, is Phenomenon; with its Process that makes three children, so its "that" is gone.
  expectCase(*this, node(8, 28),
             {"like",
              Shape::kBare,
              {"mental", "like-type", "mental-active"},
              {{13, 15, "Senser", &kParticipant}, {22, 28, "Phenomenon", &kParticipant}}});

  // To leave pleased Ann.  A subject clause, converted before the main clause, stays a
  // configuration when the main clause makes it a participant.
  convert({"To leave pleased Ann.",
           "8 | 0 | 21 | clause | 0 | root\n"
           "7 | 0 | 8 | clause | 8 | csubj\n"
           "1 | 0 | 2 | part | 7 | mark\n"
           "2 | 3 | 8 | verb:inf | 7 | head\n"
           "3 | 9 | 16 | verb:ind:past:fin | 8 | head\n"
           "4 | 17 | 20 | propn:sing | 8 | obj\n"
           "5 | 20 | 21 | punct | 8 | punct\n",
           {{0, "to"}, {3, "leave"}, {9, "please"}, {17, "Ann"}, {20, "."}}});
  // please-type puts the Phenomenon on the Subject, here the csubj clause, and the Senser on the
  // object "Ann".
  expectCase(*this, trees_.front().get(),
             {"please",
              Shape::kBare,
              {"mental", "please-type", "mental-active"},
              {{0, 8, "Phenomenon", nullptr}, {17, 20, "Senser", &kParticipant}}});
  // The subject clause's verb "leave" is unlisted, so it is material monotransitive.
  EXPECT_THAT(featuresAt(0, 8),
              UnorderedElementsAreArray(configuration({"material", "monotransitive"})));
}

// ---- Pruning and the top node

TEST_F(TransitivityFixture, PruningKeepsParticipantSpansAndDissolvesOtherGroups) {
  // I saw the man who left.  The object group loses its words but keeps its span and the
  // relative clause.
  convert({"I saw the man who left.",
           "12 | 0 | 23 | clause | 0 | root\n"
           "8 | 0 | 1 | NP | 12 | nsubj\n"
           "1 | 0 | 1 | pron:nom:sing:1:prs | 8 | head\n"
           "2 | 2 | 5 | verb:ind:past:fin | 12 | head\n"
           "11 | 6 | 22 | NP | 12 | obj\n"
           "3 | 6 | 9 | det:def:art | 11 | det\n"
           "4 | 10 | 13 | noun:sing | 11 | head\n"
           "10 | 14 | 22 | clause | 11 | acl:relcl\n"
           "9 | 14 | 17 | NP | 10 | nsubj\n"
           "5 | 14 | 17 | pron:rel | 9 | head\n"
           "6 | 18 | 22 | verb:ind:past:fin | 10 | head\n"
           "7 | 22 | 23 | punct | 12 | punct\n",
           {{0, "I"}, {2, "eat"}, {6, "the"}, {10, "man"}, {14, "who"}, {18, "sleep"}}});
  // The lemma map gives "eat" for "saw" and "sleep" for "left"; the object group is looked up by
  // its full span [6,22).
  Tree* object = node(6, 22);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->role.value_or(""), "Goal");
  EXPECT_THAT(object->features, UnorderedElementsAreArray(kParticipant));
  // Of the group's determiner, noun and relative clause, only the clause is left under it.
  ASSERT_EQ(object->children.size(), 1u);
  Tree* relative = object->children.front().get();
  EXPECT_EQ(relative->id, 10);
  // The relative clause keeps its Mood role Qualif and becomes an intransitive configuration from
  // "sleep".
  EXPECT_EQ(relative->role.value_or(""), "Qualif");
  EXPECT_THAT(relative->features,
              UnorderedElementsAreArray(configuration({"material", "intransitive"})));
  // "who" is the Actor of the relative clause.
  EXPECT_EQ(roleAt(14, 17), "Actor");

  // The end of the war that he started.  A nominal top: the groups between it and the
  // relative clause hold no unit of their own and are dissolved; the top, left with the
  // clause alone, gives way to it.
  convert({"The end of the war that he started.",
           "14 | 0 | 35 | NP | 0 | root\n"
           "1 | 0 | 3 | det:def:art | 14 | det\n"
           "2 | 4 | 7 | noun:sing | 14 | head\n"
           "13 | 8 | 34 | PP | 14 | nmod\n"
           "3 | 8 | 10 | adp | 13 | head\n"
           "12 | 11 | 34 | NP | 13 | PrepComp\n"
           "4 | 11 | 14 | det:def:art | 12 | det\n"
           "5 | 15 | 18 | noun:sing | 12 | head\n"
           "11 | 19 | 34 | clause | 12 | acl:relcl\n"
           "6 | 19 | 23 | pron:rel | 11 | obj\n"
           "10 | 24 | 26 | NP | 11 | nsubj\n"
           "7 | 24 | 26 | pron:nom:masc:sing:3:prs | 10 | head\n"
           "8 | 27 | 34 | verb:ind:past:fin | 11 | head\n"
           "9 | 34 | 35 | punct | 14 | punct\n",
           {{0, "the"},
            {4, "end"},
            {8, "of"},
            {11, "the"},
            {15, "war"},
            {19, "that"},
            {24, "he"},
            {27, "start"}}});
  // The nominal top (NP 14) is given up: one tree remains, and its top is the relative clause 11.
  ASSERT_EQ(trees_.size(), 1u);
  Tree* top = trees_.front().get();
  EXPECT_EQ(top->id, 11);
  // The new top has no parent pointer, and its record below carries parent 0.
  EXPECT_EQ(top->parent, nullptr);
  const std::vector<SegmentItem> records = treesToSegments(trees_, false);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().parent, 0) << "the new top has no parent";
  // "that" [19,23), the relative pronoun in obj role, becomes Goal and "he" the Actor.
  expectCase(*this, top,
             {"start",
              Shape::kBare,
              {"material", "monotransitive"},
              {{19, 23, "Goal", &kParticipant}, {24, 26, "Actor", &kParticipant}}});
}

// "Go." is an imperative with a single verb. The unlisted "go" gives material monotransitive, and
// the Process is the top's only child.
TEST_F(TransitivityFixture, TopNodes) {
  // Go.  A configuration with a single constituent stays the top.
  convert({"Go.",
           "3 | 0 | 3 | clause | 0 | root\n"
           "1 | 0 | 2 | verb:imp:fin | 3 | head\n"
           "2 | 2 | 3 | punct | 3 | punct\n",
           {{0, "go"}, {2, "."}}});
  Tree* top = trees_.front().get();
  EXPECT_EQ(top->id, 3);
  EXPECT_THAT(top->features,
              UnorderedElementsAreArray(configuration({"material", "monotransitive"})));
  ASSERT_EQ(top->children.size(), 1u);
  EXPECT_EQ(top->children.front()->role.value_or(""), "Process");

  // Hello.  No unit at all: the top stays, empty.
  convert({"Hello.",
           "3 | 0 | 6 | UNKN | 0 | root\n"
           "1 | 0 | 5 | intj | 3 | head\n"
           "2 | 5 | 6 | punct | 3 | punct\n",
           {{0, "hello"}, {5, "."}}});
  // "Hello." has an UNKN top over an interjection. Nothing becomes a unit, so the same top stays
  // with no features, no children and its full span 0 to 6.
  top = trees_.front().get();
  EXPECT_EQ(top->id, 3);
  EXPECT_TRUE(top->features.empty());
  EXPECT_TRUE(top->children.empty());
  EXPECT_EQ(top->start, 0);
  EXPECT_EQ(top->end, 6);

  // He ran and she walked.  A clause complex keeps its top over the two configurations.
  convert({"He ran and she walked.",
           "11 | 0 | 22 | UNKN | 0 | root\n"
           "8 | 0 | 6 | clause | 11 | conj1\n"
           "7 | 0 | 2 | NP | 8 | nsubj\n"
           "1 | 0 | 2 | pron:nom:masc:sing:3:prs | 7 | head\n"
           "2 | 3 | 6 | verb:ind:past:fin | 8 | head\n"
           "3 | 7 | 10 | cconj | 11 | head\n"
           "10 | 11 | 21 | clause | 11 | conj2\n"
           "9 | 11 | 14 | NP | 10 | nsubj\n"
           "4 | 11 | 14 | pron:nom:fem:sing:3:prs | 9 | head\n"
           "5 | 15 | 21 | verb:ind:past:fin | 10 | head\n"
           "6 | 21 | 22 | punct | 11 | punct\n",
           {{0, "he"}, {3, "run"}, {7, "and"}, {11, "she"}, {15, "walk"}}});
  // In the clause complex the UNKN top 11 stays, without features, over the two conjunct
  // configurations.
  top = trees_.front().get();
  EXPECT_EQ(top->id, 11);
  EXPECT_TRUE(top->features.empty());
  ASSERT_EQ(top->children.size(), 2u);
  for (const auto& conjunct : top->children) {
    EXPECT_THAT(conjunct->features,
                UnorderedElementsAreArray(configuration({"material", "monotransitive"})));
    EXPECT_EQ(conjunct->children.size(), 2u) << "Actor and Process; the conjunction is pruned";
  }
  // The conjuncts carry "1" and "2" from their raw roles conj1 and conj2. The second is looked up
  // at [7,21), from the coordinator's start, not at its parse span [11,21).
  EXPECT_EQ(roleAt(0, 6), "1");
  EXPECT_EQ(roleAt(7, 21), "2");
}

// A fresh converter on which convertTrees has never run: convertTree on a one-node tree must throw
// std::logic_error rather than convert.
TEST_F(TransitivityFixture, ConvertTreeNeedsSetup) {
  TransitivityConverter fresh{project_};
  auto tree = std::make_unique<Tree>(1, 0, 3, "clause");
  EXPECT_THROW(fresh.convertTree(std::move(tree), *scheme_), std::logic_error);
}

// ---- The scheme

TEST_F(TransitivityFixture, TheSchemeDefinesEveryNameTheConverterWrites) {
  // Every name in the converter's list must be a feature of the scheme.
  for (const std::string& name : TransitivityConverter::emittedFeatures()) {
    EXPECT_NE(scheme_->getFeature(name), nullptr) << name;
  }
  // The list holds what conversions write: every sentence shape with every verb of the
  // fixture's lexicon, with nothing reported missing from the scheme.
  convert(shaped(Shape::kBare, "eat"));  // reads the lexicon
  // The fixture's conversion just above has read the lexicon, so lexDict holds every listed word,
  // nouns such as "tale" included. Added to them are be, have, get, seem and allow and the
  // unlisted "zorp".
  std::set<std::string> verbs = {"zorp", "be", "have", "get", "seem", "allow"};
  for (const auto& entry : converter_.lexDict()) verbs.insert(entry.first);
  std::set<std::string> seen;
  for (const std::string& verb : verbs) {
    for (Shape shape :
         {Shape::kObject, Shape::kBoth, Shape::kBare, Shape::kPassiveBy, Shape::kPassiveTo,
          Shape::kPassiveObjectBy, Shape::kPassiveIndirect, Shape::kObjectTo, Shape::kObjectFor,
          Shape::kClauseObject, Shape::kBareNounObject}) {
      // Every verb in every one of the eleven shapes, with "tale" as noun so the object shapes can
      // reach the report-noun choices; all conversions use converter_.
      convert(shaped(shape, verb, "tale"));
      // A std::function so the lambda can call itself through the captured reference.
      std::function<void(const Tree&)> collect = [&](const Tree& n) {
        seen.insert(n.features.begin(), n.features.end());
        for (const auto& child : n.children) collect(*child);
      };
      for (const auto& tree : trees_) collect(*tree);
    }
  }
  const auto& emitted = TransitivityConverter::emittedFeatures();
  for (const std::string& name : seen) {
    // Each feature actually written must be in the converter's list.
    EXPECT_NE(std::find(emitted.begin(), emitted.end(), name), emitted.end()) << name;
  }
  // The converter logs names the scheme lacks; the full scheme must produce no such line.
  EXPECT_THAT(log(), Not(HasSubstr("not in the scheme")));
}

TEST_F(TransitivityFixture, NamesTheSchemeLacksAreDroppedWithALogLine) {
  // A scheme of the call without the material types.
  const std::string path = testing::writeFile(
      dir_, "Small.xml",
      "<?xml version='1.0' encoding='utf-8'?>\n<NETWORK VERSION='1.1'>\n  <ROOT>\n"
      "    <FEATURE>\n      <NAME>ideational-unit</NAME>\n      <STATE>active</STATE>\n"
      "    </FEATURE>\n  </ROOT>\n  <SYSTEMS>\n"
      "    <SYSTEM>\n      <NAME>UNIT-TYPE</NAME>\n      <EC>ideational-unit</EC>\n"
      "      <FEATURES>\n"
      "        <FEATURE>\n          <NAME>configuration</NAME>\n          <STATE>active</STATE>\n"
      "        </FEATURE>\n"
      "        <FEATURE>\n          <NAME>process</NAME>\n          <STATE>active</STATE>\n"
      "        </FEATURE>\n"
      "        <FEATURE>\n          <NAME>participant</NAME>\n          <STATE>active</STATE>\n"
      "        </FEATURE>\n      </FEATURES>\n    </SYSTEM>\n"
      "    <SYSTEM>\n      <NAME>PROCESS-TYPE</NAME>\n      <EC>configuration</EC>\n"
      "      <FEATURES>\n"
      "        <FEATURE>\n          <NAME>material</NAME>\n          <STATE>active</STATE>\n"
      "        </FEATURE>\n"
      "        <FEATURE>\n          <NAME>mental</NAME>\n          <STATE>active</STATE>\n"
      "        </FEATURE>\n      </FEATURES>\n    </SYSTEM>\n"
      "  </SYSTEMS>\n</NETWORK>\n");
  // The small scheme has ideational-unit at the root with configuration, process and participant
  // under it, and only material and mental as process types. Circumstance and ergative are absent.
  std::string error;
  std::unique_ptr<Network> small = Network::load(path, error);
  ASSERT_NE(small, nullptr) << error;
  // break with no object gets the ergative reading, as in the first table. Only the scheme
  // differs; converter_ is used.
  convert(shaped(Shape::kBare, "break"), nullptr, small.get());
  // ergative is dropped and the remaining features keep their order, compared exactly here.
  EXPECT_EQ(trees_.front()->features, (Names{"ideational-unit", "configuration", "material"}));
  // The Subject's participant features are both in the small scheme and so are kept.
  EXPECT_EQ(featuresAt(0, 3), kParticipant);
  // The dropped name is logged in a warning line that names it.
  EXPECT_THAT(log(), HasSubstr("WARNING: Transitivity feature not in the scheme: ergative"));
}

}  // namespace
}  // namespace lemvara
