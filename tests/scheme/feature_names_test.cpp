// Feature names that a codings store can keep: the store joins a file's feature names
// with ";", so a name holding one would be read back as two. Every scheme the
// application ships, for manual and for automatic layers, must hold only such names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "scheme/network.h"

namespace lemvara {
namespace {

TEST(FeatureNameProblem, RefusesWhatAStoreOrAReplyLineCannotHold) {
  struct Case {
    std::string name;
    bool usable;
  };
  const Case cases[] = {
      {"declarative", true},   {"wh-question", true},  {"Subj Pred", true},
      {"caf\xC3\xA9", true},   {"a;b", false},         {";", false},
      {"a\tb", false},         {"line\nbreak", false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!featureNameProblem(c.name).has_value(), c.usable) << c.name;
  }
  EXPECT_EQ(*featureNameProblem("a;b"),
            "the feature name \"a;b\" holds \";\", which the codings files use to separate "
            "feature names");
}

TEST(FeatureNameProblem, ASchemeNamesItsFirstUnstorableFeature) {
  const std::string text =
      "<NETWORK><ROOT><FEATURE><NAME>clause</NAME></FEATURE></ROOT><SYSTEMS>"
      "<SYSTEM><NAME>MOOD</NAME><EC>clause</EC><FEATURES>"
      "<FEATURE><NAME>ok</NAME></FEATURE><FEATURE><NAME>x;y</NAME></FEATURE>"
      "</FEATURES></SYSTEM></SYSTEMS></NETWORK>";
  std::string error;
  std::unique_ptr<Network> network = Network::loadText(text, "the scheme text", error);
  ASSERT_NE(network, nullptr) << error;
  ASSERT_TRUE(network->storableNamesProblem());
  EXPECT_NE(network->storableNamesProblem()->find("\"x;y\""), std::string::npos);
  EXPECT_EQ(Network::loadText("<NETWORK/>", "the scheme text", error), nullptr);
  EXPECT_NE(error.find("the scheme text"), std::string::npos) << error;
}

TEST(ShippedSchemeNames, EverySchemeOfTheResourcesFolderHoldsOnlyStorableNames) {
  const std::filesystem::path folder = std::string(LEMVARA_SOURCE_DIR) + "/resources/Schemes";
  std::size_t checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".xml") continue;
    SCOPED_TRACE(entry.path().string());
    std::string error;
    std::unique_ptr<Network> network = Network::load(pathText(entry.path()), error);
    ASSERT_NE(network, nullptr) << error;
    EXPECT_EQ(network->storableNamesProblem(), std::nullopt);
    ++checked;
  }
  // The eight schemes offered for manual layers and those of the automatic layers.
  EXPECT_GE(checked, 8u + 14u);
}

}  // namespace
}  // namespace lemvara
