#include "services/codings_exporter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/zip_archive.h"
#include "services/extended_project.h"
#include "services/services_fixtures.h"
#include "store/codings.h"
#include "store/document.h"

namespace lemvara {
namespace {

using testing::fileBytes;
using testing::layerXml;
using testing::TempDir;
using testing::writeFile;

// Root "unit"; KIND (greeting, noun) and, below noun, NOUN-TYPE (thing, person).
const std::string kUnitScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>unit</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>KIND</NAME><EC>unit</EC><FEATURES>
      <FEATURE><NAME>greeting</NAME></FEATURE>
      <FEATURE><NAME>noun</NAME></FEATURE>
    </FEATURES></SYSTEM>
    <SYSTEM><NAME>NOUN-TYPE</NAME><EC>noun</EC><FEATURES>
      <FEATURE><NAME>thing</NAME></FEATURE>
      <FEATURE><NAME>person</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

struct SegmentSpec {
  std::int64_t sid;
  std::int64_t start;
  std::int64_t end;
  std::vector<std::string> features;
};

// A project with the hand-coded layer "Mood" (and "Tags", automatic, with no tagger in
// the tests) and the texts given to addText.
class CodingsExporterTest : public ::testing::Test {
 protected:
  CodingsExporterTest() {
    writeFile(dir, "proj/proj.lv3",
              "<?xml version='1.0' encoding='utf-8'?>\n<project>\n" + layerXml("Mood") +
                  layerXml("Tags", "segment", "None", "udtagger") + "</project>");
    writeFile(dir, "proj/Schemes/Mood.xml", kUnitScheme);
    writeFile(dir, "proj/Schemes/Tags.xml", kUnitScheme);
    std::filesystem::create_directories(dir / "log");
    project = std::make_unique<ExtendedProject>(dir / "proj/proj.lv3", dir / "app", dir / "data",
                                                dir / "log");
  }

  void addText(const std::string& subcorpus, const std::string& file, const std::string& text) {
    writeFile(dir, "proj/Corpus/" + subcorpus + "/" + file, text);
    ASSERT_EQ(project->incorporateFile(subcorpus, file), FileChange::kDone) << project->lastError();
  }

  // Opens the text's Mood store, lets `edit` change it, and saves it.
  template <typename Edit>
  void code(const std::string& subcorpus, const std::string& file,
            const std::vector<SegmentSpec>& segments, Edit edit) {
    std::optional<Document> document = project->getDocument(subcorpus, file);
    ASSERT_TRUE(document);
    std::unique_ptr<Codings> codings = document->getCodings("Mood", nullptr, true);
    ASSERT_TRUE(codings && !codings->error());
    for (const SegmentSpec& s : segments) {
      ASSERT_TRUE(codings->addSegment(s.sid, s.start, s.end, s.features, true, false));
    }
    edit(*codings);
    ASSERT_TRUE(codings->saveCodings()) << codings->lastError();
  }
  void code(const std::string& subcorpus, const std::string& file,
            const std::vector<SegmentSpec>& segments) {
    code(subcorpus, file, segments, [](Codings&) {});
  }

  std::string body(const std::string& subcorpus, const std::string& file) {
    std::optional<Document> document = project->getDocument(subcorpus, file);
    CodingsExporter exporter(*project);
    std::optional<std::string> xml = exporter.codings2XML(*document, "Mood");
    EXPECT_TRUE(xml) << exporter.error();
    const std::string head = "    <body>\n";
    const std::string tail = "    </body>\n</document>";
    if (!xml) return "";
    std::size_t from = xml->find(head);
    EXPECT_NE(from, std::string::npos);
    EXPECT_EQ(xml->substr(xml->size() - tail.size()), tail);
    from += head.size();
    return xml->substr(from, xml->size() - tail.size() - from);
  }

  static std::string document(const std::string& shortName, const std::string& body) {
    return "<?xml version='1.0' encoding='utf-8'?>\n<document>\n  <header>\n    <textfile>" +
           shortName + "</textfile>\n    <lang>english</lang>\n  </header>\n    <body>\n" + body +
           "    </body>\n</document>";
  }

