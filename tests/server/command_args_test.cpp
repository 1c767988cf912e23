#include "server/command_args.h"

#include <gtest/gtest.h>

namespace lemvara {
namespace {

using Items = std::vector<CommandArgs::Item>;

struct DecodeCase {
  const char* body;
  Items expected;
};

TEST(ProcessPostArgs, DecodesItemsInOrderOfFirstAppearance) {
  const DecodeCase cases[] = {
      {"a=1&&b=x+y%26z", {{"a", "1"}, {"b", "x y&z"}}},
      {"", {}},
      {"a=1& \t&b=2", {{"a", "1"}, {"b", "2"}}},
      {"b=1&a=2&b=3", {{"b", "3"}, {"a", "2"}}},
      {"k=a=b", {{"k", "a=b"}}},
      {"k=", {{"k", ""}}},
      {"k=%C3%A9t%C3%A9%0Aligne", {{"k", "\xC3\xA9t\xC3\xA9\nligne"}}},
      {"k=%FF", {{"k", "\xEF\xBF\xBD"}}},
      {"a%20b=1", {{"a%20b", "1"}}},  // keys are used as they stand
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(processPostArgs(c.body).items(), c.expected);
  }
}

TEST(ProcessPostArgs, AnItemWithoutEqualsSignFailsTheWholeCommand) {
  for (const char* body : {"a=1&b", "novalue", "html=x&&junk&c=3"}) {
    SCOPED_TRACE(body);
    EXPECT_THROW(processPostArgs(body), std::invalid_argument);
  }
}

TEST(CommandArgs, RequireNamesTheMissingArgument) {
  CommandArgs args = processPostArgs("user=Standalone");
  EXPECT_EQ(args.require("user"), "Standalone");
  EXPECT_EQ(args.get("layer", "none"), "none");
  try {
    args.require("layer");
    FAIL() << "no failure for a missing argument";
  } catch (const MissingArgument& e) {
    EXPECT_STREQ(e.what(), "missing argument: layer");
  }
}

}  // namespace
}  // namespace lemvara
