// The schemes offered for new layers in Resources/Schemes: each must load, be written
// back byte for byte by the scheme writer, and hold the networks their names promise.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "scheme/network.h"
#include "scheme/network_writer.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

// One parameter of ShippedSchemeTest: the file under resources/Schemes, the expected root feature
// name, and the systems to find.
struct ShippedScheme {
  const char* file;
  const char* root;
  // Systems and features that a linguist choosing this scheme expects, as
  // system name followed by its features in order.
  std::vector<std::vector<std::string>> systems;
};

// gtest uses this overload when it prints a parameter in test output, so only the file name is
// shown, not the whole system list.
void PrintTo(const ShippedScheme& scheme, std::ostream* out) { *out << scheme.file; }

std::string schemePath(const char* file) {
  // The path is built from the LEMVARA_SOURCE_DIR macro, so the schemes are read from the source
  // tree.
  return std::string(LEMVARA_SOURCE_DIR) + "/resources/Schemes/" + file;
}

const std::vector<ShippedScheme>& shippedSchemes() {
  // A function-local static, built on the first call and then returned by reference for the whole
  // run.
  static const std::vector<ShippedScheme> schemes = {
      {"Error-Granger.xml",
       "error",
       {{"ERROR-DOMAIN", "form-error", "grammar-error", "lexico-grammar-error", "lexis-error",
         "word-error", "punctuation-error", "style-error", "infelicity"},
        {"FORM-ERROR-TYPE", "morphology", "spelling"},
        {"WORD-ERROR-TYPE", "word-redundant", "word-missing", "word-order"},
        {"VERB-ERROR-TYPE", "auxiliary", "verb-morphology", "verb-number", "finiteness", "tense",
         "voice"}}},
      {"Error-Vaskor.xml",
       "error",
       {{"ERROR-LEVEL", "orthography", "morphology", "syntax", "lexis", "discourse"},
        {"ERROR-STRATEGY", "omission", "addition", "misformation", "misordering"},
        {"ERROR-SOURCE", "interlingual", "intralingual", "unclear-source"},
        {"ERROR-SEVERITY", "global-error", "local-error"}}},
      {"Error-Vaskor-simplified.xml",
       "error",
       {{"ERROR-TYPE", "spelling", "punctuation", "grammar", "vocabulary", "word-order",
         "discourse"},
        {"ERROR-SEVERITY", "global-error", "local-error"}}},
      {"Ostrel-Attitude.xml",
       "attitude",
       {{"ATTITUDE-TYPE", "affect", "judgement", "appreciation"},
        {"ATTITUDE-POLARITY", "positive", "negative"},
        {"JUDGEMENT-TYPE", "social-esteem", "social-sanction"},
        {"ESTEEM-TYPE", "normality", "capacity", "tenacity"},
        {"SANCTION-TYPE", "veracity", "propriety"},
        {"APPRECIATION-TYPE", "reaction", "composition", "valuation"}}},
      {"Ostrel-Engagement.xml",
       "engagement",
       {{"ENGAGEMENT-TYPE", "monogloss", "heterogloss"},
        {"HETEROGLOSS-TYPE", "contract", "expand"},
        {"CONTRACT-TYPE", "disclaim", "proclaim"},
        {"DISCLAIM-TYPE", "deny", "counter"},
        {"PROCLAIM-TYPE", "concur", "pronounce", "endorse"},
        {"EXPAND-TYPE", "entertain", "attribute"},
        {"ATTRIBUTE-TYPE", "acknowledge", "distance"}}},
      {"Ostrel-Graduation.xml",
       "graduation",
       {{"GRADUATION-TYPE", "force", "focus"},
        {"FORCE-TYPE", "intensification", "quantification"},
        {"FORCE-DIRECTION", "raise", "lower"},
        {"FOCUS-TYPE", "sharpen", "soften"}}},
      {"Appraisal_max.xml",
       "appraisal",
       {{"APPRAISAL-TYPE", "attitude", "engagement", "graduation"},
        {"ATTITUDE-TYPE", "affect", "judgement", "appreciation"},
        {"HETEROGLOSS-TYPE", "contract", "expand"},
        {"FOCUS-TYPE", "sharpen", "soften"}}},
      {"Bednarek-Affect.xml",
       "affect",
       {{"AFFECT-CATEGORY", "happiness", "unhappiness", "security", "insecurity", "satisfaction",
         "dissatisfaction", "inclination", "disinclination", "surprise"},
        {"AFFECT-REALITY", "realis", "irrealis"},
        {"AFFECT-TRIGGER", "directed", "undirected"}}},
  };
  return schemes;
}

