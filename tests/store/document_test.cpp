/*
 * Tests Document, a single text of a project, against a fixture project whose five layers differ
 * in segment type, segmentation and autocode, all sharing one small scheme. The tests cover names,
 * language, encoding and decoded text, and the codings store handed out per layer: empty for
 * manual layers, one whole-text segment for document layers, an error where no producer exists.
 * They also cover token records assembled from the .tok file and its tags and lemmas files,
 * per-token feature counts, the files resegment deletes per layer, the parse file preference, and
 * the project's document listing. Each test builds a fresh Document from the project.
 */
#include "store/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "store/codings.h"
#include "store/project_manager.h"
#include "support/record_file.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::recordBytes;
using testing::TempDir;
using testing::writeFile;

// Builds one version-3 layer element. The scheme file is always named after the layer.
std::string layerXml(const std::string& name, const std::string& segtype = "segment",
                     const std::string& segmentation = "None",
                     const std::string& autocode = "None") {
  return "  <layer version='3'>\n    <name>" + name + "</name>\n    <segtype>" + segtype +
         "</segtype>\n    <segmentation>" + segmentation + "</segmentation>\n    <autocode>" +
         autocode + "</autocode>\n    <special>None</special>\n    <scheme>" + name +
         ".xml</scheme>\n  </layer>\n";
}

// Root "clause" with one system S of the features a and b.
const std::string kScheme = R"(<NETWORK>
  <ROOT><FEATURE><NAME>clause</NAME></FEATURE></ROOT>
  <SYSTEMS>
    <SYSTEM><NAME>S</NAME><EC>clause</EC><FEATURES>
      <FEATURE><NAME>a</NAME></FEATURE>
      <FEATURE><NAME>b</NAME></FEATURE>
    </FEATURES></SYSTEM>
  </SYSTEMS>
</NETWORK>)";

// A project with the incorporated text sub/a.txt and the layers Manual (manual),
// Whole (document), Sentences (sentence segmentation), Tags (udtagger) and Mood
// (sfl-mood), all with the scheme above.
class DocumentTest : public ::testing::Test {
 protected:
  DocumentTest() {
    // The layers differ only in segment type, segmentation and autocode, which is what decides how
    // each store is made or cleared.
    writeFile(dir, "proj/proj.lv3",
              "<?xml version='1.0' encoding='utf-8'?>\n<project>\n" + layerXml("Manual") +
                  layerXml("Whole", "document") + layerXml("Sentences", "segment", "sentence") +
                  layerXml("Tags", "segment", "None", "udtagger") +
                  layerXml("Mood", "segment", "None", "sfl-mood") + "</project>");
    for (const char* layer : {"Manual", "Whole", "Sentences", "Tags", "Mood"}) {
      writeFile(dir, std::string("proj/Schemes/") + layer + ".xml", kScheme);
    }
    writeFile(dir, "proj/Corpus/sub/a.txt", text);
    // The project manager writes its log here; MissingOrDamagedTokenDataFails reads LOG.txt from
    // this folder.
    fs::create_directories(dir / "log");
    // Incorporating writes the metadata that makes sub/a.txt a document; getAllDocuments needs it.
    project.incorporateFile("sub", "a.txt");
  }

  std::string annotations() const { return dir / "proj/Annotations/sub/a.txt"; }
  Document document() { return Document("sub", "a.txt", project); }

  // Tokens (0,3) "The", (4,7) "cat", (8,11) "sat", (11,12) ".".
  void writeTokens() {
    // Each record is start, end, a line number in the tags file and a line number in the lemmas
    // file. For example, {0,3,0,1} gives "det;def;art" and "the", and {11,12,3,0} gives "punct"
    // and "-".
    writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok",
              recordBytes({{0, 3, 0, 1}, {4, 7, 1, 2}, {8, 11, 2, 3}, {11, 12, 3, 0}}));
    writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok.tags",
              "det;def;art\nnoun;sing\nverb;past\npunct");
    writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok.lemmas", "-\nthe\ncat\nsit");
  }

  TempDir dir;
  std::string text = "The cat sat.";
  // The project file, application, data and log folders. Declared after dir, so the temporary
  // folder exists first.
  ProjectManager project{dir / "proj/proj.lv3", dir / "app", dir / "data", dir / "log"};
};

