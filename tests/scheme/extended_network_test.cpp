/*
 * Tests ExtendedNetwork's lookups by name, incompatibleSystems and ensureSchemeHasField, each on a
 * fixture scheme written into a temporary folder. ensureSchemeHasField adds a Require_Field
 * realisation and saves, so its tests compare the in-memory realisations with a network reopened
 * from the file and check the file bytes to see whether it was rewritten.
 */
#include "scheme/extended_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scheme_fixtures.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::fileBytes;
using testing::kClauseScheme;
using testing::kSmallScheme;
using testing::TempDir;
using testing::writeScheme;

TEST(ExtendedNetwork, LookUps) {
  TempDir dir;
  auto network = ExtendedNetwork::open(writeScheme(dir, kClauseScheme));
  EXPECT_EQ(network->getSystemFeatureNames("MOOD"),
            (std::vector<std::string>{"declarative", "interrogative", "imperative"}));
  EXPECT_TRUE(network->getSystemFeatureNames("NOPE").empty());
  EXPECT_TRUE(network->hasFeature("wh"));
  EXPECT_FALSE(network->hasFeature("WH"));
  EXPECT_EQ(network->getSystem("mood"), nullptr) << "names are case-sensitive";
  // namesOfFeatures keeps the system's feature order.
  EXPECT_EQ(ExtendedNetwork::namesOfFeatures(network->getSystem("TENSE")->features),
            (std::vector<std::string>{"past", "present"}));
}

TEST(ExtendedNetwork, IncompatibleSystems) {
  TempDir dir;
  auto network = ExtendedNetwork::open(writeScheme(dir, kClauseScheme));
  struct Case {
    const char* feature;
    std::vector<std::string> systems;  // sorted
  };
  const Case cases[] = {
      // The co-feature interrogative leads to INTERROG-TYPE; POLARITY, entered by "or",
      // is never counted.
      {"past", {"INTERROG-TYPE"}},
      {"declarative", {"INTERROG-TYPE"}},
      // TENSE needs finite as well as declarative.
      {"non-finite", {"TENSE"}},
      {"polar", {"TENSE"}},
      {"imperative", {"INTERROG-TYPE", "TENSE"}},
      {"clause", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> found;
    // The test does not rely on the order of the result; names are sorted to compare with the
    // sorted expectations.
    for (const System* s : network->incompatibleSystems(*network->getFeature(c.feature)))
      found.push_back(s->name);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.systems) << c.feature;
  }
}

TEST(ExtendedNetwork, EnsureSchemeHasFieldDeclaresTheFieldOnceAndSaves) {
  TempDir dir;
  std::string path = writeScheme(dir, kSmallScheme);
  auto network = ExtendedNetwork::open(path);
  // With no feature named, the declaration goes on the root.
  ASSERT_TRUE(network->ensureSchemeHasField("lemma", "string"));
  EXPECT_EQ(network->root()->realisations,
            (std::vector<Constraint>{{"Require_Field", "lemma string"}}));
  EXPECT_EQ(ExtendedNetwork::open(path)->root()->realisations, network->root()->realisations);

  std::string saved = fileBytes(path);
  // A second call finds the declaration, adds nothing and leaves the file unchanged byte for byte.
  ASSERT_TRUE(network->ensureSchemeHasField("lemma", "string"));
  EXPECT_EQ(network->root()->realisations.size(), 1u);
  EXPECT_EQ(fileBytes(path), saved);

  // On a named feature, with a field name of several words.
  ASSERT_TRUE(network->ensureSchemeHasField("part of speech", "string", "noun"));
  EXPECT_EQ(ExtendedNetwork::open(path)->getFeature("noun")->realisations,
            (std::vector<Constraint>{{"Require_Field", "part_of_speech string"}}));

  // A feature missing from the scheme makes the call fail, with its name in lastError.
  EXPECT_FALSE(network->ensureSchemeHasField("lemma", "string", "adjective"));
  EXPECT_NE(network->lastError().find("adjective"), std::string::npos);
}

TEST(ExtendedNetwork, EnsureSchemeHasFieldKeepsAnExistingDeclaration) {
  TempDir dir;
  std::string path = writeScheme(dir, kClauseScheme);
  auto network = ExtendedNetwork::open(path);
  // The clause scheme's root already holds a declaration the call accepts, so realisations stay at
  // one and the file is not rewritten.
  ASSERT_TRUE(network->ensureSchemeHasField("lemma", "string"));
  EXPECT_EQ(network->root()->realisations.size(), 1u);
  EXPECT_EQ(fileBytes(path), kClauseScheme);
}

}  // namespace
}  // namespace lemvara
