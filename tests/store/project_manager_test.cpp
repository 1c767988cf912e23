/*
 * Checks the corpus side of ProjectManager: the sorted list of texts under Corpus, the numeric
 * file ids that index that list, the per-text Metadata.idx files under Annotations, and reading
 * texts in their stored encoding. It also covers adding, incorporating, unincorporating and
 * deleting texts, whether one at a time, by id through changeFileAspect, or by copying whole
 * folders. Each test gets a fresh temporary tree holding a project file and no corpus, and helpers
 * write texts and metadata directly so tests can set up states the manager would not produce
 * itself. Many tests snapshot every file before a refused request and compare it afterwards, to
 * show the refusal changed nothing.
 */
#include "store/project_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "support/temp_dir.h"

namespace lemvara {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::snapshot;
using testing::TempDir;
using testing::writeFile;

// Holds no layer elements, since these tests need only the corpus.
const std::string kProjectFile =
    "<?xml version='1.0' encoding='utf-8'?>\n<project>\n  <lvversion>5.0</lvversion>\n\n"
    "  <mediatype>text</mediatype>\n</project>";

// Every file and folder below the root with the bytes of each file, to show that a
// refused operation touched nothing.
// A project folder "proj" beside an application, a data and a log folder.
class ProjectManagerTest : public ::testing::Test {
 protected:
  ProjectManagerTest()
      : project((writeFile(dir, "proj/proj.lv3", kProjectFile), dir / "proj/proj.lv3"), dir / "app",
                dir / "data", dir / "log") {}

  // relative is "subcorpus/file"; every text gets the same default content unless a test needs
  // different bytes.
  std::string text(const std::string& relative, const std::string& bytes = "text") {
    return writeFile(dir, "proj/Corpus/" + relative, bytes);
  }
  // The per-text folder under Annotations holds Metadata.idx; the tests read it to see what the
  // manager wrote.
  std::string metadataPath(const std::string& subcorpus, const std::string& file) {
    return dir / ("proj/Annotations/" + subcorpus + "/" + file + "/Metadata.idx");
  }
  // Writes raw bytes without writeMetadata's checks, so tests can set up contents such as a
  // trailing line end or a single field.
  void metadata(const std::string& subcorpus, const std::string& file, const std::string& bytes) {
    writeFile(dir, "proj/Annotations/" + subcorpus + "/" + file + "/Metadata.idx", bytes);
  }