class ShippedSchemeTest : public ::testing::TestWithParam<ShippedScheme> {};

TEST_P(ShippedSchemeTest, LoadsAndWritesBackByteForByte) {
  const ShippedScheme& scheme = GetParam();
  const std::string path = schemePath(scheme.file);
  std::string error;
  // load reports failure as null plus a message in error, which the assertion prints.
  auto network = Network::load(path, error);
  ASSERT_NE(network, nullptr) << error;
  // Rendering alone must reproduce the file, so every shipped scheme has to be stored in the
  // writer's exact layout.
  EXPECT_EQ(networkText(*network), testing::fileBytes(path));

  // Written to a file and read again, the scheme is still the same text.
  testing::TempDir dir;
  const std::string copy = dir / scheme.file;
  // A write followed by a second load checks the on-disk route: the same feature names in the same
  // order, and the same bytes as the shipped file.
  ASSERT_TRUE(writeNetwork(*network, copy, error)) << error;
  auto reread = Network::load(copy, error);
  ASSERT_NE(reread, nullptr) << error;
  EXPECT_EQ(reread->getAllFeatureNames(), network->getAllFeatureNames());
  EXPECT_EQ(testing::fileBytes(copy), testing::fileBytes(path));
}

TEST_P(ShippedSchemeTest, HoldsTheExpectedNetwork) {
  const ShippedScheme& scheme = GetParam();
  auto network = Network::open(schemePath(scheme.file));
  EXPECT_EQ(network->root()->name, scheme.root);
  for (const auto& expected : scheme.systems) {
    // SCOPED_TRACE adds the system name to any failure in this iteration. A failing ASSERT_NE ends
    // the whole test, not just this loop pass.
    SCOPED_TRACE(expected.front());
    const System* system = network->getSystem(expected.front());
    ASSERT_NE(system, nullptr);
    std::vector<std::string> names;
    for (const Feature* feature : system->features) names.push_back(feature->name);
    // The first entry of each expected list is the system name, so only the entries after it are
    // compared, in order, with the system's features.
    EXPECT_EQ(names, std::vector<std::string>(expected.begin() + 1, expected.end()));
  }
}

TEST_P(ShippedSchemeTest, FollowsTheNamingConventions) {
  auto network = Network::open(schemePath(GetParam().file));
  // Feature names are runs of lower-case letters and digits joined by single hyphens, such as
  // social-esteem; system names follow the same pattern in upper case, such as ERROR-SEVERITY.
  // regex_match requires the whole name to fit the pattern.
  const std::regex featureName("[a-z][a-z0-9]*(-[a-z0-9]+)*");
  const std::regex systemName("[A-Z][A-Z0-9]*(-[A-Z0-9]+)*");
  for (const Feature* feature : network->features()) {
    EXPECT_TRUE(std::regex_match(feature->name, featureName)) << feature->name;
    // Every shipped feature must also be active.
    EXPECT_TRUE(feature->active) << feature->name;
  }
  for (const System* system : network->systems()) {
    EXPECT_TRUE(std::regex_match(system->name, systemName)) << system->name;
    // A system offers a choice only with two features or more.
    EXPECT_GE(system->features.size(), 2u) << system->name;
  }
  // Every system hangs below the root, so none is lost when the scheme is written.
  network->reorderSystems();
  // reorderSystems leaves only reachable systems in systemNames, so equal counts mean no system
  // was dropped.
  EXPECT_EQ(network->systemNames().size(), network->systems().size());
}

INSTANTIATE_TEST_SUITE_P(Resources, ShippedSchemeTest, ::testing::ValuesIn(shippedSchemes()),
                         [](const auto& info) {
                           // gtest parameter names may hold only letters, digits and underscores.
                           // So the four characters of ".xml" are cut and each hyphen becomes an
                           // underscore: Error-Vaskor-simplified.xml is named
                           // Error_Vaskor_simplified.
                           std::string name = info.param.file;
                           name = name.substr(0, name.size() - 4);
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(ShippedSchemesTest, ErrorSchemesAskForTheCorrection) {
  for (const char* file :
       {"Error-Granger.xml", "Error-Vaskor.xml", "Error-Vaskor-simplified.xml"}) {
    SCOPED_TRACE(file);
    auto network = Network::open(schemePath(file));
    // The root of each error scheme carries exactly one realisation, which requires a string field
    // named correction.
    ASSERT_EQ(network->root()->realisations.size(), 1u);
    EXPECT_EQ(network->root()->realisations[0], (Constraint{"Require_Field", "correction string"}));
  }
}

}  // namespace
}  // namespace lemvara
