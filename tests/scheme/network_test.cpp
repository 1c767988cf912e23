/*
 * Tests the scheme network model. Each test writes a scheme file into a temporary directory, opens
 * it with Network::open, and checks the resulting features and systems: their paths, neighbours,
 * enumerations, name orders and text lines. The ClauseNetwork fixture loads kClauseScheme afresh
 * for every test, and its f() helper looks features up by name. Other tests build small schemes
 * inline to reach corner cases: sorting of names, inactive systems, an entry condition that refers
 * back to its own system, and editing with addSystem, addFeature, addExtender and addRealisation.
 */
#include "scheme/network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scheme_fixtures.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::kClauseScheme;
using testing::TempDir;
using testing::writeScheme;

// Keeps the order of the input, so a test that compares its result also checks the order in which
// the network returned the features.
std::vector<std::string> names(const std::vector<Feature*>& features) {
  std::vector<std::string> out;
  for (const Feature* f : features) out.push_back(f->name);
  return out;
}

// Takes the vector by value and sorts a copy of the names. It is used where the test does not fix
// the order, such as simple paths, whose first entry is checked separately.
std::vector<std::string> sortedNames(std::vector<Feature*> features) {
  auto out = names(features);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> systemNames(const std::vector<System*>& systems) {
  std::vector<std::string> out;
  for (const System* s : systems) out.push_back(s->name);
  return out;
}

class ClauseNetwork : public ::testing::Test {
 protected:
  // dir is declared before network, so the temporary directory outlives the network when the
  // fixture is destroyed. Each test gets its own directory and network, so edits in one test never
  // reach another.
  void SetUp() override { network = Network::open(writeScheme(dir, kClauseScheme)); }
  // When the lookup gives null, this records a non-fatal failure that shows the name and still
  // returns the null.
  Feature* f(const char* name) {
    Feature* feature = network->getFeature(name);
    EXPECT_NE(feature, nullptr) << name;
    return feature;
  }

  TempDir dir;
  std::unique_ptr<Network> network;
};

TEST_F(ClauseNetwork, SimplePathFollowsEntryConditionsUpToTheRoot) {
  struct Case {
    const char* feature;
    std::vector<std::string> path;  // sorted
  };
  // Worked example for "past": TENSE is entered by declarative and finite. So the path of past
  // joins {clause, declarative} and {clause, finite}, keeps clause once, and adds past itself.
  const Case cases[] = {
      {"clause", {"clause"}},
      {"declarative", {"clause", "declarative"}},
      {"non-finite", {"clause", "non-finite"}},
      // "and": the union of both entry features' paths.
      {"past", {"clause", "declarative", "finite", "past"}},
      // "or" of two features of one system: the shared ancestors but neither alternative.
      {"positive", {"clause", "interrogative", "positive"}},
  };
  for (const Case& c : cases) {
    auto path = f(c.feature)->simplePath();
    EXPECT_EQ(sortedNames(path), c.path) << c.feature;
    EXPECT_EQ(path.front(), f(c.feature)) << "the feature itself comes first";
  }
  // A system's simple path comes from its entry condition alone: TENSE gives the union of the
  // paths of declarative and finite, and none of its own features.
  EXPECT_EQ(sortedNames(network->getSystem("TENSE")->simplePath()),
            (std::vector<std::string>{"clause", "declarative", "finite"}));
}

TEST_F(ClauseNetwork, PathOfFeatListAndSubsumption) {
  // The paths of the listed features are merged without duplicates: past brings clause,
  // declarative, finite and past, and wh adds interrogative and wh. An empty list gives no value
  // at all, not an empty path.
  auto path = Network::pathOfFeatList({f("past"), f("wh")});
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(sortedNames(*path), (std::vector<std::string>{"clause", "declarative", "finite",
                                                          "interrogative", "past", "wh"}));
  EXPECT_FALSE(Network::pathOfFeatList({}).has_value());

  // subsumesFeat holds when the argument lies on the feature's own path, and that path includes
  // the feature itself.
  EXPECT_TRUE(f("past")->subsumesFeat(*f("finite")));
  EXPECT_TRUE(f("past")->subsumesFeat(*f("past")));
  EXPECT_TRUE(f("negative")->subsumesFeat(*f("clause")));
  EXPECT_FALSE(f("finite")->subsumesFeat(*f("past")));
  // Under POLARITY's "or" entry condition, the path of negative keeps only clause and
  // interrogative, so polar is not on it.
  EXPECT_FALSE(f("negative")->subsumesFeat(*f("polar")));
}

TEST_F(ClauseNetwork, Neighbours) {
  // Co-features are the other features of the same system, in scheme order. The root belongs to no
  // system, so it has none.
  EXPECT_EQ(names(f("interrogative")->coFeatures()),
            (std::vector<std::string>{"declarative", "imperative"}));
  EXPECT_TRUE(network->root()->coFeatures().empty());
  // In both shown cases the super-feature is the first feature named in the entry condition:
  // declarative for TENSE's "and", polar for POLARITY's "or".
  EXPECT_EQ(f("past")->superFeature(), f("declarative"));
  EXPECT_EQ(f("positive")->superFeature(), f("polar"));
  EXPECT_EQ(network->root()->superFeature(), nullptr);

  // The two systems entered directly by clause come before the three that need their features, and
  // systems of the same level keep scheme order.
  EXPECT_EQ(systemNames(network->allSystemsUnder(*network->root())),
            (std::vector<std::string>{"MOOD", "FINITENESS", "TENSE", "INTERROG-TYPE", "POLARITY"}));
  // Features follow the same system order, with each system's features in scheme order; the root
  // itself is not listed.
  EXPECT_EQ(names(network->allFeaturesUnder(*network->root())),
            (std::vector<std::string>{"declarative", "interrogative", "imperative", "finite",
                                      "non-finite", "past", "present", "polar", "wh", "positive",
                                      "negative"}));
  EXPECT_EQ(systemNames(network->allSystemsUnder(*f("interrogative"))),
            (std::vector<std::string>{"INTERROG-TYPE", "POLARITY"}));
  // past enters no system, so both lists are empty.
  EXPECT_TRUE(network->allSystemsUnder(*f("past")).empty());
  EXPECT_TRUE(network->allFeaturesUnder(*f("past")).empty());
}

TEST_F(ClauseNetwork, SystemTextLines) {
  // toText writes one tab-separated line: defsystem, the system name, the entry condition, then
  // the features. A simple condition is the bare feature name, and a combined one is op(a,b) with
  // no spaces.
  EXPECT_EQ(network->getSystem("MOOD")->toText(),
            "defsystem\tMOOD\tclause\tdeclarative\tinterrogative\timperative\n");
  EXPECT_EQ(network->getSystem("POLARITY")->toText(),
            "defsystem\tPOLARITY\tor(polar,wh)\tpositive\tnegative\n");
  EXPECT_EQ(network->getSystem("TENSE")->toText(),
            "defsystem\tTENSE\tand(declarative,finite)\tpast\tpresent\n");
}

TEST_F(ClauseNetwork, FeatureNameOrders) {
  // Orders count feature definitions in file order: clause 0, declarative 1, interrogative 2,
  // imperative 3, past 4. The features named in TENSE's entry condition add nothing to the count,
  // and non-finite, defined last, gets 11.
  EXPECT_EQ(network->featureNameOrder("clause"), 0u);
  EXPECT_EQ(network->featureNameOrder(*f("past")), 4u);
  EXPECT_EQ(network->featureNameOrder("non-finite"), 11u);
  EXPECT_FALSE(network->featureNameOrder("nothere").has_value());

  std::vector<std::string> list{"wh", "zzz", "clause", "aaa", "declarative"};
  network->sortFeatureNames(list);
  // Known names are ordered by featureNameOrder (clause 0, declarative 1, wh 7). Unknown names
  // follow in their given order, which is why zzz stays before aaa.
  EXPECT_EQ(list, (std::vector<std::string>{"clause", "declarative", "wh", "zzz", "aaa"}));
}

TEST(NetworkEnumerations, SortedNamesPutTheRootFirstAndCompareCodePoints) {
  TempDir dir;
  auto network = Network::open(
      writeScheme(dir,
                  "<NETWORK><ROOT><FEATURE><NAME>zeta</NAME></FEATURE></ROOT><SYSTEMS><SYSTEM>"
                  "<NAME>S</NAME><EC>zeta</EC><FEATURES><FEATURE><NAME>b</NAME></FEATURE>"
                  "<FEATURE><NAME>\xC3\x89mile</NAME></FEATURE><FEATURE><NAME>a</NAME></FEATURE>"
                  "<FEATURE><NAME>Alpha</NAME></FEATURE><FEATURE><NAME>zz</NAME></FEATURE>"
                  "</FEATURES></SYSTEM></SYSTEMS></NETWORK>"));
  // The root comes first whatever its name. The other names compare by code point, so upper case
  // sorts before lower case and the name written with escaped bytes sorts after every ASCII name.
  EXPECT_EQ(network->allFeatureNamesSorted(),
            (std::vector<std::string>{"zeta", "Alpha", "a", "b", "zz", "\xC3\x89mile"}));
  // getAllFeatureNames keeps definition order, with no sorting.
  EXPECT_EQ(network->getAllFeatureNames(),
            (std::vector<std::string>{"zeta", "b", "\xC3\x89mile", "a", "Alpha", "zz"}));
}

TEST(NetworkSystems, IgnoredSystemsHaveNoActiveFeature) {
  TempDir dir;
  auto network = Network::open(
      writeScheme(dir,
                  "<NETWORK><ROOT><FEATURE><NAME>r</NAME></FEATURE></ROOT><SYSTEMS>"
                  "<SYSTEM><NAME>OFF</NAME><EC>r</EC><FEATURES><FEATURE><NAME>a</NAME></FEATURE>"
                  "<FEATURE><NAME>b</NAME><STATE>inactive</STATE></FEATURE></FEATURES></SYSTEM>"
                  "<SYSTEM><NAME>ON</NAME><EC>r</EC><FEATURES><FEATURE><NAME>c</NAME></FEATURE>"
                  "<FEATURE><NAME>d</NAME><STATE>active</STATE></FEATURE></FEATURES></SYSTEM>"
                  "</SYSTEMS></NETWORK>"));
  // OFF has one feature without STATE and one marked inactive, so none of its features is active.
  // ON has d marked active. isIgnoredSystem can be called as a Network static or as a System
  // member.
  EXPECT_TRUE(Network::isIgnoredSystem(*network->getSystem("OFF")));
  EXPECT_FALSE(network->getSystem("ON")->isIgnoredSystem());
}

TEST(NetworkSystems, CyclicEntryConditionsDoNotLoopForever) {
  TempDir dir;
  // A hand-made scheme whose system CYCLE is entered by one of its own features.
  auto network = Network::open(writeScheme(
      dir,
      "<NETWORK><ROOT><FEATURE><NAME>r</NAME></FEATURE></ROOT><SYSTEMS>"
      "<SYSTEM><NAME>CYCLE</NAME><EC><OP>or</OP><FEATURE><NAME>x</NAME></FEATURE>"
      "<FEATURE><NAME>y</NAME></FEATURE></EC><FEATURES><FEATURE><NAME>x</NAME></FEATURE>"
      "<FEATURE><NAME>y</NAME></FEATURE></FEATURES></SYSTEM>"
      "</SYSTEMS></NETWORK>"));
  Feature* x = network->getFeature("x");
  // The expected path of x is x alone: going back through CYCLE's entry condition to x and y adds
  // nothing, and the call returns.
  EXPECT_EQ(names(x->simplePath()), (std::vector<std::string>{"x"}));
  EXPECT_EQ(systemNames(network->allSystemsUnder(*x)), (std::vector<std::string>{"CYCLE"}));
  // After reorderSystems, systemNames lists only systems reachable from the root. CYCLE is entered
  // only through its own features, so nothing is listed.
  network->reorderSystems();
  EXPECT_TRUE(network->systemNames().empty()) << "CYCLE cannot be reached from the root";
}

TEST(NetworkBuilding, AddingKeepsNamesUniqueAndRegistersNewNames) {
  TempDir dir;
  auto network = Network::open(writeScheme(dir, testing::kSmallScheme));
  // A single-feature entry condition given as a string is stored with op "simple", and the new
  // system is not attached to noun.
  System* system = network->addSystem("NOUN-TYPE", "noun");
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->entrycond.op, "simple");
  EXPECT_TRUE(network->getFeature("noun")->extenders.empty())
      << "addSystem leaves extenders to addExtender";
  // Registering the same extender twice leaves a single entry.
  Network::addExtender(network->getFeature("noun"), system);
  Network::addExtender(network->getFeature("noun"), system);
  EXPECT_EQ(network->getFeature("noun")->extenders, std::vector<System*>{system});

  // kSmallScheme defines word, noun and verb as orders 0 to 2, so proper gets 3. It is appended
  // both to the network's name list and to the system's features.
  Feature* proper = network->addFeature(system, "proper", "a name");
  ASSERT_NE(proper, nullptr);
  EXPECT_EQ(network->getAllFeatureNames().back(), "proper");
  EXPECT_EQ(network->featureNameOrder("proper"), 3u);
  EXPECT_EQ(system->features, std::vector<Feature*>{proper});

  // Each failing add returns null, and lastError names the offending name: verb already exists,
  // WORD-CLASS is already a system, and nothere is no feature. The feature count stays at 4.
  EXPECT_EQ(network->addFeature(system, "verb"), nullptr);
  EXPECT_NE(network->lastError().find("verb"), std::string::npos);
  EXPECT_EQ(network->addSystem("WORD-CLASS", "noun"), nullptr);
  EXPECT_NE(network->lastError().find("WORD-CLASS"), std::string::npos);
  EXPECT_EQ(network->addSystem("OTHER", "nothere"), nullptr);
  EXPECT_EQ(network->features().size(), 4u);

  // The vector form takes its first word as the op and builds the argument string from the rest.
  // Here the expected result joins part, of and speech with underscores and adds string after a
  // space. The Constraint form is stored as given.
  Network::addRealisation(proper, {"Require_Field", "part", "of", "speech", "string"});
  Network::addRealisation(proper, Constraint{"Insert", "Thing"});
  EXPECT_EQ(
      proper->realisations,
      (std::vector<Constraint>{{"Require_Field", "part_of_speech string"}, {"Insert", "Thing"}}));
}

}  // namespace
}  // namespace lemvara
