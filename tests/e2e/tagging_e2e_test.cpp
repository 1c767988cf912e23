// Tagging on demand through the real build/lemvara over real HTTP: English texts added
// through the server's own commands are tagged with the shipped model when a search first
// needs their token data, and the stored files are read back here byte by byte; texts
// whose language has no model, or whose model cannot be had, answer the tagger's error
// and get no files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/text.h"
#include "e2e/demo_project_e2e.h"
#include "support/record_file.h"
#include "support/temp_dir.h"

namespace lemvara::testing {
namespace {

class TaggingE2e : public DemoProjectE2e {
 protected:
  std::string search(const std::string& query) {
    return run("getData", "projectid=0&aspect=getSearch&query=" + form(query));
  }
  std::string folder(const std::string& file) const {
    return files / ("Demo/Annotations/S/" + file);
  }
  // One row of a one-token query's table.
  static std::string row(const std::string& file, const std::string& text, std::size_t start,
                         std::size_t end) {
    return "S\t" + file + "\t" + prepareText(text.substr(0, start)) + "\t" +
           prepareText(text.substr(start, end - start)) + "\t" + prepareText(text.substr(end)) +
           "\n";
  }
};

const std::string kCat = "The cat is on the mat.";
const std::string kDogs = "Dogs were barking loudly.";

TEST_F(TaggingE2e, NewEnglishTextsAreTaggedForTheirFirstSearch) {
  addText("S", "a.txt", kCat, "english");
  addText("S", "b.txt", kDogs, "english");
  EXPECT_FALSE(isFile(folder("a.txt") + "/UDToken.tok"));

  EXPECT_EQ(search(R"([tag="noun.*"])"), "RESULT File\tPretext\t[tag=\"noun.*\"]\tPosttext\n" +
                                             row("a.txt", kCat, 4, 7) + row("a.txt", kCat, 18, 21) +
                                             row("b.txt", kDogs, 0, 4));
  EXPECT_EQ(search(R"([lemma="be"])"), "RESULT File\tPretext\t[lemma=\"be\"]\tPosttext\n" +
                                           row("a.txt", kCat, 8, 10) + row("b.txt", kDogs, 5, 9));

  // The stored files of a.txt, read back by hand.
  const std::string dir = folder("a.txt");
  const auto tokens = records(fileBytes(dir + "/UDToken.tok"), 4);
  const std::vector<std::string> tags = split(fileBytes(dir + "/UDToken.tok.tags"), "\n");
  const std::vector<std::string> lemmas = split(fileBytes(dir + "/UDToken.tok.lemmas"), "\n");
  std::vector<std::string> words;
  for (const auto& r : tokens) {
    ASSERT_LE(r[1], kCat.size());
    ASSERT_LT(r[2], tags.size());
    ASSERT_LT(r[3], lemmas.size());
    words.push_back(kCat.substr(r[0], r[1] - r[0]) + "/" + tags[r[2]] + "/" + lemmas[r[3]]);
  }
  EXPECT_EQ(words,
            (std::vector<std::string>{"The/det;def;art/the", "cat/noun;sing/cat",
                                      "is/aux;indm;sing;3p;pres;fin/be", "on/adp/on",
                                      "the/det;def;art/the", "mat/noun;sing/mat", "./punct/."}));
  EXPECT_EQ(lemmas.front(), "-");
  EXPECT_EQ(records(fileBytes(dir + "/sentence.dat"), 2),
            (std::vector<std::vector<std::uint32_t>>{{0, 22}}));
  const std::string parse = fileBytes(dir + "/UDParse.dat");
  ASSERT_FALSE(parse.empty());
  for (const std::string& line : splitLines(parse)) {
    EXPECT_EQ(split(line, "\t").size(), 6u) << line;
  }
  EXPECT_TRUE(isFile(folder("b.txt") + "/UDParse.dat"));
}

TEST_F(TaggingE2e, LanguagesWithoutAModelAnswerTheirErrorAndWriteNothing) {
  addText("S", "k.txt", "Qapla' batlh!", "klingon");
  const auto before = snapshot(files / "Demo/Annotations");
  EXPECT_EQ(search(R"([tag="noun.*"])"),
            "RESULT No hits found\n\n1 document could not be searched and was left out:\n"
            "S/k.txt: Language not supported for auto-tagging: klingon\n");
  EXPECT_EQ(snapshot(files / "Demo/Annotations"), before);
}

TEST_F(TaggingE2e, AModelThatCannotBeFetchedAnswersTheDownloadError) {
  // The server runs without a model server, and no French model is shipped.
  addText("S", "f.txt", "Le chat dort.", "french");
  const auto before = snapshot(files / "Demo/Annotations");
  EXPECT_EQ(search(R"([lemma="chat"])"),
            "RESULT No hits found\n\n1 document could not be searched and was left out:\n"
            "S/f.txt: Failed in downloading UDPIPE model: french-gsd-ud-2.5-191206.udpipe\n");
  EXPECT_EQ(snapshot(files / "Demo/Annotations"), before);
}

}  // namespace
}  // namespace lemvara::testing