  TempDir dir;
  ProjectManager project;
};

// ---- The file list and file ids

TEST_F(ProjectManagerTest, FileListHoldsSubcorpusTextsSortedByFullPath) {
  text("B/x.txt");
  text("B/\xC3\xA9t\xC3\xA9.txt");  // "été": sorts after every ASCII name
  text("A/y.txt");
  text("A/y.txt~");
  text("A/UPPER.TXT");
  text("A/notes.doc");
  text("A/README");
  text("A/.hidden.txt");
  text("A b/z.txt");  // " " sorts before "/", so "A b/..." comes before "A/..."
  text(".trash/old.txt");
  text("top.txt");
  // A folder whose name ends in .txt must not be listed as a text.
  fs::create_directories(dir / "proj/Corpus/A/folder.txt");

  const std::string corpus = dir / "proj/Corpus/";
  // Only .txt names in a subcorpus folder, in any letter case, are listed; backups, other
  // extensions, names without an extension, hidden files, hidden folders and top-level files are
  // left out. The order is bytewise on the full path, so "A/UPPER.TXT" comes before "A/y.txt"
  // because an upper-case letter sorts before a lower-case one.
  EXPECT_EQ(
      project.getProjectFiles(),
      (std::vector<std::string>{corpus + "A b/z.txt", corpus + "A/UPPER.TXT", corpus + "A/y.txt",
                                corpus + "B/x.txt", corpus + "B/\xC3\xA9t\xC3\xA9.txt"}));
}

TEST_F(ProjectManagerTest, FileIdsNameTheTextsOfTheList) {
  text("B/x.txt");
  text("A/y.txt");
  text("A/y.txt~");
  // An id is a position in the sorted list: A/y.txt is 0 and B/x.txt is 1, and the backup takes no
  // id. A leading zero is accepted, so "01" names the same text as "1".
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> cases = {
      {"0", {"A", "y.txt"}}, {"1", {"B", "x.txt"}}, {"01", {"B", "x.txt"}}};
  for (const auto& [fid, expected] : cases) {
    SCOPED_TRACE(fid);
    auto details = project.getFileDetails(std::string_view(fid));
    ASSERT_TRUE(details.has_value()) << project.lastError();
    EXPECT_EQ(details->subcorpus, expected.first);
    EXPECT_EQ(details->file, expected.second);
  }
  // The numeric overload resolves the same positions without parsing.
  EXPECT_EQ(project.getFileDetails(std::size_t{1})->file, "x.txt");
}

TEST_F(ProjectManagerTest, FileIdsOutsideTheListFail) {
  text("A/y.txt");
  // With only one text, id 0 is the only valid id; 1 and 7 are well-formed but past the end.
  for (std::string fid : {"1", "7"}) {
    SCOPED_TRACE(fid);
    EXPECT_FALSE(project.getFileDetails(std::string_view(fid)).has_value());
    EXPECT_NE(project.lastError().find("no file of id " + fid), std::string::npos);
  }
  // These are refused as malformed rather than reported as missing: a sign, an empty string,
  // letters, extra characters before or after the digits, and a number larger than any size_t.
  for (std::string fid : {"-1", "", "abc", "1x", " 0", "99999999999999999999999"}) {
    SCOPED_TRACE(fid);
    EXPECT_FALSE(project.getFileDetails(std::string_view(fid)).has_value());
    EXPECT_NE(project.lastError().find("is not a file id"), std::string::npos);
  }
}

TEST_F(ProjectManagerTest, FileListReplyLineNumbersAreFileIds) {
  text("A/a.txt");
  text("A/b.doc");  // sorts between the texts; has no id and no line
  text("A/c.txt");
  text("A/z.txt");
  metadata("A", "a.txt", "english\tutf-8\tArial\t14");
  metadata("A", "c.txt", "french\tlatin-1\tTimes\t12\n");  // a stray line end adds no line

  // Each line gives subcorpus, file, then the stored metadata fields; a text with no metadata ends
  // after one tab, as z.txt does. Because b.doc is skipped, c.txt is the second line.
  const std::string reply = project.getProjectFileInfo();
  EXPECT_EQ(reply,
            "A\ta.txt\tenglish\tutf-8\tArial\t14\n"
            "A\tc.txt\tfrench\tlatin-1\tTimes\t12\n"
            "A\tz.txt\t\n");
  const std::vector<std::string> lines = splitLines(reply);
  // For every line, its index used as a file id must resolve to that same text.
  for (std::size_t fid = 0; fid < lines.size(); ++fid) {
    auto details = project.getFileDetails(fid);
    ASSERT_TRUE(details.has_value());
    EXPECT_TRUE(startsWith(lines[fid], details->subcorpus + "\t" + details->file + "\t"));
  }
}

TEST_F(ProjectManagerTest, EmptyOrMissingCorpusListsNothing) {
  // There is no Corpus folder at all: the list and the reply are empty, and even id 0 fails.
  EXPECT_TRUE(project.getProjectFiles().empty());
  EXPECT_EQ(project.getProjectFileInfo(), "");
  EXPECT_FALSE(project.getFileDetails(std::size_t{0}).has_value());
}

// ---- Metadata and text

TEST_F(ProjectManagerTest, IncorporatingWritesDefaultMetadataOnce) {
  text("A/y.txt");
  EXPECT_FALSE(project.getMetadata("A", "y.txt").has_value());
  EXPECT_NE(project.lastError().find("not incorporated"), std::string::npos);

  // The defaults are english, utf-8, Arial and 14, joined by tabs with no line end after them.
  EXPECT_EQ(project.incorporateFile("A", "y.txt"), FileChange::kDone);
  EXPECT_EQ(fileBytes(metadataPath("A", "y.txt")), "english\tutf-8\tArial\t14");
  ASSERT_TRUE(project.writeMetadata("A", "y.txt", "german", "utf-8", "Arial", "14"));

  // A second incorporation reports kNothing and keeps the edited metadata, so incorporating never
  // resets a text's settings.
  EXPECT_EQ(project.incorporateFile("A", "y.txt"), FileChange::kNothing);
  EXPECT_EQ(fileBytes(metadataPath("A", "y.txt")), "german\tutf-8\tArial\t14");
}

TEST_F(ProjectManagerTest, IncorporatingAMissingTextFails) {
  EXPECT_EQ(project.incorporateFile("A", "ghost.txt"), FileChange::kFailed);
  EXPECT_FALSE(project.lastError().empty());
  // The missing text is caught before any Annotations folder is made.
  EXPECT_FALSE(exists(dir / "proj/Annotations"));
}

TEST_F(ProjectManagerTest, DocumentLanguageIsLowerCaseWithEnglishAsDefault) {
  text("A/a.txt");
  // The language is the first tab-separated field, lower-cased; no file, an empty file or an empty
  // first field all give english, and a single field without a tab still counts.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "english"}, {"French\tutf-8\tArial\t14", "french"},
      {"", "english"},           {"\tutf-8", "english"},
      {"dutch", "dutch"},
  };
  for (const auto& [bytes, language] : cases) {
    SCOPED_TRACE(bytes.value_or("(none)"));
    // Annotations is wiped each round, so the nullopt case really has no metadata file.
    fs::remove_all(dir / "proj/Annotations");
    if (bytes) metadata("A", "a.txt", *bytes);
    EXPECT_EQ(project.getDocumentLanguage("A", "a.txt"), language);
  }
}

