/*
 * Tests the XML reader behind Network by writing small schemes into temporary directories and
 * loading them. The schemes come from the shared fixtures or from bareScheme. The tests check the
 * order of names, systems and extenders; entry-condition forms; how STATE text is read; the double
 * decoding and trimming of text; Require_Field joining; and failure messages. Malformed input is
 * checked through three entry points: Network::load and EditableNetwork::load must return null,
 * and ExtendedNetwork::open must throw SchemeError carrying the same message part.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scheme/editable_network.h"
#include "scheme/extended_network.h"
#include "scheme/network.h"
#include "scheme_fixtures.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::kClauseScheme;
using testing::TempDir;
using testing::writeFile;
using testing::writeScheme;

// Keeps the order of the given vector, so comparisons check order as well as content.
std::vector<std::string> names(const std::vector<Feature*>& features) {
  std::vector<std::string> out;
  for (const Feature* f : features) out.push_back(f->name);
  return out;
}

// A scheme without declaration or attributes, as the dummy schemes of new layers are.
std::string bareScheme(std::string_view rootFeature, std::string_view systems) {
  // Wraps the root feature and the systems text in NETWORK, ROOT and SYSTEMS. The systems text may
  // be empty, giving a scheme with only a root.
  return "<NETWORK><ROOT>" + std::string(rootFeature) + "</ROOT><SYSTEMS>" + std::string(systems) +
         "</SYSTEMS></NETWORK>";
}

TEST(NetworkReader, ReadsFeaturesSystemsAndConditionsOfAFile) {
  TempDir dir;
  std::string path = writeScheme(dir, kClauseScheme);
  std::string error;
  auto network = Network::load(path, error);
  ASSERT_NE(network, nullptr) << error;

  EXPECT_EQ(network->file(), path);
  EXPECT_EQ(network->root()->name, "clause");
  EXPECT_EQ(network->root()->system, nullptr);
  // Root first, then each system's features in file order.
  EXPECT_EQ(network->getAllFeatureNames(),
            (std::vector<std::string>{"clause", "declarative", "interrogative", "imperative",
                                      "past", "present", "polar", "wh", "positive", "negative",
                                      "finite", "non-finite"}));
  // "imperative" is inactive yet still listed, so an inactive feature stays among the current
  // names.
  EXPECT_EQ(network->currentFeatureNames(), network->getAllFeatureNames());
  EXPECT_EQ(network->systemNames(),
            (std::vector<std::string>{"MOOD", "TENSE", "INTERROG-TYPE", "POLARITY", "FINITENESS"}));

  const Feature* interrogative = network->getFeature("interrogative");
  ASSERT_NE(interrogative, nullptr);
  EXPECT_EQ(interrogative->gloss, "asks 50% <q> & more");
  EXPECT_EQ(interrogative->system, network->getSystem("MOOD"));
  EXPECT_FALSE(network->getFeature("imperative")->active);
  EXPECT_EQ(network->getFeature("imperative")->realisations,
            (std::vector<Constraint>{{"Insert", "Predicator interrogative"}}));
  EXPECT_EQ(network->root()->realisations,
            (std::vector<Constraint>{{"Require_Field", "lemma string"}}));

  const System* tense = network->getSystem("TENSE");
  EXPECT_EQ(tense->entrycond.op, "and");
  // An "and" condition lists its features in the order written.
  EXPECT_EQ(names(tense->entryFeatures()), (std::vector<std::string>{"declarative", "finite"}));
  EXPECT_EQ(network->getSystem("POLARITY")->entrycond.op, "or");
  EXPECT_EQ(network->getSystem("MOOD")->entrycond.op, "simple");

  // Extenders follow the order of the systems in the file.
  EXPECT_EQ(network->root()->extenders,
            (std::vector<System*>{network->getSystem("MOOD"), network->getSystem("FINITENESS")}));
  // "finite" enters TENSE through an "and" condition, and "wh" enters POLARITY through an "or"
  // condition; both get the system as an extender.
  EXPECT_EQ(network->getFeature("finite")->extenders,
            (std::vector<System*>{network->getSystem("TENSE")}));
  EXPECT_EQ(network->getFeature("wh")->extenders,
            (std::vector<System*>{network->getSystem("POLARITY")}));
}

// Only the text "active", after trimming, counts. "Active", a missing STATE and "on" all read as
// inactive, while "  active\n" trims to "active".
TEST(NetworkReader, StateIsActiveOnlyForTheExactWord) {
  TempDir dir;
  std::string path =
      writeScheme(dir, bareScheme("<FEATURE><NAME>r</NAME><STATE>active</STATE></FEATURE>",
                                  "<SYSTEM><NAME>S</NAME><EC>r</EC><FEATURES>"
                                  "<FEATURE><NAME>plain</NAME><STATE>active</STATE></FEATURE>"
                                  "<FEATURE><NAME>capital</NAME><STATE>Active</STATE></FEATURE>"
                                  "<FEATURE><NAME>missing</NAME></FEATURE>"
                                  "<FEATURE><NAME>spaced</NAME><STATE>  active\n</STATE></FEATURE>"
                                  "<FEATURE><NAME>other</NAME><STATE>on</STATE></FEATURE>"
                                  "</FEATURES></SYSTEM>"));
  auto network = Network::open(path);
  EXPECT_TRUE(network->getFeature("plain")->active);
  EXPECT_FALSE(network->getFeature("capital")->active);
  EXPECT_FALSE(network->getFeature("missing")->active);
  EXPECT_TRUE(network->getFeature("spaced")->active);
  EXPECT_FALSE(network->getFeature("other")->active);
}

// OP is read case-insensitively ("OR", "And"). An "and" with a single feature, or bare text, reads
// as "simple". Nested EC text is appended after the FEATURE children, which is why the last case
// gives a then b.
TEST(NetworkReader, EntryConditionForms) {
  struct Case {
    const char* ec;
    const char* op;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"<EC> a </EC>", "simple", {"a"}},
      {"<EC><OP>and</OP><FEATURE><NAME>a</NAME></FEATURE></EC>", "simple", {"a"}},
      {"<EC><OP>OR</OP><FEATURE><NAME>a</NAME></FEATURE><FEATURE><NAME>b</NAME></FEATURE></EC>",
       "or",
       {"a", "b"}},
      {"<EC>\n  <OP>And</OP>\n  <FEATURE><NAME>a</NAME><STATE>active</STATE></FEATURE>\n</EC>",
       "simple",
       {"a"}},
      // Nested conditions count only by their text, after the FEATURE children.
      {"<EC><OP>and</OP><EC>b</EC><FEATURE><NAME>a</NAME></FEATURE></EC>", "and", {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ec);
    TempDir dir;
    std::string path = writeScheme(
        dir, bareScheme("<FEATURE><NAME>r</NAME></FEATURE>",
                        "<SYSTEM><NAME>S</NAME><EC>r</EC><FEATURES>"
                        "<FEATURE><NAME>a</NAME></FEATURE><FEATURE><NAME>b</NAME></FEATURE>"
                        "</FEATURES></SYSTEM>"
                        "<SYSTEM><NAME>T</NAME>" +
                            std::string(c.ec) +
                            "<FEATURES><FEATURE><NAME>t</NAME></FEATURE></FEATURES></SYSTEM>"));
    std::string error;
    auto network = Network::load(path, error);
    ASSERT_NE(network, nullptr) << error;
    const System* t = network->getSystem("T");
    EXPECT_EQ(t->entrycond.op, c.op);
    EXPECT_EQ(names(t->entryFeatures()), c.entries);
    // System T is defined after S, so for each entry feature T is the last extender appended.
    for (const Feature* entry : t->entryFeatures())
      EXPECT_EQ(entry->extenders.back(), t) << entry->name;
  }
}

// "&amp;lt;" decodes to "&lt;" and then to "<". Combined with trimming, " a&amp;lt;b " gives the
// name "a<b", which getFeature then finds. "&amp;amp;" becomes "&" and "&#37;" becomes "%".
TEST(NetworkReader, TextIsDecodedTwiceAndTrimmed) {
  TempDir dir;
  std::string path =
      writeScheme(dir, bareScheme("<FEATURE><NAME> a&amp;lt;b </NAME><STATE>active</STATE>"
                                  "<GLOSS>x &amp;amp; y &#37; z</GLOSS></FEATURE>",
                                  ""));
  auto network = Network::open(path);
  EXPECT_EQ(network->root()->name, "a<b");
  EXPECT_EQ(network->root()->gloss, "x & y % z");
  EXPECT_NE(network->getFeature("a<b"), nullptr);
}

TEST(NetworkReader, ElementsWithoutOwnTextReadAsEmpty) {
  TempDir dir;
  // A GLOSS holding only an element gives no gloss; unknown elements and attributes are
  // ignored; the first NAME counts.
  std::string path =
      writeScheme(dir,
                  "<SCHEME kind='x'><ROOT><FEATURE><NAME>r</NAME><NAME>second</NAME>"
                  "<GLOSS><B>bold</B></GLOSS><EXTRA>e</EXTRA></FEATURE></ROOT></SCHEME>");
  // The document element is SCHEME, not NETWORK, and it has an attribute, yet the file still
  // loads. With no SYSTEMS element, there are no systems.
  auto network = Network::open(path);
  EXPECT_EQ(network->root()->name, "r");
  EXPECT_EQ(network->root()->gloss, "");
  EXPECT_TRUE(network->systems().empty());
}

// For Require_Field, the last word stays after one space and the earlier words are joined by
// underscores, with runs of whitespace collapsed. For example, "a  b\tstring" gives "a_b string",
// and a single word such as "lemma" is unchanged.
TEST(NetworkReader, RequireFieldJoinsTheWordsOfTheFieldName) {
  const std::pair<const char*, const char*> cases[] = {
      {"part of speech string", "part_of_speech string"},
      {"lemma string", "lemma string"},
      {"lemma", "lemma"},
      {"a  b\tstring", "a_b string"},
  };
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(Constraint::make("Require_Field", given).args, expected) << given;
    // Other ops are kept as they are.
    EXPECT_EQ(Constraint::make("Insert", given).args, given);
  }
  TempDir dir;
  std::string path = writeScheme(
      dir, bareScheme("<FEATURE><NAME>r</NAME><REALISATIONS><REALISATION><OP>Require_Field</OP>"
                      "<ARGS>part of speech string</ARGS></REALISATION></REALISATIONS></FEATURE>",
                      ""));
  // The reader applies the same joining when it reads a REALISATION from a file.
  EXPECT_EQ(Network::open(path)->root()->realisations.at(0).args, "part_of_speech string");
}

// Each malformed text is tried through all three entry points. The load error must contain both
// the expected text and the file path.
TEST(NetworkReader, MalformedSchemesFailWithAClearMessage) {
  struct Case {
    const char* what;
    std::string text;
    const char* message;  // a part of the expected message
  };
  // The "ROOT without FEATURE" case shows that a NAME placed directly under ROOT does not count as
  // a root feature.
  const Case cases[] = {
      {"not XML", "<NETWORK><ROOT>", "Cannot read scheme"},
      {"empty file", "", "Cannot read scheme"},
      {"no ROOT", "<NETWORK><SYSTEMS/></NETWORK>", "has no ROOT feature"},
      {"ROOT without FEATURE", "<NETWORK><ROOT><NAME>r</NAME></ROOT></NETWORK>",
       "has no ROOT feature"},
      {"unknown entry feature",
       bareScheme("<FEATURE><NAME>r</NAME></FEATURE>",
                  "<SYSTEM><NAME>S</NAME><EC>nothere</EC><FEATURES/></SYSTEM>"),
       "system 'S' is entered by the unknown feature 'nothere'"},
      {"unknown feature in an and",
       bareScheme("<FEATURE><NAME>r</NAME></FEATURE>",
                  "<SYSTEM><NAME>S</NAME><EC><OP>and</OP><FEATURE><NAME>r</NAME></FEATURE>"
                  "<FEATURE><NAME>ghost</NAME></FEATURE></EC><FEATURES/></SYSTEM>"),
       "unknown feature 'ghost'"},
      {"feature name used twice",
       bareScheme("<FEATURE><NAME>r</NAME></FEATURE>",
                  "<SYSTEM><NAME>S</NAME><EC>r</EC><FEATURES><FEATURE><NAME>x</NAME></FEATURE>"
                  "<FEATURE><NAME>x</NAME></FEATURE></FEATURES></SYSTEM>"),
       "a feature named 'x' already exists"},
      {"system name used twice",
       bareScheme("<FEATURE><NAME>r</NAME></FEATURE>",
                  "<SYSTEM><NAME>S</NAME><EC>r</EC><FEATURES/></SYSTEM>"
                  "<SYSTEM><NAME>S</NAME><EC>r</EC><FEATURES/></SYSTEM>"),
       "a system named 'S' already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string path = writeScheme(dir, c.text);
    std::string error;
    EXPECT_EQ(Network::load(path, error), nullptr);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(EditableNetwork::load(path, error), nullptr);
    try {
      ExtendedNetwork::open(path);
      ADD_FAILURE() << "open did not throw";
    } catch (const SchemeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Nothing is written into dir, so the path does not exist. The error must still name the file.
TEST(NetworkReader, MissingFileFails) {
  TempDir dir;
  std::string error;
  EXPECT_EQ(Network::load(dir / "Schemes/none.xml", error), nullptr);
  EXPECT_NE(error.find("none.xml"), std::string::npos) << error;
}

}  // namespace
}  // namespace lemvara
