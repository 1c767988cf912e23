/*
 * Exercises EditableNetwork, which loads a scheme file, edits its features and systems in memory
 * and writes the result back to the same path. The SchemeEditing fixture writes a fixture scheme
 * into a temporary folder and opens it. changeScheme takes an operator name and an argument list
 * and answers "Success" or an "Error: ..." text; on success the file is saved. Most tests
 * therefore check two things: an object reopened from the file, which shows what was written, and
 * the fixture's own network, which shows the state in memory. Further tests cover the
 * unknown-feature branch, the unique-name helpers and which operators changesCodings reports.
 */
#include "scheme/editable_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scheme/network_writer.h"
#include "scheme_fixtures.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::fileBytes;
using testing::kClauseScheme;
using testing::kSmallScheme;
using testing::TempDir;
using testing::writeScheme;

// Collects feature names in order, so a vector of pointers can be compared with a Names list in
// one EXPECT_EQ.
std::vector<std::string> names(const std::vector<Feature*>& features) {
  std::vector<std::string> out;
  for (const Feature* f : features) out.push_back(f->name);
  return out;
}

// Same as names, for systems, e.g. to compare a feature's extenders by name.
std::vector<std::string> systemNames(const std::vector<System*>& systems) {
  std::vector<std::string> out;
  for (const System* s : systems) out.push_back(s->name);
  return out;
}

using Names = std::vector<std::string>;

// Edits the clause scheme through changeScheme and reads the saved file back.
class SchemeEditing : public ::testing::Test {
 protected:
  // Every test starts from the clause scheme; tests on the small scheme call load again.
  void SetUp() override { load(kClauseScheme); }
  // Replaces path and network together, so edit and reread always open the file that network saves
  // to; the previous network object is destroyed.
  void load(std::string_view text) {
    path = writeScheme(dir, text);
    network = EditableNetwork::open(path);
  }
  // Runs one op, which must succeed, and returns the scheme as read from the file.
  std::unique_ptr<EditableNetwork> edit(std::string_view op, const Names& args) {
    // EXPECT rather than ASSERT, so a refused op is reported with its name and the test still
    // reads the file back.
    EXPECT_EQ(network->changeScheme(op, args), "Success") << op;
    // A fresh object read from disk, so checks on it see only what was saved, while network keeps
    // the edited state in memory.
    return EditableNetwork::open(path);
  }
  std::unique_ptr<EditableNetwork> reread() { return EditableNetwork::open(path); }

  // Declared before network, so it is destroyed after it and the folder outlives the object whose
  // file it holds.
  TempDir dir;
  std::string path;
  std::unique_ptr<EditableNetwork> network;
};