TEST(DocumentTokenRange, SegmentsCoverTheTokensInsideThem) {
  const std::vector<std::pair<std::size_t, std::size_t>> tokens = {{0, 3}, {4, 9}, {10, 12}};
  struct Case {
    std::int64_t start, end;
    std::size_t first, stop;
  };
  // The result is [first, stop), the tokens lying wholly inside the segment. A token cut by either
  // edge is left out, and when none fits, the empty range sits at the next token's index.
  for (const Case& c : std::vector<Case>{
           {4, 12, 1, 3},   // tokens 1 and 2
           {5, 12, 2, 3},   // starts inside token 1: begins at token 2
           {0, 10, 0, 2},   // token 2 ends after the segment
           {0, 12, 0, 3},   // all
           {3, 4, 1, 1},    // between tokens: empty
           {13, 20, 3, 3},  // after the last token
       }) {
    EXPECT_EQ(Document::getSegmentTokenRange(c.start, c.end, tokens),
              std::make_pair(c.first, c.stop))
        << c.start << ".." << c.end;
  }
}

TEST_F(DocumentTest, NamesLanguageEncodingAndText) {
  // The language is reported in lower case. The latin-1 text comes back from getText as UTF-8
  // bytes, and from getText32 as code points.
  project.writeMetadata("sub", "a.txt", "French", "latin-1", "Arial", "14");
  writeFile(dir, "proj/Corpus/sub/a.txt", "\xe9t\xe9");  // "été" in latin-1
  Document doc = document();
  EXPECT_EQ(doc.shortName(), "sub/a.txt");
  EXPECT_EQ(doc.annotationFolder(), annotations());
  EXPECT_EQ(doc.language(), "french");
  EXPECT_EQ(doc.getEncoding(), "latin-1");
  EXPECT_EQ(doc.getText(), "\xc3\xa9t\xc3\xa9");
  ASSERT_NE(doc.getText32(), nullptr);
  EXPECT_EQ(*doc.getText32(), U"\u00e9t\u00e9");

  // Without metadata the defaults are english and utf-8, and the missing text is reported through
  // error().
  Document bare("sub", "b.txt", project);  // not incorporated, no text
  EXPECT_EQ(bare.language(), "english");
  EXPECT_EQ(bare.getEncoding(), "utf-8");
  EXPECT_FALSE(bare.getText());
  ASSERT_TRUE(bare.error());
  EXPECT_NE(bare.error()->find("does not exist"), std::string::npos) << *bare.error();
}

TEST_F(DocumentTest, CodingsOfAManualLayerAreMadeEmptyAndReadBack) {
  Document doc = document();
  EXPECT_FALSE(doc.isAnnotated("Manual"));
  // The third argument asks for a fully expanded store (stage kFull); without it the store stays
  // kRaw. Creating the store makes the layer count as annotated.
  std::unique_ptr<Codings> codings = doc.getCodings("Manual", nullptr, true);
  ASSERT_NE(codings, nullptr);
  ASSERT_FALSE(codings->error()) << *codings->error();
  EXPECT_TRUE(doc.isAnnotated("Manual"));
  EXPECT_TRUE(codings->getSegments().empty());
  ASSERT_TRUE(codings->addSegment(7, 4, 7, {"clause", "a"}));
  ASSERT_TRUE(codings->saveCodings());

  // A new Document reads the saved file, so segment 7 over [4,7) gives back "cat".
  std::unique_ptr<Codings> again = document().getCodings("Manual", nullptr, true);
  ASSERT_EQ(again->getSegments().size(), 1u);
  EXPECT_EQ(again->getSegment(7)->getText(), "cat");
  EXPECT_EQ(again->stage(), Codings::Stage::kFull);
  // Without the flag the store is left raw.
  EXPECT_EQ(document().getCodings("Manual")->stage(), Codings::Stage::kRaw);
}

TEST_F(DocumentTest, WholeDocumentLayerCoversTheText) {
  std::unique_ptr<Codings> codings = document().getCodings("Whole", nullptr, true);
  ASSERT_FALSE(codings->error()) << *codings->error();
  ASSERT_EQ(codings->getSegments().size(), 1u);
  const Segment* whole = codings->getSegments().front();
  EXPECT_EQ(whole->start, 0);
  // The text is ASCII, so its byte size equals its character count and the segment's end.
  EXPECT_EQ(whole->end, static_cast<std::int64_t>(text.size()));
}

