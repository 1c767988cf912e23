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

// One request may carry at most kMaxArguments arguments (blank items do not count): a
// body of many tiny items fails at once instead of holding the request thread.
TEST(ProcessPostArgs, TooManyArgumentsFailTheCommand) {
  auto body = [](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += "k" + std::to_string(i) + "=v&&";
    return text;
  };
  EXPECT_EQ(processPostArgs(body(kMaxArguments)).items().size(), kMaxArguments);
  try {
    processPostArgs(body(kMaxArguments + 1));
    FAIL() << "no failure for too many arguments";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find(std::to_string(kMaxArguments)), std::string::npos)
        << e.what();
  }
}

// A large value decodes to the same bytes as a small one would: escapes, "+" and invalid
// sequences alike, the escapes split across nothing.
TEST(ProcessPostArgs, LargeValuesDecodeByteForByte) {
  std::string encoded, expected;
  for (int i = 0; i < 20000; ++i) {
    encoded += "caf%C3%A9+%E2%80%99x%0A";
    expected += "caf\xC3\xA9 \xE2\x80\x99x\n";
  }
  encoded += "%C3";  // a lone lead byte at the very end
  expected += "\xEF\xBF\xBD";
  CommandArgs args = processPostArgs("user=u&big=" + encoded + "&last=1");
  EXPECT_EQ(args.require("big"), expected);
  EXPECT_EQ(args.require("last"), "1");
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