TEST_F(SchemeEditing, RefusedEditsAnswerAnErrorAndChangeNothing) {
  struct Case {
    const char* op;
    Names args;
    const char* reply;
  };
  // Each reply must match exactly. All cases run on one network, so a refusal that half-applied an
  // edit would also spoil every later case.
  const Case cases[] = {
      {"frobnicate", {"past"}, "Error: unknown operator: frobnicate"},
      {"renameFeature", {"nope", "x"}, "Error: uknown feature: nope"},
      {"moveFeatureUp", {"MOOD"}, "Error: uknown feature: MOOD"},
      {"deleteSystem", {"NOPE"}, "Error: uknown system: NOPE"},
      {"addFeature", {"declarative", "x"}, "Error: uknown system: declarative"},
      {"renameFeature", {"past"}, "Error: missing argument for renameFeature"},
      {"deleteFeature", {}, "Error: missing argument for deleteFeature"},
      // Second arguments naming no feature.
      {"replaceFeature", {"past", "ghost"}, "Error: uknown feature: ghost"},
      {"changeFeatureSystem", {"MOOD", "ghost"}, "Error: uknown feature: ghost"},
      {"changeSystemFeature", {"TENSE", "ghost"}, "Error: uknown feature: ghost"},
      // New names already taken or unusable.
      {"renameFeature", {"past", "present"}, "Error: a feature named present already exists"},
      {"renameFeature", {"past", "clause"}, "Error: a feature named clause already exists"},
      {"addFeature", {"MOOD", "wh"}, "Error: a feature named wh already exists"},
      {"renameSystem", {"MOOD", "TENSE"}, "Error: a system named TENSE already exists"},
      {"renameFeature", {"past", "a;b"}, "Error: not a usable feature name: a;b"},
      {"addFeature", {"MOOD", "a\tb"}, "Error: not a usable feature name: a\tb"},
      {"renameFeature", {"past", ""}, "Error: a feature name cannot be empty"},
      {"renameSystem", {"MOOD", ""}, "Error: a system name cannot be empty"},
      // The root and moves that would cut a part of the scheme off from the root.
      {"deleteFeature", {"clause"}, "Error: the root feature cannot be deleted"},
      {"replaceFeature", {"clause", "past"}, "Error: the root feature cannot be replaced"},
      {"replaceFeature", {"past", "clause"}, "Error: the root feature cannot be moved"},
      {"changeFeatureSystem", {"MOOD", "clause"}, "Error: the root feature cannot be moved"},
      {"moveFeatureUp", {"clause"}, "Error: the root feature belongs to no system"},
      {"replaceFeature", {"past", "past"}, "Error: a feature cannot replace itself"},
      {"replaceFeature",
       {"interrogative", "positive"},
       "Error: feature positive lies below interrogative"},
      {"replaceFeature",
       {"polar", "interrogative"},
       "Error: system INTERROG-TYPE lies below feature interrogative"},
      {"changeFeatureSystem",
       {"POLARITY", "interrogative"},
       "Error: system POLARITY lies below feature interrogative"},
      {"changeSystemFeature",
       {"INTERROG-TYPE", "wh"},
       "Error: feature wh lies in or below system INTERROG-TYPE"},
      {"changeSystemFeature",
       {"MOOD", "positive"},
       "Error: feature positive lies in or below system MOOD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(network->changeScheme(c.op, c.args), c.reply);
    // The file must still be the fixture text byte for byte: a refused op may not save.
    EXPECT_EQ(fileBytes(path), kClauseScheme);
    // A freshly loaded clause scheme writes out exactly as kClauseScheme, so any difference here
    // means the refused op changed memory.
    EXPECT_EQ(networkText(*network), kClauseScheme) << "the scheme in memory is unchanged";
  }
}

// System names derive from the entry feature: "noun" gives NOUN-TYPE, and the second system,
// finding that taken, gets NOUN-TYPE2. Feature numbers run across the scheme: the first system
// holds feature1 and feature2, so the second starts at feature3.
TEST_F(SchemeEditing, AddSystemUnderMakesNumberedSystemsAndFeatures) {
  load(kSmallScheme);
  edit("addSystemUnder", {"noun"});
  auto saved = edit("addSystemUnder", {"noun"});
  EXPECT_EQ(saved->systemNames(), (Names{"WORD-CLASS", "NOUN-TYPE", "NOUN-TYPE2"}));
  EXPECT_EQ(saved->getSystemFeatureNames("NOUN-TYPE"), (Names{"feature1", "feature2"}));
  EXPECT_EQ(saved->getSystemFeatureNames("NOUN-TYPE2"), (Names{"feature3", "feature4"}));
  // Each new system is appended to the entry feature's extenders, in creation order.
  EXPECT_EQ(saved->getFeature("noun")->extenders,
            (std::vector<System*>{saved->getSystem("NOUN-TYPE"), saved->getSystem("NOUN-TYPE2")}));

  // Below the inactive verb the new system and its features are inactive; below the root
  // they are active whatever the root's state.
  System* verbType = network->addSystemUnder(network->getFeature("verb"));
  // Called directly rather than through changeScheme, so nothing is saved; the in-memory network
  // already holds feature1 to feature4, so numbering goes on at feature5.
  EXPECT_EQ(verbType->name, "VERB-TYPE");
  EXPECT_FALSE(verbType->active);
  EXPECT_EQ(names(verbType->features), (Names{"feature5", "feature6"}));
  EXPECT_FALSE(verbType->features[0]->active);
  // The root is made inactive only in memory, to show that a system added under it does not take
  // its state.
  network->root()->active = false;
  System* wordType = network->addSystemUnder(network->root());
  EXPECT_TRUE(wordType->active);
  EXPECT_TRUE(wordType->features[1]->active);
}

TEST_F(SchemeEditing, AddSystemUnderWritesTheNewSystemBelowItsFeature) {
  load(kSmallScheme);
  edit("addSystemUnder", {"noun"});
  std::string expected(kSmallScheme);
  // rfind finds the last closing SYSTEMS tag, so the new system is expected after every existing
  // one, with both of its features written as active.
  expected.insert(expected.rfind("\n  </SYSTEMS>"), R"(
    <SYSTEM>
      <NAME>NOUN-TYPE</NAME>
      <EC>noun</EC>
      <FEATURES>
        <FEATURE>
          <NAME>feature1</NAME>
          <STATE>active</STATE>
        </FEATURE>
        <FEATURE>
          <NAME>feature2</NAME>
          <STATE>active</STATE>
        </FEATURE>
      </FEATURES>
    </SYSTEM>
)");
  EXPECT_EQ(fileBytes(path), expected);
}

TEST_F(SchemeEditing, RenameFeatureRenamesEverywhere) {
  auto saved = edit("renameFeature", {"interrogative", "question"});
  // interrogative's replacement keeps the second slot in MOOD, and INTERROG-TYPE's entry condition
  // names the new name.
  EXPECT_EQ(saved->getSystemFeatureNames("MOOD"), (Names{"declarative", "question", "imperative"}));
  EXPECT_EQ(saved->getSystem("INTERROG-TYPE")->entrycond.text(), "question");
  EXPECT_FALSE(saved->hasFeature("interrogative"));
  // Realisations naming the feature follow it; other words stay.
  EXPECT_EQ(saved->getFeature("imperative")->realisations.at(0).args, "Predicator question");
  // The feature moves to the end of the map; the load-order list is not updated.
  EXPECT_EQ(network->currentFeatureNames().back(), "question");
  // Index 2 follows load order: clause, declarative, interrogative.
  EXPECT_EQ(network->getAllFeatureNames().at(2), "interrogative");
  // The renamed Feature is the same object MOOD holds at position 1, so renaming keeps the pointer
  // in place.
  EXPECT_EQ(network->getFeature("question"), network->getSystem("MOOD")->features[1]);

  saved = edit("renameFeature", {"finite", "fin"});
  // Names inside compound entry conditions are rewritten too: and(declarative,finite) becomes
  // and(declarative,fin).
  EXPECT_EQ(saved->getSystem("TENSE")->entrycond.text(), "and(declarative,fin)");
  // Only whole names are rewritten.
  network->root()->realisations.push_back({"Insert", "question-tag,question (questions)"});
  edit("renameFeature", {"question", "ask"});
  // "question-tag" and "(questions)" keep their text; only the standalone question between the
  // comma and the space becomes ask.
  EXPECT_EQ(reread()->root()->realisations.at(1).args, "question-tag,ask (questions)");
}

TEST_F(SchemeEditing, DeleteFeatureTakesItsSubNetworkWithIt) {
  auto saved = edit("deleteFeature", {"interrogative"});
  // Removing interrogative takes INTERROG-TYPE below it and POLARITY, which is entered only by
  // features of INTERROG-TYPE.
  EXPECT_EQ(saved->systemNames(), (Names{"MOOD", "TENSE", "FINITENESS"}));
  EXPECT_EQ(saved->getSystemFeatureNames("MOOD"), (Names{"declarative", "imperative"}));
  for (const char* gone : {"interrogative", "polar", "wh", "positive", "negative"})
    EXPECT_FALSE(saved->hasFeature(gone)) << gone;
  // The in-memory network is pruned as well, not only the saved file.
  EXPECT_EQ(network->getSystem("POLARITY"), nullptr);
  EXPECT_EQ(network->getFeature("positive"), nullptr);
}

TEST_F(SchemeEditing, DeletingOneFeatureOfAnAndLeavesASimpleCondition) {
  // TENSE was entered by and(declarative,finite); with finite gone only declarative is left, and
  // the condition is stored as a simple one.
  auto saved = edit("deleteFeature", {"finite"});
  const System* tense = saved->getSystem("TENSE");
  ASSERT_NE(tense, nullptr);
  EXPECT_EQ(tense->entrycond.op, "simple");
  EXPECT_EQ(tense->entrycond.text(), "declarative");
  // A simple condition is written as the bare feature name inside EC.
  EXPECT_NE(fileBytes(path).find("<NAME>TENSE</NAME>\n      <EC>declarative</EC>\n"),
            std::string::npos);
  EXPECT_EQ(saved->getSystemFeatureNames("FINITENESS"), (Names{"non-finite"}));
}

TEST_F(SchemeEditing, DeletingTheLastFeaturesOfASystemDeletesIt) {
  // POLARITY was entered by or(polar,wh); dropping polar leaves the condition on wh alone.
  edit("deleteFeature", {"polar"});
  EXPECT_EQ(reread()->getSystem("POLARITY")->entrycond.text(), "wh");
  // Deleting wh empties INTERROG-TYPE, so it goes; POLARITY then has no entry feature left and
  // goes too, taking negative with it.
  auto saved = edit("deleteFeature", {"wh"});
  EXPECT_EQ(saved->systemNames(), (Names{"MOOD", "TENSE", "FINITENESS"}));
  EXPECT_EQ(saved->getFeature("interrogative")->extenders.size(), 0u);
  EXPECT_FALSE(saved->hasFeature("negative"));
}

TEST_F(SchemeEditing, DeleteSystemTakesEverythingBelowIt) {
  auto saved = edit("deleteSystem", {"MOOD"});
  // TENSE is also entered by finite, so it stays, now on finite alone.
  EXPECT_EQ(saved->systemNames(), (Names{"FINITENESS", "TENSE"}));
  EXPECT_EQ(saved->getSystem("TENSE")->entrycond.text(), "finite");
  // A freshly written scheme reads top-down.
  EXPECT_EQ(saved->currentFeatureNames(),
            (Names{"clause", "finite", "non-finite", "past", "present"}));
  // In memory the root keeps only FINITENESS among its systems.
  EXPECT_EQ(systemNames(network->root()->extenders), (Names{"FINITENESS"}));
}

TEST_F(SchemeEditing, MovingFeaturesWithinTheirSystem) {
  struct Case {
    const char* op;
    const char* feature;
    Names mood;
  };
  // The last two cases test the ends: moving the first feature up or the last one down leaves the
  // order as it was and still succeeds.
  const Case cases[] = {
      {"moveFeatureUp", "interrogative", {"interrogative", "declarative", "imperative"}},
      {"moveFeatureUp", "declarative", {"declarative", "interrogative", "imperative"}},
      {"moveFeatureDown", "declarative", {"interrogative", "declarative", "imperative"}},
      {"moveFeatureDown", "imperative", {"declarative", "interrogative", "imperative"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.feature);
    // Reload, so every case starts from declarative, interrogative, imperative.
    load(kClauseScheme);
    EXPECT_EQ(edit(c.op, {c.feature})->getSystemFeatureNames("MOOD"), c.mood);
  }
}

TEST_F(SchemeEditing, AMoveThatChangesNothingStillSaves) {
  // A scheme file in another layout is written anew in the standard one.
  load(
      "<NETWORK><ROOT><FEATURE><NAME>word</NAME><STATE>active</STATE></FEATURE></ROOT>"
      "<SYSTEMS><SYSTEM><NAME>WORD-CLASS</NAME><EC>word</EC><FEATURES>"
      "<FEATURE><NAME>noun</NAME><STATE>active</STATE></FEATURE>"
      "<FEATURE><NAME>verb</NAME></FEATURE></FEATURES></SYSTEM></SYSTEMS></NETWORK>");
  // noun is already first, so the move changes nothing; it still answers Success and rewrites the
  // file.
  EXPECT_EQ(network->changeScheme("moveFeatureUp", {"noun"}), "Success");
  EXPECT_EQ(fileBytes(path), kSmallScheme);
}

TEST_F(SchemeEditing, AddFeatureAppendsAnActiveFeature) {
  auto saved = edit("addFeature", {"MOOD", "exclamative"});
  EXPECT_EQ(saved->getSystemFeatureNames("MOOD"),
            (Names{"declarative", "interrogative", "imperative", "exclamative"}));
  const Feature* added = saved->getFeature("exclamative");
  EXPECT_TRUE(added->active);
  EXPECT_TRUE(added->gloss.empty());
  EXPECT_TRUE(added->realisations.empty());
  // Unlike a rename, an added feature is appended to the load-order list in memory.
  EXPECT_EQ(network->getAllFeatureNames().back(), "exclamative");
  // Reread, the new feature sits where MOOD's features are read: clause 0, declarative 1,
  // interrogative 2, imperative 3, exclamative 4.
  EXPECT_EQ(saved->featureNameOrder("exclamative"), 4u) << "read back within MOOD";
}

TEST_F(SchemeEditing, ChangeFeatureSystemMovesAFeatureToTheEnd) {
  auto saved = edit("changeFeatureSystem", {"MOOD", "wh"});
  EXPECT_EQ(saved->getSystemFeatureNames("MOOD"),
            (Names{"declarative", "interrogative", "imperative", "wh"}));
  EXPECT_EQ(saved->getSystemFeatureNames("INTERROG-TYPE"), (Names{"polar"}));
  // POLARITY is still entered by or(polar,wh): entry conditions name features, so moving wh to
  // another system leaves the condition unchanged.
  EXPECT_EQ(saved->getSystem("POLARITY")->entrycond.text(), "or(polar,wh)");

  // Within its own system it goes to the end, even as the system's only feature.
  saved = edit("changeFeatureSystem", {"INTERROG-TYPE", "polar"});
  EXPECT_EQ(saved->getSystemFeatureNames("INTERROG-TYPE"), (Names{"polar"}));

  // A system left empty goes; what is below the moved feature stays with it.
  edit("changeFeatureSystem", {"MOOD", "non-finite"});
  saved = edit("changeFeatureSystem", {"MOOD", "finite"});
  EXPECT_EQ(saved->getSystem("FINITENESS"), nullptr);
  EXPECT_EQ(saved->getSystemFeatureNames("MOOD"),
            (Names{"declarative", "interrogative", "imperative", "wh", "non-finite", "finite"}));
  // TENSE stays entered by finite, which took its sub-network with it.
  EXPECT_EQ(saved->getSystem("TENSE")->entrycond.text(), "and(declarative,finite)");
}

TEST_F(SchemeEditing, ReplaceFeaturePutsTheOtherFeatureInItsPlace) {
  // finite takes interrogative's slot in MOOD and leaves FINITENESS; interrogative and everything
  // below it are deleted.
  auto saved = edit("replaceFeature", {"interrogative", "finite"});
  EXPECT_EQ(saved->getSystemFeatureNames("MOOD"), (Names{"declarative", "finite", "imperative"}));
  EXPECT_EQ(saved->getSystemFeatureNames("FINITENESS"), (Names{"non-finite"}));
  // FINITENESS still holds non-finite, so it stays.
  EXPECT_EQ(saved->systemNames(), (Names{"MOOD", "TENSE", "FINITENESS"}));
  // finite keeps its own sub-system.
  EXPECT_EQ(saved->getSystem("TENSE")->entrycond.text(), "and(declarative,finite)");
  EXPECT_FALSE(saved->hasFeature("polar"));
}

TEST_F(SchemeEditing, ReplaceFeatureWithinOneSystem) {
  // imperative moves into declarative's slot at the front and its old slot goes; deleting
  // declarative reduces TENSE's and(declarative,finite) to finite.
  auto saved = edit("replaceFeature", {"declarative", "imperative"});
  EXPECT_EQ(saved->getSystemFeatureNames("MOOD"), (Names{"imperative", "interrogative"}));
  EXPECT_EQ(saved->getSystem("TENSE")->entrycond.text(), "finite");
}

TEST_F(SchemeEditing, ReplacingTheOnlyFeatureOfASystemKeepsTheMovedFeature) {
  // After this INTERROG-TYPE holds only polar, and POLARITY is entered by polar alone.
  edit("deleteFeature", {"wh"});
  // past moves into INTERROG-TYPE, leaving present in TENSE; deleting polar leaves POLARITY
  // without an entry feature, so it goes.
  auto saved = edit("replaceFeature", {"polar", "past"});
  EXPECT_EQ(saved->getSystemFeatureNames("INTERROG-TYPE"), (Names{"past"}));
  EXPECT_EQ(saved->getSystemFeatureNames("TENSE"), (Names{"present"}));
  EXPECT_EQ(saved->getSystem("POLARITY"), nullptr);
  EXPECT_EQ(saved->getFeature("past")->system, saved->getSystem("INTERROG-TYPE"));
}

TEST_F(SchemeEditing, ReplaceFeatureDeletesTheMovedFeaturesEmptiedSystem) {
  // With finite deleted, FINITENESS holds only non-finite.
  edit("deleteFeature", {"finite"});
  // Moving non-finite into imperative's slot empties FINITENESS, which is then deleted.
  auto saved = edit("replaceFeature", {"imperative", "non-finite"});
  EXPECT_EQ(saved->getSystem("FINITENESS"), nullptr);
  EXPECT_EQ(saved->getSystemFeatureNames("MOOD"),
            (Names{"declarative", "interrogative", "non-finite"}));
}

TEST_F(SchemeEditing, RenameSystemKeepsItsPlace) {
  auto saved = edit("renameSystem", {"INTERROG-TYPE", "QUESTION-TYPE"});
  EXPECT_EQ(saved->systemNames(),
            (Names{"MOOD", "TENSE", "QUESTION-TYPE", "POLARITY", "FINITENESS"}));
  EXPECT_EQ(saved->getSystemFeatureNames("QUESTION-TYPE"), (Names{"polar", "wh"}));
  EXPECT_EQ(network->getSystem("INTERROG-TYPE"), nullptr);
  // Renaming a system to its own name is not refused as a taken name.
  EXPECT_EQ(network->changeScheme("renameSystem", {"MOOD", "MOOD"}), "Success");
}

TEST_F(SchemeEditing, MovingSystemsAmongTheSystemsOfTheirEntryFeature) {
  // MOOD and FINITENESS are both systems of the root; FINITENESS moves ahead of MOOD, and the
  // rewritten file lists TENSE right after it.
  auto saved = edit("moveSystemUp", {"FINITENESS"});
  EXPECT_EQ(saved->systemNames(),
            (Names{"FINITENESS", "TENSE", "MOOD", "INTERROG-TYPE", "POLARITY"}));
  // Already first: the op still answers Success (edit requires it) and the order stays.
  saved = edit("moveSystemUp", {"FINITENESS"});
  EXPECT_EQ(saved->systemNames()[0], "FINITENESS") << "the first system stays first";
  saved = edit("moveSystemDown", {"FINITENESS"});
  EXPECT_EQ(saved->systemNames(),
            (Names{"MOOD", "TENSE", "INTERROG-TYPE", "POLARITY", "FINITENESS"}));
  // Already last among the root's systems; the saved file is again exactly kClauseScheme.
  EXPECT_EQ(network->changeScheme("moveSystemDown", {"FINITENESS"}), "Success");
  EXPECT_EQ(fileBytes(path), kClauseScheme);
}

TEST_F(SchemeEditing, MovingASystemOfTwoEntryFeaturesMovesItAtTheFirstThatAllows) {
  // The new system is appended to finite's extenders, after TENSE.
  System* finiteType = network->addSystemUnder(network->getFeature("finite"));
  System* tense = network->getSystem("TENSE");
  // Below declarative TENSE is alone; below finite it is first.
  EXPECT_TRUE(tense->moveDown());
  EXPECT_EQ(network->getFeature("finite")->extenders, (std::vector<System*>{finiteType, tense}));
  EXPECT_EQ(network->getFeature("declarative")->extenders, std::vector<System*>{tense});
  // Now last under finite and alone under declarative, so no move is possible and moveDown answers
  // false.
  EXPECT_FALSE(tense->moveDown());
  EXPECT_TRUE(tense->moveUp());
  EXPECT_EQ(network->getFeature("finite")->extenders, (std::vector<System*>{tense, finiteType}));
}

TEST_F(SchemeEditing, ChangeSystemFeatureAttachesTheSystemAtTheNextReading) {
  // The system keeps its place in memory, so the file lists it where it was, only with the new EC.
  auto saved = edit("changeSystemFeature", {"INTERROG-TYPE", "finite"});
  // In the saved file the system keeps its place but names the new feature.
  EXPECT_EQ(saved->systemNames(),
            (Names{"MOOD", "TENSE", "INTERROG-TYPE", "POLARITY", "FINITENESS"}));
  EXPECT_NE(fileBytes(path).find("<NAME>INTERROG-TYPE</NAME>\n      <EC>finite</EC>\n"),
            std::string::npos);
  // On reading back it hangs under finite, after TENSE, and wh now lies below finite.
  EXPECT_TRUE(saved->getFeature("interrogative")->extenders.empty());
  EXPECT_EQ(systemNames(saved->getFeature("finite")->extenders), (Names{"TENSE", "INTERROG-TYPE"}));
  EXPECT_TRUE(saved->getFeature("wh")->subsumesFeat(*saved->getFeature("finite")));
  // Written again, it stands below finite.
  ASSERT_TRUE(saved->saveNetwork());
  EXPECT_EQ(reread()->systemNames(),
            (Names{"MOOD", "TENSE", "FINITENESS", "INTERROG-TYPE", "POLARITY"}));
}

TEST_F(SchemeEditing, EditsInSuccessionKeepTheSchemeReadable) {
  // Each op acts on the result of those before: POLAR-TYPE with feature1 and feature2 is added
  // under polar, feature1 is renamed, present moves into it, deleting past then empties TENSE, and
  // deleting INTERROG-TYPE removes polar, wh, POLARITY and the renamed POLAR-KIND.
  for (const auto& [op, args] : std::vector<std::pair<std::string, Names>>{
           {"addSystemUnder", {"polar"}},
           {"renameFeature", {"feature1", "yes-no"}},
           {"changeFeatureSystem", {"POLAR-TYPE", "present"}},
           {"deleteFeature", {"past"}},
           {"renameSystem", {"POLAR-TYPE", "POLAR-KIND"}},
           {"deleteSystem", {"INTERROG-TYPE"}}}) {
    EXPECT_EQ(network->changeScheme(op, args), "Success") << op;
  }
  auto saved = reread();
  EXPECT_EQ(saved->systemNames(), (Names{"MOOD", "FINITENESS"}));
  EXPECT_EQ(saved->currentFeatureNames(), (Names{"clause", "declarative", "interrogative",
                                                 "imperative", "finite", "non-finite"}));
  // The writer's text for the reread scheme equals that for the one in memory, so after the whole
  // chain memory and file agree.
  EXPECT_EQ(networkText(*saved), networkText(*network));
}

TEST(SchemeUnknownFeatures, AddUnknownFeatureBuildsTheUnknownBranch) {
  TempDir dir;
  std::string path = writeScheme(dir, kSmallScheme);
  auto network = EditableNetwork::open(path);
  // The first unknown feature creates an "unknown" feature at the end of WORD-CLASS and a system
  // UNKNOWN- entered by it; later ones join that system.
  Feature* adj = network->addUnknownFeature("adj", "e.g., 'big'");
  ASSERT_NE(adj, nullptr) << network->lastError();
  Feature* adv = network->addUnknownFeature("adv");
  ASSERT_NE(adv, nullptr);
  // Nothing is written until saveNetwork is called.
  EXPECT_EQ(fileBytes(path), kSmallScheme) << "the caller saves";
  ASSERT_TRUE(network->saveNetwork());

  auto saved = EditableNetwork::open(path);
  EXPECT_EQ(saved->getSystemFeatureNames("WORD-CLASS"), (Names{"noun", "verb", "unknown"}));
  EXPECT_TRUE(saved->getFeature("unknown")->active);
  EXPECT_EQ(saved->systemNames(), (Names{"WORD-CLASS", "UNKNOWN-"}));
  EXPECT_EQ(saved->getSystem("UNKNOWN-")->entrycond.text(), "unknown");
  EXPECT_EQ(saved->getSystemFeatureNames("UNKNOWN-"), (Names{"adj", "adv"}));
  EXPECT_EQ(saved->getFeature("adj")->gloss, "e.g., 'big'");
  EXPECT_TRUE(saved->getFeature("adv")->active);

  // A name already in the scheme is refused with nullptr, and lastError names it.
  EXPECT_EQ(network->addUnknownFeature("noun"), nullptr);
  EXPECT_NE(network->lastError().find("noun"), std::string::npos);
}

TEST(SchemeUnknownFeatures, TheUnknownSystemNameIsNumberedWhenTaken) {
  TempDir dir;
  auto network = EditableNetwork::open(writeScheme(dir, kSmallScheme));
  // Takes the name the unknown branch would use, so that branch gets the numbered name UNKNOWN-2.
  network->addSystem("UNKNOWN-", network->getFeature("noun"));
  Feature* adj = network->addUnknownFeature("adj");
  ASSERT_NE(adj, nullptr);
  EXPECT_EQ(adj->system->name, "UNKNOWN-2");
  // The parts are joined with a hyphen; NOUN-TYPE is not yet taken, so no number is added, and no
  // featureN name exists, so feature1 is free.
  EXPECT_EQ(network->uniqueSystemName1("NOUN", "TYPE"), "NOUN-TYPE");
  EXPECT_EQ(network->uniqueFeatureName(), "feature1");
}

TEST(SchemeUnknownFeatures, ASchemeWithoutSystemsCannotTakeUnknownFeatures) {
  TempDir dir;
  auto network = EditableNetwork::open(
      writeScheme(dir, "<NETWORK><ROOT><FEATURE><NAME>r</NAME></FEATURE></ROOT></NETWORK>"));
  // With no system to attach the unknown branch to, the call fails and leaves no "unknown" feature
  // behind.
  EXPECT_EQ(network->addUnknownFeature("adj"), nullptr);
  EXPECT_FALSE(network->lastError().empty());
  EXPECT_FALSE(network->hasFeature("unknown"));
}

TEST(SchemeEditingOps, OpsThatChangeStoredCodings) {
  // Flagged: renaming, deleting or moving features and re-attaching a system.
  for (const char* op : {"renameFeature", "deleteFeature", "deleteSystem", "replaceFeature",
                         "changeFeatureSystem", "changeSystemFeature"})
    EXPECT_TRUE(EditableNetwork::changesCodings(op)) << op;
  // Not flagged: adding, reordering, renaming a system, and an operator name the class does not
  // know.
  for (const char* op : {"addSystemUnder", "moveFeatureUp", "moveFeatureDown", "addFeature",
                         "renameSystem", "moveSystemUp", "moveSystemDown", "frobnicate"})
    EXPECT_FALSE(EditableNetwork::changesCodings(op)) << op;
}

}  // namespace
}  // namespace lemvara