TEST_F(ProjectManagerTest, WritingMetadataNeedsTheAnnotationFolderAndOneLineValues) {
  text("A/a.txt");
  // Writing metadata does not incorporate a text: with no annotation folder it fails and creates
  // nothing.
  EXPECT_FALSE(project.writeMetadata("A", "a.txt", "english", "utf-8", "Arial", "14"));
  EXPECT_NE(project.lastError().find("not incorporated"), std::string::npos);
  EXPECT_FALSE(exists(dir / "proj/Annotations"));

  ASSERT_EQ(project.incorporateFile("A", "a.txt"), FileChange::kDone);
  // A tab, newline or carriage return would break the one-line, tab-separated format, so each is
  // refused in any field, and the file keeps what incorporation wrote.
  for (std::string bad : {"eng\tlish", "english\n", "a\rb"}) {
    EXPECT_FALSE(project.writeMetadata("A", "a.txt", bad, "utf-8", "Arial", "14"));
    EXPECT_FALSE(project.writeMetadata("A", "a.txt", "english", "utf-8", "Arial", bad));
  }
  EXPECT_EQ(fileBytes(metadataPath("A", "a.txt")), "english\tutf-8\tArial\t14");
}

TEST_F(ProjectManagerTest, DocumentTextIsReadInTheMetadataEncoding) {
  // This text holds a byte that is not valid UTF-8 on its own; read as latin-1, as its metadata
  // says, it should come back as the same UTF-8 bytes that plain.txt holds.
  text("A/latin.txt", "caf\xE9");
  metadata("A", "latin.txt", "french\tlatin-1\tArial\t14");
  text("A/plain.txt", "caf\xC3\xA9");  // no metadata: UTF-8
  text("A/bom.txt",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9");
  metadata("A", "bom.txt", "french\tlatin-1\tArial\t14");  // the mark wins

  // All three results are UTF-8: latin.txt is converted, and bom.txt loses its leading mark even
  // though its metadata says latin-1.
  EXPECT_EQ(project.getDocumentText("A", "latin.txt"), "caf\xC3\xA9");
  EXPECT_EQ(project.getDocumentText("A", "plain.txt"), "caf\xC3\xA9");
  EXPECT_EQ(project.getDocumentText("A", "bom.txt"), "caf\xC3\xA9");

  EXPECT_FALSE(project.getDocumentText("A", "missing.txt").has_value());
  EXPECT_NE(project.lastError().find("does not exist"), std::string::npos);
}

// ---- Names that arrive in requests

TEST_F(ProjectManagerTest, NamesThatAreNotOnePathComponentTouchNothing) {
  text("A/y.txt");
  metadata("A", "y.txt", "english\tutf-8\tArial\t14");
  writeFile(dir, "outside.txt", "keep me");
  // The snapshot maps every path below the temporary root to its bytes, so any file that is
  // created, changed or removed shows up in the comparison below.
  const std::map<std::string, std::string> before = snapshot(dir.path());

  // (subcorpus, file) pairs, each aimed at something outside its folder.
  const std::vector<std::pair<std::string, std::string>> cases = {{"..", "proj.lv3"},
                                                                  {"..", ".."},
                                                                  {"A", ".."},
                                                                  {"A/../..", "outside.txt"},
                                                                  {"A", "../y.txt"},
                                                                  {"A\\..", "y.txt"},
                                                                  {"", "y.txt"},
                                                                  {"A", ""},
                                                                  {"A", "y\x01.txt"},
                                                                  {"A\n", "y.txt"},
                                                                  {"../..", "outside.txt"}};
  for (const auto& [subcorpus, file] : cases) {
    SCOPED_TRACE(subcorpus + " | " + file);
    // Every method that takes a name must refuse each pair before touching the disk; addFile
    // reports through its reply, the others through their return values.
    EXPECT_EQ(project.deleteFile(subcorpus, file), FileChange::kFailed);
    EXPECT_EQ(project.unincorporateFile(subcorpus, file), FileChange::kFailed);
    EXPECT_EQ(project.incorporateFile(subcorpus, file), FileChange::kFailed);
    EXPECT_FALSE(project.getMetadata(subcorpus, file).has_value());
    EXPECT_FALSE(project.writeMetadata(subcorpus, file, "x", "utf-8", "Arial", "14"));
    EXPECT_FALSE(project.getDocumentText(subcorpus, file).has_value());
    EXPECT_TRUE(startsWith(project.addFile(subcorpus, file, "evil", "english"), "Error: "));
    EXPECT_NE(project.lastError().find("cannot be used"), std::string::npos);
    // The message stays on one line even when the refused name holds a newline, as "A\n" does.
    EXPECT_EQ(project.lastError().find('\n'), std::string::npos);
  }
  EXPECT_EQ(snapshot(dir.path()), before);
}

// ---- Changing file aspects

TEST_F(ProjectManagerTest, ChangingTheFontOfSeveralFiles) {
  text("A/a.txt");
  text("A/b.txt");
  metadata("A", "a.txt", "english\tutf-8\tArial\t14");
  metadata("A", "b.txt", "french\tlatin-1\tArial\t10");
  // "0&1" is an ampersand-separated list of ids; both texts get the new face, lower-cased, and the
  // new size, while each keeps its own language and encoding.
  EXPECT_EQ(project.changeFileAspect({{"action", "filefont"},
                                      {"files", "0&1"},
                                      {"fontface", "Times New Roman"},
                                      {"fontsize", "12"}}),
            "success");
  EXPECT_EQ(fileBytes(metadataPath("A", "a.txt")), "english\tutf-8\ttimes new roman\t12");
  EXPECT_EQ(fileBytes(metadataPath("A", "b.txt")), "french\tlatin-1\ttimes new roman\t12");
}

TEST_F(ProjectManagerTest, ChangingLanguageOrEncodingStoresLowerCase) {
  text("A/a.txt");
  text("B/b.txt");
  metadata("A", "a.txt", "english\tutf-8\tArial\t14");
  metadata("B", "b.txt", "english\tutf-8\tArial\t14");
  // The cases run in order on the same files, so the second still expects B to carry the German
  // set by the first; "0&" shows that an empty id after the last ampersand is ignored.
  const std::vector<std::pair<FormArgs, std::pair<std::string, std::string>>> cases = {
      {{{"action", "filelanguage"}, {"files", "1"}, {"language", "German"}},
       {"english\tutf-8\tArial\t14", "german\tutf-8\tArial\t14"}},
      {{{"action", "fileencoding"}, {"files", "0&"}, {"encoding", "ISO-8859-1"}},
       {"english\tiso-8859-1\tArial\t14", "german\tutf-8\tArial\t14"}},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(project.changeFileAspect(args), "success") << project.lastError();
    EXPECT_EQ(fileBytes(metadataPath("A", "a.txt")), expected.first);
    EXPECT_EQ(fileBytes(metadataPath("B", "b.txt")), expected.second);
  }
}

TEST_F(ProjectManagerTest, RefusedAspectChangesChangeNoFile) {
  text("A/a.txt");
  text("A/b.txt");  // not incorporated
  text("A/c.txt");
  metadata("A", "a.txt", "english\tutf-8\tArial\t14");
  metadata("A", "c.txt", "english\tutf-8\tArial\t14");
  const std::map<std::string, std::string> before = snapshot(dir.path());

  const std::vector<FormArgs> cases = {
      {{"action", "filelanguage"}, {"files", "0&1&2"}, {"language", "german"}},  // 1 has none
      {{"action", "filelanguage"}, {"files", "0&3"}, {"language", "german"}},    // no id 3
      {{"action", "filelanguage"}, {"files", "0&x"}, {"language", "german"}},
      {{"action", "filelanguage"}, {"files", "0"}},  // no language
      {{"action", "filelanguage"}, {"files", "0"}, {"language", "ger\tman"}},
      {{"action", "delete"}, {"files", "0&2&5"}},
      {{"action", "incorp"}},
      {{"files", "0"}},
  };
  for (const FormArgs& args : cases) {
    // The trace shows the files value where there is one, otherwise the single argument.
    SCOPED_TRACE(args.size() > 1 ? args[1].second : args[0].second);
    EXPECT_TRUE(startsWith(project.changeFileAspect(args), "Error: "));
  }
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_F(ProjectManagerTest, IncorporationActionsByFileId) {
  text("A/a.txt");
  text("A/b.txt");
  text("A/c.txt");
  // Default metadata is written for ids 0 and 2 only; b.txt, id 1, gets no folder.
  ASSERT_EQ(project.changeFileAspect({{"action", "incorp"}, {"files", "0&2"}}), "success");
  EXPECT_EQ(fileBytes(metadataPath("A", "a.txt")), "english\tutf-8\tArial\t14");
  EXPECT_FALSE(exists(dir / "proj/Annotations/A/b.txt"));
  EXPECT_TRUE(isFile(metadataPath("A", "c.txt")));

  writeFile(dir, "proj/Annotations/A/c.txt/Mood.idx", "codings");
  // Unincorporating removes the whole annotation folder, codings included, and keeps the text.
  ASSERT_EQ(project.changeFileAspect({{"action", "unincorp"}, {"files", "2"}}), "success");
  EXPECT_FALSE(exists(dir / "proj/Annotations/A/c.txt"));
  EXPECT_TRUE(isFile(dir / "proj/Corpus/A/c.txt"));

  // Ids resolve against the list as it was before the first deletion.
  ASSERT_EQ(project.changeFileAspect({{"action", "delete"}, {"files", "0&1"}}), "success");
  EXPECT_FALSE(exists(dir / "proj/Corpus/A/a.txt"));
  EXPECT_FALSE(exists(dir / "proj/Corpus/A/b.txt"));
  EXPECT_FALSE(exists(dir / "proj/Annotations/A/a.txt"));
  // c.txt remains, unincorporated, so its line has no metadata.
  EXPECT_EQ(project.getProjectFileInfo(), "A\tc.txt\t\n");

  const auto before = snapshot(dir.path());
  // A rename with no new name still answers success and changes nothing on disk.
  EXPECT_EQ(project.changeFileAspect({{"action", "rename"}, {"files", "0"}}), "success");
  EXPECT_EQ(snapshot(dir.path()), before);
}

// ---- Taking texts out of the corpus

TEST_F(ProjectManagerTest, UnincorporatingAndDeletingReportWhatTheyDid) {
  text("A/a.txt", "words");
  writeFile(dir, "proj/Annotations/A/a.txt/Mood.idx", "codings");
  metadata("A", "a.txt", "english\tutf-8\tArial\t14");
  text("A/b.txt");
  metadata("A", "b.txt", "english\tutf-8\tArial\t14");

  // kDone means there was an annotation folder to remove; the second call finds none and reports
  // kNothing.
  EXPECT_EQ(project.unincorporateFile("A", "a.txt"), FileChange::kDone);
  EXPECT_FALSE(exists(dir / "proj/Annotations/A/a.txt"));
  EXPECT_EQ(fileBytes(dir / "proj/Corpus/A/a.txt"), "words");
  EXPECT_EQ(project.unincorporateFile("A", "a.txt"), FileChange::kNothing);

  // Deleting removes both the text and its annotations, and a repeat finds nothing to do.
  EXPECT_EQ(project.deleteFile("A", "b.txt"), FileChange::kDone);
  EXPECT_FALSE(exists(dir / "proj/Corpus/A/b.txt"));
  EXPECT_FALSE(exists(dir / "proj/Annotations/A/b.txt"));
  EXPECT_EQ(project.deleteFile("A", "b.txt"), FileChange::kNothing);
  EXPECT_EQ(project.deleteFile("A", "a.txt"), FileChange::kDone);  // the text alone
  EXPECT_TRUE(project.getProjectFiles().empty());
}

// ---- Adding texts

TEST_F(ProjectManagerTest, AddingAFileIncorporatesIt) {
  // The text holds CRLF line ends and non-ASCII bytes, and is expected back byte for byte.
  const std::string words = "First line.\r\nSecond \xE2\x80\x99line\xE2\x80\x99.";
  // addFile creates the subcorpus folder, writes the text and incorporates it with the given
  // language and the default encoding, font and size.
  EXPECT_EQ(project.addFile("News", "one.txt", words, "french"), "Success");
  EXPECT_EQ(fileBytes(dir / "proj/Corpus/News/one.txt"), words);
  EXPECT_EQ(fileBytes(metadataPath("News", "one.txt")), "french\tutf-8\tArial\t14");
  EXPECT_EQ(project.getProjectFileInfo(), "News\tone.txt\tfrench\tutf-8\tArial\t14\n");

  // A newline in the language is refused before the text is written.
  EXPECT_TRUE(startsWith(project.addFile("News", "two.txt", "x", "fr\nench"), "Error: "));
  EXPECT_FALSE(exists(dir / "proj/Corpus/News/two.txt"));
}

TEST_F(ProjectManagerTest, AddingAFileNeverReplacesATextOrItsCodings) {
  ASSERT_EQ(project.addFile("News", "one.txt", "The first text.", "french"), "Success");
  const std::string folder = dir / "proj/Annotations/News/one.txt";
  writeFile(dir, "proj/Annotations/News/one.txt/Mood.idx", "codings");
  // An existing text is never overwritten, and the reply says how to go on.
  EXPECT_EQ(project.addFile("News", "one.txt", "Another text.", "english"),
            "Error: A text named 'News/one.txt' is already in the corpus (Corpus/News/one.txt); "
            "it was not replaced, and its codings are kept. Add the new text under another "
            "name, or delete the old text first (its codings go with it).");
  EXPECT_EQ(fileBytes(dir / "proj/Corpus/News/one.txt"), "The first text.");
  EXPECT_EQ(fileBytes(metadataPath("News", "one.txt")), "french\tutf-8\tArial\t14");
  EXPECT_EQ(fileBytes(folder + "/Mood.idx"), "codings");

  // Annotations left behind by a text whose file is gone would not fit a new one.
  fs::remove(dir / "proj/Corpus/News/one.txt");
  // The text is gone but its annotation folder remains, so the add is still refused and the old
  // codings stay.
  const std::string refused = project.addFile("News", "one.txt", "Another text.", "english");
  EXPECT_TRUE(startsWith(refused, "Error: The annotations of an earlier text named 'News/one.txt'"))
      << refused;
  EXPECT_FALSE(exists(dir / "proj/Corpus/News/one.txt"));
  EXPECT_EQ(fileBytes(folder + "/Mood.idx"), "codings");
}

class AddFolderTest : public ProjectManagerTest {
 protected:
  // Source files live outside the project and are copied in by addFolderToCorpus.
  std::string source(const std::string& relative, const std::string& bytes = "text") {
    return writeFile(dir, "source/" + relative, bytes);
  }
  // Lists every regular file under Corpus relative to Corpus, sorted, so a test can compare the
  // whole corpus in one value; with no Corpus folder the list is empty.
  std::vector<std::string> corpusFiles() {
    std::vector<std::string> files;
    if (!exists(dir / "proj/Corpus")) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "proj/Corpus")) {
      if (entry.is_regular_file()) {
        files.push_back(entry.path().lexically_relative(dir / "proj/Corpus").string());
      }
    }
    std::sort(files.begin(), files.end());
    return files;
  }
};

