/*
 * Tests writing a network back to XML. networkText renders the whole layout as a string, while
 * saveNetwork and writeNetwork store it on disk through a temporary .new file beside the
 * destination. Schemes already in the writer's layout must come back byte for byte. Hand-written
 * input shows what the writer normalises: missing states, empty glosses, operator case, escapes
 * and systems the root cannot reach. The saving tests cover a stale temporary file, a destination
 * that does not exist yet, and one that cannot be replaced.
 */
#include "scheme/network_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scheme/editable_network.h"
#include "scheme_fixtures.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

using testing::fileBytes;
using testing::kClauseScheme;
using testing::kSmallScheme;
using testing::TempDir;
using testing::existsWithPrefix;
using testing::writeFile;
using testing::writeScheme;

TEST(NetworkWriter, WritesSchemesBackByteForByte) {
  // Both fixtures are checked three ways: as rendered text, as a copy saved to a new path, and by
  // confirming the source file is untouched.
  for (std::string_view text : {kClauseScheme, kSmallScheme}) {
    TempDir dir;
    std::string path = writeScheme(dir, text);
    auto network = EditableNetwork::open(path);
    EXPECT_EQ(networkText(*network), text);
    std::string copy = dir / "Schemes/copy.xml";
    ASSERT_TRUE(network->saveNetwork(copy)) << network->lastError();
    EXPECT_EQ(fileBytes(copy), text);
    EXPECT_EQ(fileBytes(path), text) << "saving elsewhere leaves the source alone";
  }
}

TEST(NetworkWriter, LaysOutEveryElementOfTheFile) {
  TempDir dir;
  // The input leaves out everything the writer adds. A missing STATE is written as inactive, the
  // empty GLOSS is dropped, and AND is lower-cased. Each entry operand becomes a FEATURE element
  // carrying that feature's state, and apostrophes, double quotes and percent signs become
  // entities.
  std::string path = writeScheme(
      dir,
      "<NETWORK><ROOT><FEATURE><NAME>r</NAME><REALISATIONS><REALISATION><OP>Note</OP>"
      "<ARGS>it's \"x\"</ARGS></REALISATION></REALISATIONS></FEATURE></ROOT><SYSTEMS>"
      "<SYSTEM><NAME>A</NAME><EC>r</EC><FEATURES>"
      "<FEATURE><NAME>a1</NAME><GLOSS>50%</GLOSS></FEATURE>"
      "<FEATURE><NAME>a2</NAME><STATE>active</STATE><GLOSS></GLOSS></FEATURE></FEATURES></SYSTEM>"
      "<SYSTEM><NAME>B</NAME><EC><OP>AND</OP><EC>a1</EC><EC>a2</EC></EC><FEATURES>"
      "<FEATURE><NAME>b1</NAME><STATE>active</STATE></FEATURE></FEATURES></SYSTEM>"
      "</SYSTEMS></NETWORK>");
  auto network = Network::open(path);
  // Every system is followed by a blank line, and the closing SYSTEMS and NETWORK tags share the
  // last line, with no final newline.
  EXPECT_EQ(networkText(*network), R"(<?xml version='1.0' encoding='utf-8'?>
<NETWORK VERSION='1.1'>
  <ROOT>
    <FEATURE>
      <NAME>r</NAME>
      <STATE>inactive</STATE>
      <REALISATIONS>
        <REALISATION>
          <OP>Note</OP>
          <ARGS>it&apos;s &quot;x&quot;</ARGS>
        </REALISATION>
      </REALISATIONS>
    </FEATURE>
  </ROOT>
  <SYSTEMS>
    <SYSTEM>
      <NAME>A</NAME>
      <EC>r</EC>
      <FEATURES>
        <FEATURE>
          <NAME>a1</NAME>
          <STATE>inactive</STATE>
          <GLOSS>50&#37;</GLOSS>
        </FEATURE>
        <FEATURE>
          <NAME>a2</NAME>
          <STATE>active</STATE>
        </FEATURE>
      </FEATURES>
    </SYSTEM>

    <SYSTEM>
      <NAME>B</NAME>
      <EC>
        <OP>and</OP>
          <FEATURE>
            <NAME>a1</NAME>
            <STATE>inactive</STATE>
          </FEATURE>
          <FEATURE>
            <NAME>a2</NAME>
            <STATE>active</STATE>
          </FEATURE>
      </EC>
      <FEATURES>
        <FEATURE>
          <NAME>b1</NAME>
          <STATE>active</STATE>
        </FEATURE>
      </FEATURES>
    </SYSTEM>

  </SYSTEMS></NETWORK>)");
}