  TempDir dir;
  std::unique_ptr<ExtendedProject> project;
};

TEST_F(CodingsExporterTest, TwoDocumentProjectGivesOneEntryPerTextInCorpusOrder) {
  addText("sub1", "text1.txt", "Hi there.");
  addText("sub2", "text2.txt", "a<b & 50%");
  code("sub1", "text1.txt", {{1, 0, 2, {"greeting"}}, {2, 3, 8, {"thing", "noun"}}},
       [](Codings& codings) { ASSERT_TRUE(codings.changeParent(2, 1, "Head")); });
  const std::string archive = dir / "out/Mood-XML.zip";
  std::filesystem::create_directories(dir / "out");

  CodingsExporter exporter(*project);
  ASSERT_TRUE(exporter.exportAllFiles("Mood", archive, "xml")) << exporter.error();

  ZipReader reader = ZipReader::open(archive);
  ASSERT_EQ(reader.entries().size(), 2u);
  EXPECT_EQ(reader.entries()[0].name, "sub1/text1.xml");
  EXPECT_EQ(reader.entries()[1].name, "sub2/text2.xml");
  EXPECT_EQ(reader.read("sub1/text1.xml"),
            document("sub1/text1.txt",
                     "<segment id='1' features='unit;greeting'>Hi</segment> "
                     "<segment id='2' features='unit;noun;thing' role='Head' parent='1'>"
                     "there</segment>."));
  // A text without codings is its escaped text alone.
  EXPECT_EQ(reader.read("sub2/text2.xml"), document("sub2/text2.txt", "a&lt;b &amp; 50&#37;"));
  // Entries are stored: the archive holds each text's bytes as they are.
  EXPECT_NE(fileBytes(archive).find("a&lt;b &amp; 50&#37;"), std::string::npos);
}

TEST_F(CodingsExporterTest, CommentFieldsRoleAndParentComeInThatOrderEscaped) {
  addText("s", "t.txt", "It was 'so' <good>.");
  code("s", "t.txt", {{1, 0, 18, {"noun"}}, {3, 3, 6, {"person", "noun"}}}, [](Codings& c) {
    ASSERT_TRUE(c.changeComment(3, "a \"q\" & 'r'"));
    ASSERT_TRUE(c.setField(3, "lemma", "be"));
    ASSERT_TRUE(c.setField(3, "tense", "past<"));
    ASSERT_TRUE(c.changeParent(3, 1, "Pro&cess"));
  });
  EXPECT_EQ(body("s", "t.txt"),
            "<segment id='1' features='unit;noun'>It <segment id='3' features='unit;noun;person' "
            "comment='a &quot;q&quot; &amp; &apos;r&apos;' lemma='be' tense='past&lt;' "
            "role='Pro&amp;cess' parent='1'>was</segment> &apos;so&apos; &lt;good&gt;"
            "</segment>.");
}

TEST_F(CodingsExporterTest, NestedSharedAndCrossingSpansGiveTagsInOffsetOrder) {
  struct Case {
    const char* name;
    std::vector<SegmentSpec> segments;
    const char* expected;
  };
  const Case cases[] = {
      {"nested with shared start and end",
       {{1, 0, 10, {"noun"}}, {2, 0, 5, {"greeting"}}, {3, 6, 10, {"thing", "noun"}}},
       "<segment id='1' features='unit;noun'><segment id='2' features='unit;greeting'>abcde"
       "</segment> <segment id='3' features='unit;noun;thing'>ghij</segment></segment>"},
      {"crossing spans close in offset order",
       {{1, 0, 5, {"noun"}}, {2, 3, 8, {"greeting"}}},
       "<segment id='1' features='unit;noun'>abc<segment id='2' features='unit;greeting'>de"
       "</segment> gh</segment>ij"},
      // The store lists 4..6 before the empty 4..4, so the empty one opens inside it.
      {"adjacent spans and an empty span",
       {{1, 2, 4, {"noun"}}, {2, 4, 4, {"greeting"}}, {3, 4, 7, {"noun"}}},
       "ab<segment id='1' features='unit;noun'>cd</segment><segment id='3' "
       "features='unit;noun'><segment id='2' features='unit;greeting'></segment>e g</segment>"
       "hij"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = "t" + std::to_string(++n) + ".txt";
    addText("s", file, "abcde ghij");
    code("s", file, c.segments);
    EXPECT_EQ(body("s", file), c.expected);
  }
}

TEST_F(CodingsExporterTest, StoredSpansTheTextCannotHoldAreLeftOutOrClosedWithANote) {
  // Stores written before such spans were refused: 2 ends before it starts, 3 runs past
  // the text's 10 characters. Notes come in store order (3 starts first).
  addText("s", "bad.txt", "abcde ghij");
  code("s", "bad.txt", {{1, 0, 5, {"noun"}}, {2, 8, 3, {"greeting"}}, {3, 6, 40, {"noun"}}});
  std::optional<Document> doc = project->getDocument("s", "bad.txt");
  CodingsExporter exporter(*project);
  std::optional<std::string> xml = exporter.codings2XML(*doc, "Mood");
  ASSERT_TRUE(xml) << exporter.error();
  const std::string body1 =
      "<segment id='1' features='unit;noun'>abcde</segment> "
      "<segment id='3' features='unit;noun'>ghij</segment>";
  EXPECT_EQ(*xml,
            "<?xml version='1.0' encoding='utf-8'?>\n<document>\n  <header>\n    <textfile>"
            "s/bad.txt</textfile>\n    <lang>english</lang>\n"
            "    <!-- segment 3 (6 to 40) runs past the end of the text (10 characters) and was "
            "closed there -->\n"
            "    <!-- segment 2 (8 to 3) was left out: it ends before it starts -->\n"
            "  </header>\n    <body>\n" +
                body1 + "    </body>\n</document>");
  // The body nests: every start tag has its end tag after it.
  EXPECT_EQ(body("s", "bad.txt"), body1);
  const std::string log = fileBytes(dir / "log/LOG.txt");
  EXPECT_NE(log.find("EXPORT: s/bad.txt layer Mood: segment 2 (8 to 3) was left out"),
            std::string::npos)
      << log;
}

TEST_F(CodingsExporterTest, OffsetsCountCharactersNotBytes) {
  addText("s", "u.txt", "Ça été <vu>");
  code("s", "u.txt", {{1, 3, 6, {"noun"}}});
  EXPECT_EQ(body("s", "u.txt"), "Ça <segment id='1' features='unit;noun'>été</segment> &lt;vu&gt;");
}

TEST_F(CodingsExporterTest, FailuresReportWhyAndLeaveAnEarlierArchiveUntouched) {
  addText("s", "t.txt", "Some text.");
  const std::string archive = writeFile(dir, "out/old.zip", "earlier archive");
  struct Case {
    const char* layer;
    const char* format;
    const char* errorStart;
  };
  const Case cases[] = {
      {"Mood", "tab", "unknown export format: tab"},
      // An automatic layer without its annotator cannot make its store.
      {"Tags", "xml", ""},
      {"Missing", "xml", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layer) + "/" + c.format);
    CodingsExporter exporter(*project);
    EXPECT_FALSE(exporter.exportAllFiles(c.layer, archive, c.format));
    EXPECT_FALSE(exporter.error().empty());
    EXPECT_EQ(exporter.error().rfind(c.errorStart, 0), 0u) << exporter.error();
    EXPECT_EQ(fileBytes(archive), "earlier archive");
  }
}

TEST(CodingsExporterEntryName, ReplacesOnlyTheFileNamesExtension) {
  EXPECT_EQ(CodingsExporter::entryName("sub1/text1.txt"), "sub1/text1.xml");
  EXPECT_EQ(CodingsExporter::entryName("s/a.b.txt"), "s/a.b.xml");
  EXPECT_EQ(CodingsExporter::entryName("s/plain"), "s/plain.xml");
  EXPECT_EQ(CodingsExporter::entryName("s.v2/plain"), "s.v2/plain.xml");
}

}  // namespace
}  // namespace lemvara