TEST_F(AddFolderTest, AFolderOfTextsBecomesOneSubcorpus) {
  source("Novels/a.txt", "new a");
  source("Novels/B.TXT", "b");
  source("Novels/c.doc");
  source("Novels/.d.txt");
  source("Novels/deep/e.txt");
  text("Novels/a.txt", "old a");
  // A symbolic link with a .txt name that points at the project file must not be copied.
  fs::create_symlink(dir / "proj/proj.lv3", dir / "source/Novels/link.txt");

  // With or without a trailing slash, the folder's own name, Novels, becomes the subcorpus; the
  // second run shows a repeated copy gives the same result.
  for (std::string folder : {dir / "source/Novels", dir / "source/Novels/"}) {
    EXPECT_EQ(project.addFolderToCorpus(folder), "Success") << project.lastError();
    // Only the .txt files at the top of Novels are copied, in any letter case; the .doc, the
    // hidden file, the nested file and the link are not. a.txt has no annotations, so the source
    // overwrites it.
    EXPECT_EQ(corpusFiles(), (std::vector<std::string>{"Novels/B.TXT", "Novels/a.txt"}));
    EXPECT_EQ(fileBytes(dir / "proj/Corpus/Novels/a.txt"), "new a");
  }
  // Copying a folder does not incorporate anything.
  EXPECT_FALSE(exists(dir / "proj/Annotations"));
}