TEST(NetworkWriter, SchemeWithoutSystems) {
  TempDir dir;
  auto network = Network::open(
      writeScheme(dir, "<NETWORK><ROOT><FEATURE><NAME>r</NAME></FEATURE></ROOT></NETWORK>"));
  // Even with no systems, the SYSTEMS element is written, empty, on two lines.
  EXPECT_EQ(networkText(*network),
            "<?xml version='1.0' encoding='utf-8'?>\n<NETWORK VERSION='1.1'>\n  <ROOT>\n"
            "    <FEATURE>\n      <NAME>r</NAME>\n      <STATE>inactive</STATE>\n    </FEATURE>\n"
            "  </ROOT>\n  <SYSTEMS>\n  </SYSTEMS></NETWORK>");
}

TEST(NetworkWriter, EscapedTextReadsBackAsWritten) {
  TempDir dir;
  std::string path = writeScheme(dir, kSmallScheme);
  auto network = EditableNetwork::open(path);
  // The gloss holds every character the writer escapes. The saved file must contain their entity
  // forms, and a fresh open must read back the original text.
  network->getFeature("noun")->gloss = "50% of <all> & 'some' \"words\"";
  ASSERT_TRUE(network->saveNetwork());
  EXPECT_NE(fileBytes(path).find("<GLOSS>50&#37; of &lt;all&gt; &amp; &apos;some&apos; "
                                 "&quot;words&quot;</GLOSS>"),
            std::string::npos);
  EXPECT_EQ(Network::open(path)->getFeature("noun")->gloss, "50% of <all> & 'some' \"words\"");
}

TEST(NetworkWriter, SystemsOutOfReachOfTheRootAreNotWritten) {
  TempDir dir;
  std::string path = writeScheme(dir, kSmallScheme);
  auto network = EditableNetwork::open(path);
  // A system entered by noun but not registered below it cannot be reached.
  System* stray = network->addSystem("STRAY", "noun");
  // stray is never registered with addExtender on noun, so no path from the root leads to it or to
  // its feature.
  network->addFeature(stray, "stray-feature");
  ASSERT_TRUE(network->saveNetwork());
  // The saved bytes equal the untouched scheme, and after saving, systemNames lists only
  // WORD-CLASS.
  EXPECT_EQ(fileBytes(path), kSmallScheme);
  EXPECT_EQ(network->systemNames(), std::vector<std::string>{"WORD-CLASS"});
}

TEST(NetworkWriter, SavingGoesThroughTheNewFile) {
  TempDir dir;
  std::string path = writeScheme(dir, kClauseScheme);
  // A final .xml is swapped for .new; with no extension, .new is appended. The dot in the folder
  // name b.c is not read as an extension.
  EXPECT_EQ(temporarySchemePath(path), dir / "Schemes/mood.new");
  EXPECT_EQ(temporarySchemePath("a/b.c/layer"), "a/b.c/layer.new");

  // A leftover of an earlier failed save is replaced, and no temporary file remains.
  writeFile(dir, "Schemes/mood.new", "half a scheme");
  // The network is read from small.xml, so saving over mood.xml has to replace different content.
  auto network = EditableNetwork::open(writeScheme(dir, kSmallScheme, "small"));
  ASSERT_TRUE(network->saveNetwork(path)) << network->lastError();
  EXPECT_EQ(fileBytes(path), kSmallScheme);
  EXPECT_FALSE(existsWithPrefix(dir / "Schemes/mood.new"));

  // A destination that does not exist yet is simply written.
  ASSERT_TRUE(network->saveNetwork(dir / "Schemes/fresh.xml"));
  EXPECT_EQ(fileBytes(dir / "Schemes/fresh.xml"), kSmallScheme);
}

TEST(NetworkWriter, AFailedSaveLeavesTheDestinationWhole) {
  TempDir dir;
  std::string path = writeScheme(dir, kClauseScheme);
  // The destination is a folder that is not empty, so the written temporary file cannot
  // be renamed over it.
  const std::string busy = writeFile(dir, "Schemes/busy.xml/keep.txt", "x");
  auto network = EditableNetwork::open(path);
  // The failed save returns false. rfind at position 0 checks that lastError begins with the fixed
  // text followed by the destination path.
  EXPECT_FALSE(network->saveNetwork(dir / "Schemes/busy.xml"));
  EXPECT_EQ(network->lastError().rfind("Cannot save scheme " + (dir / "Schemes/busy.xml"), 0), 0u)
      << network->lastError();
  // Both the folder's file and the opened source keep their bytes.
  EXPECT_EQ(fileBytes(busy), "x");
  // No temporary file is left behind.
  EXPECT_FALSE(existsWithPrefix(dir / "Schemes/busy.new"));
  EXPECT_EQ(fileBytes(path), kClauseScheme);
}

}  // namespace
}  // namespace lemvara