TEST_F(DocumentTest, LayerWithoutProducerReportsAndWritesNothing) {
  // Sentence segmentation and the udtagger layer need an annotator that this project lacks. They
  // report an error and create no store file.
  for (const char* layer : {"Sentences", "Tags"}) {
    Document doc = document();
    std::unique_ptr<Codings> codings = doc.getCodings(layer);
    ASSERT_NE(codings, nullptr);
    ASSERT_TRUE(codings->error()) << layer;
    EXPECT_NE(codings->error()->find("No annotator is available"), std::string::npos)
        << *codings->error();
    EXPECT_FALSE(doc.isAnnotated(layer));
  }
}

TEST_F(DocumentTest, RefusedLayersGiveNoStore) {
  Document doc = document();
  // An unknown layer, a path that climbs out of the folder, and an empty name are all refused with
  // no store and no file.
  for (const char* layer : {"Unknown", "../Manual", ""}) {
    EXPECT_EQ(doc.getCodings(layer), nullptr) << layer;
    EXPECT_TRUE(doc.error()) << layer;
  }
  EXPECT_FALSE(fs::exists(dir / "proj/Annotations/sub/a.txt/Unknown.idx"));
  Document outside("..", "a.txt", project);
  EXPECT_EQ(outside.getCodings("Manual"), nullptr);
  EXPECT_FALSE(outside.resegment("Manual"));
  // The error is cleared by the next store handed out.
  EXPECT_NE(doc.getCodings("Manual"), nullptr);
  EXPECT_FALSE(doc.error());
}

TEST_F(DocumentTest, TokenDataIsReadFromTheTokenFile) {
  writeTokens();
  Document doc = document();
  EXPECT_TRUE(doc.isTagged());
  const std::vector<TokenRecord>* tokens = doc.getTagDat();
  ASSERT_NE(tokens, nullptr) << doc.error().value_or("");
  EXPECT_EQ(*tokens, (std::vector<TokenRecord>{{0, 3, "det;def;art", "the"},
                                               {4, 7, "noun;sing", "cat"},
                                               {8, 11, "verb;past", "sit"},
                                               {11, 12, "punct", "-"}}));
  // Kept: removing the files does not take the loaded data away.
  fs::remove(dir / "proj/Annotations/sub/a.txt/UDToken.tok");
  EXPECT_TRUE(doc.isTagged());
  EXPECT_EQ(doc.getTagDat(), tokens);
}

TEST_F(DocumentTest, MissingOrDamagedTokenDataFails) {
  Document untagged = document();
  EXPECT_FALSE(untagged.isTagged());
  EXPECT_EQ(untagged.getTagDat(), nullptr);
  ASSERT_TRUE(untagged.error());
  EXPECT_NE(untagged.error()->find("No token data"), std::string::npos);
  EXPECT_NE(fileBytes(dir / "log/LOG.txt").find("********ERROR: Document.tagdat failed"),
            std::string::npos);

  writeTokens();
  writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok", recordBytes({{0, 3, 9, 0}}));
  Document badIndex = document();
  EXPECT_EQ(badIndex.getTagDat(), nullptr);
  EXPECT_NE(badIndex.error()->find("damaged"), std::string::npos) << *badIndex.error();

  // Twenty bytes are not a whole number of the 16-byte records named in the error.
  writeFile(dir, "proj/Annotations/sub/a.txt/UDToken.tok", std::string(20, '\0'));
  Document torn = document();
  EXPECT_EQ(torn.getTagDat(), nullptr);
  EXPECT_NE(torn.error()->find("16-byte"), std::string::npos) << *torn.error();
}

TEST_F(DocumentTest, DataStreamCountsFeaturesPerToken) {
  writeTokens();
  {
    std::unique_ptr<Codings> codings = document().getCodings("Manual", nullptr, true);
    ASSERT_TRUE(codings->addSegment(1, 4, 11, {"clause", "b"}));  // tokens 1 and 2
    ASSERT_TRUE(codings->addSegment(2, 0, 12, {"clause", "a"}));  // all four
    ASSERT_TRUE(codings->addSegment(3, 8, 12, {"clause", "b"}));  // tokens 2 and 3
    ASSERT_TRUE(codings->addSegment(4, 0, 12, {"clause"}));       // no feature of S
    ASSERT_TRUE(codings->saveCodings());
  }
  Document doc = document();
  // The header repeats the layer, the system and the third argument. Each row counts, per token,
  // the segments with that feature that cover it. For b: token 1 gets 1 from segment 1, token 2
  // gets 2 from segments 1 and 3, token 3 gets 1 from segment 3. Segment 4 has no feature of S and
  // counts in no row.
  EXPECT_EQ(doc.getDataStream("Manual", "S", "0.5"),
            "Manual\tS\t0.5\n"
            "a\t1\t1\t1\t1\n"
            "b\t0\t1\t2\t1\n");
}