TEST_F(AddFolderTest, AFolderOfFoldersGivesOneSubcorpusPerFolderWithTexts) {
  source("S1/a.txt");
  source("S2/b.txt");
  source("S2/notes.doc");
  source("S3/only.doc");
  source("S1/inner/deep.txt");
  // A folder that holds only folders turns each child containing a text into a subcorpus named
  // after it; S3 has none and gets no folder, and deeper files are skipped.
  EXPECT_EQ(project.addFolderToCorpus(dir / "source"), "Success");
  EXPECT_EQ(corpusFiles(), (std::vector<std::string>{"S1/a.txt", "S2/b.txt"}));
  EXPECT_FALSE(exists(dir / "proj/Corpus/S3"));
}

TEST_F(AddFolderTest, AnAnnotatedTextIsNotReplacedByADifferentOne) {
  source("Novels/a.txt", "new a");
  source("Novels/b.txt", "b");
  source("Novels/same.txt", "same");
  text("Novels/a.txt", "old a");
  text("Novels/same.txt", "same");
  ASSERT_EQ(project.incorporateFile("Novels", "a.txt"), FileChange::kDone);
  ASSERT_EQ(project.incorporateFile("Novels", "same.txt"), FileChange::kDone);
  // a.txt is incorporated and its source differs, so the whole copy is refused and the reply names
  // a.txt; b.txt, though new, is not copied either.
  const std::string reply = project.addFolderToCorpus(dir / "source/Novels");
  EXPECT_TRUE(startsWith(reply, "Error: Nothing was copied: ")) << reply;
  EXPECT_NE(reply.find(": Novels/a.txt. "), std::string::npos) << reply;
  EXPECT_EQ(fileBytes(dir / "proj/Corpus/Novels/a.txt"), "old a");
  EXPECT_FALSE(exists(dir / "proj/Corpus/Novels/b.txt"));

  // The same text again, under an annotated name, is copied as before.
  fs::remove(dir / "source/Novels/a.txt");
  // Only same.txt now meets an annotated name, and since its bytes match, the copy goes ahead.
  EXPECT_EQ(project.addFolderToCorpus(dir / "source/Novels"), "Success");
  EXPECT_EQ(fileBytes(dir / "proj/Corpus/Novels/b.txt"), "b");
}

TEST_F(AddFolderTest, FoldersWithoutTextsAreRefused) {
  source("notes.doc");
  // A folder with files but no .txt text gets this exact reply; a missing path or a plain file
  // given as the folder is refused as well, and nothing reaches Corpus.
  EXPECT_EQ(project.addFolderToCorpus(dir / "source"), "Error: no text files in specified folder.");
  EXPECT_TRUE(startsWith(project.addFolderToCorpus(dir / "nowhere"), "Error: "));
  EXPECT_TRUE(startsWith(project.addFolderToCorpus(dir / "source/notes.doc"), "Error: "));
  EXPECT_TRUE(corpusFiles().empty());
}

}  // namespace
}  // namespace lemvara