TEST_F(DocumentTest, DataStreamFailures) {
  Document untagged = document();
  EXPECT_FALSE(untagged.getDataStream("Manual", "S", "x"));
  EXPECT_TRUE(untagged.error());

  writeTokens();
  Document doc = document();
  // With token data present, an unknown system fails, and the error names it.
  EXPECT_FALSE(doc.getDataStream("Manual", "NO-SUCH-SYSTEM", "x"));
  ASSERT_TRUE(doc.error());
  EXPECT_NE(doc.error()->find("NO-SUCH-SYSTEM"), std::string::npos);
}

TEST_F(DocumentTest, ResegmentClearsWhatTheLayerNeeds) {
  const std::vector<std::string> stored = {
      "Manual.idx",         "Tags.idx",    "Mood.idx",    "UDToken.tok",  "UDToken.tok.tags",
      "UDToken.tok.lemmas", "TTToken.tok", "UDParse.dat", "stanford.dat", "sentence.dat"};
  struct Case {
    std::string layer;
    std::vector<std::string> gone;
  };
  for (const Case& c : std::vector<Case>{
           {"Manual", {"Manual.idx"}},
           {"Tags",
            {"Tags.idx", "UDToken.tok", "UDToken.tok.tags", "UDToken.tok.lemmas", "TTToken.tok"}},
           {"Mood", {"Mood.idx", "UDParse.dat", "stanford.dat"}},
           {"Unknown", {}},
       }) {
    // Every file is written again for each case, because the previous case removed some.
    for (const std::string& name : stored)
      writeFile(dir, "proj/Annotations/sub/a.txt/" + name, "x");
    Document doc = document();
    // Resegment returns true even for an unknown layer, which removes nothing. A udtagger layer
    // also removes the token files, and an sfl-mood layer also removes two parse files.
    // sentence.dat remains in every case.
    EXPECT_TRUE(doc.resegment(c.layer)) << c.layer;
    for (const std::string& name : stored) {
      const bool gone = std::find(c.gone.begin(), c.gone.end(), name) != c.gone.end();
      EXPECT_EQ(fs::exists(annotations() + "/" + name), !gone) << c.layer << ": " << name;
    }
  }
}

TEST_F(DocumentTest, ParseFilesAreFoundInOrder) {
  Document doc = document();
  EXPECT_FALSE(doc.isParsed());
  EXPECT_FALSE(doc.getParsePath());
  ASSERT_TRUE(doc.error());
  EXPECT_NE(doc.error()->find("No parser available"), std::string::npos);

  // With stanford.dat present the error clears. Each file added after it takes precedence, so the
  // order is UDParse, SpacyParse, stanford.
  writeFile(dir, "proj/Annotations/sub/a.txt/stanford.dat", "");
  EXPECT_TRUE(doc.isParsed());
  EXPECT_EQ(doc.getParsePath(), annotations() + "/stanford.dat");
  EXPECT_FALSE(doc.error());
  writeFile(dir, "proj/Annotations/sub/a.txt/SpacyParse.dat", "");
  EXPECT_EQ(doc.getParsePath(), annotations() + "/SpacyParse.dat");
  writeFile(dir, "proj/Annotations/sub/a.txt/UDParse.dat", "");
  EXPECT_EQ(doc.getParsePath(), annotations() + "/UDParse.dat");
}

TEST_F(DocumentTest, AllDocumentsAreTheIncorporatedTextsInPathOrder) {
  writeFile(dir, "proj/Corpus/B/x.txt", "x");
  writeFile(dir, "proj/Corpus/A/y.txt", "y");
  writeFile(dir, "proj/Corpus/A/z.txt", "z");  // not incorporated
  project.incorporateFile("B", "x.txt");
  project.incorporateFile("A", "y.txt");
  // The folder has no metadata, and z.txt was never incorporated, so neither is listed. The rest
  // come sorted by subcorpus, then by name.
  fs::create_directories(dir / "proj/Annotations/C/w.txt");  // no metadata: not a document

  std::vector<std::string> names;
  for (const Document& doc : project.getAllDocuments()) names.push_back(doc.shortName());
  EXPECT_EQ(names, (std::vector<std::string>{"A/y.txt", "B/x.txt", "sub/a.txt"}));
}

}  // namespace
}  // namespace lemvara
